// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/DialogoArchivo.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>

#include "app/win/Cuadros.h"
#include "app/win/Estado.h"
#include "platform/MoveFile.h"
#include "platform/windows/Utf16.h"

namespace Win32 {

namespace {

using tirsolet::platform::Narrow;
using tirsolet::platform::Widen;

// Releases a COM interface when it goes.
template <typename T>
struct TInterfaz {
  T* p = nullptr;
  ~TInterfaz() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

void Comprobar(HRESULT resultado, const char* que) {
  if (FAILED(resultado))
    throw std::runtime_error(std::string("No se pudo abrir el diálogo de guardar (") + que + ", " +
                             std::to_string(static_cast<unsigned long>(resultado)) + ")");
}

bool TieneExtension(const std::wstring& ruta) {
  const size_t barra = ruta.find_last_of(L"\\/");
  const size_t punto = ruta.find_last_of(L'.');
  return punto != std::wstring::npos && (barra == std::wstring::npos || punto > barra + 1);
}

}  // namespace

std::string PedirNombreParaGuardar(HWND dueno, const std::string& carpeta,
                                   const std::string& nombre) {
  for (;;) {
    TInterfaz<IFileSaveDialog> dialogo;
    Comprobar(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&dialogo.p)),
              "CoCreateInstance");
    Comprobar(dialogo->SetTitle(L" Eliga dónde quiere guardar el archivo de sonido"), "SetTitle");
    const COMDLG_FILTERSPEC tipos[] = {{L"Archivos de sonido (*.wav)", L"*.wav"}};
    Comprobar(dialogo->SetFileTypes(1, tipos), "SetFileTypes");
    Comprobar(dialogo->SetDefaultExtension(L"wav"), "SetDefaultExtension");
    FILEOPENDIALOGOPTIONS opciones = 0;
    Comprobar(dialogo->GetOptions(&opciones), "GetOptions");
    Comprobar(dialogo->SetOptions(opciones | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM |
                                  FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN),
              "SetOptions");
    if (!carpeta.empty()) {
      TInterfaz<IShellItem> inicio;
      if (SUCCEEDED(SHCreateItemFromParsingName(Widen(carpeta).c_str(), nullptr,
                                                IID_PPV_ARGS(&inicio.p))))
        dialogo->SetFolder(inicio.p);
    }
    if (!nombre.empty()) dialogo->SetFileName(Widen(nombre).c_str());
    InformarEstado("dialogo guardar");
    const HRESULT mostrado = dialogo->Show(dueno);
    if (mostrado == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {};
    Comprobar(mostrado, "Show");
    TInterfaz<IShellItem> elegido;
    Comprobar(dialogo->GetResult(&elegido.p), "GetResult");
    PWSTR ruta = nullptr;
    Comprobar(elegido->GetDisplayName(SIGDN_FILESYSPATH, &ruta), "GetDisplayName");
    std::wstring final(ruta);
    CoTaskMemFree(ruta);
    // A dialog that left the extension to the program: ".wav" added here, and the question about
    // that final name asked here, since the dialog asked about another one.
    if (!TieneExtension(final)) {
      final += L".wav";
      if (tirsolet::platform::PathExists(Narrow(final))) {
        const size_t barra = final.find_last_of(L"\\/");
        const std::wstring corto = barra == std::wstring::npos ? final : final.substr(barra + 1);
        if (!Preguntar(dueno, corto + L" ya existe.\n¿Quiere reemplazarlo?")) continue;
      }
    }
    return Narrow(final);
  }
}

}  // namespace Win32
