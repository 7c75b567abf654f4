// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/DialogoArchivo.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>

#include "app/win/Estado.h"
#include "platform/windows/Utf16.h"

namespace Win32 {

namespace {

using tirsolet::platform::Narrow;
using tirsolet::platform::Widen;

// Releases a COM interface when it goes.
template <typename T>
struct TInterfaz {
  // Holds the one reference owned. It is open to the COM calls that fill it through &p; passing p
  // on only lends it.
  T* p = nullptr;
  ~TInterfaz() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// `que` names the step that failed. The code is shown as an unsigned decimal: E_FAIL, 0x80004005,
// reads 2147500037. Interfaces already obtained are released as the exception unwinds.
void Comprobar(HRESULT resultado, const char* que) {
  if (FAILED(resultado))
    throw std::runtime_error(std::string("No se pudo abrir el diálogo de guardar (") + que + ", " +
                             std::to_string(static_cast<unsigned long>(resultado)) + ")");
}

// The folder is only a convenience: when it is empty or cannot be found, the dialog opens where it
// would by itself.
void AbrirEn(IFileSaveDialog* dialogo, const std::string& carpeta) {
  TInterfaz<IShellItem> inicio;
  if (!carpeta.empty() && SUCCEEDED(SHCreateItemFromParsingName(Widen(carpeta).c_str(), nullptr,
                                                                IID_PPV_ARGS(&inicio.p))))
    dialogo->SetFolder(inicio.p);
}

}  // namespace

std::string PedirNombreParaGuardar(HWND dueno, const TPeticionNombre& peticion) {
  // The calling thread must have COM initialised, or the creation fails and throws.
  TInterfaz<IFileSaveDialog> dialogo;
  Comprobar(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                             IID_PPV_ARGS(&dialogo.p)),
            "CoCreateInstance");
  Comprobar(dialogo->SetTitle(Widen(peticion.Titulo).c_str()), "SetTitle");
  // `tipos` holds bare pointers into these two strings, so they need names that outlive the
  // SetFileTypes call.
  const std::wstring nombreTipo = Widen(peticion.Filtro + " (" + peticion.Patron + ")");
  const std::wstring patron = Widen(peticion.Patron);
  const COMDLG_FILTERSPEC tipos[] = {{nombreTipo.c_str(), patron.c_str()}};
  Comprobar(dialogo->SetFileTypes(1, tipos), "SetFileTypes");
  Comprobar(dialogo->SetDefaultExtension(Widen(peticion.Extension).c_str()), "SetDefaultExtension");
  FILEOPENDIALOGOPTIONS opciones = 0;
  // The defaults are read first so that the flags not named here are kept. The overwrite prompt is
  // on by default in a save dialog and has to be cleared; FOS_FORCEFILESYSTEM ensures the item
  // chosen has the file system path asked for below.
  Comprobar(dialogo->GetOptions(&opciones), "GetOptions");
  opciones &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_OVERWRITEPROMPT);
  Comprobar(dialogo->SetOptions(opciones | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                                FOS_NOREADONLYRETURN),
            "SetOptions");
  if (!peticion.Propuesto.empty()) {
    // "C:\audio\toma.wav" opens in "C:\audio" with "toma.wav" as the name. Without a separator the
    // whole text is the name and no folder is set.
    const size_t barra = peticion.Propuesto.find_last_of("\\/");
    if (barra != std::string::npos) AbrirEn(dialogo.p, peticion.Propuesto.substr(0, barra));
    dialogo->SetFileName(Widen(barra == std::string::npos ? peticion.Propuesto
                                                          : peticion.Propuesto.substr(barra + 1))
                             .c_str());
  } else {
    AbrirEn(dialogo.p, peticion.Carpeta);
  }
  InformarEstado("dialogo guardar");
  const HRESULT mostrado = dialogo->Show(dueno);
  // Cancelling arrives as a failing HRESULT, so it must be sorted out before Comprobar, which
  // would throw.
  if (mostrado == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    InformarEstado("dialogo cancelado");
    return {};
  }
  Comprobar(mostrado, "Show");
  TInterfaz<IShellItem> elegido;
  Comprobar(dialogo->GetResult(&elegido.p), "GetResult");
  PWSTR ruta = nullptr;
  Comprobar(elegido->GetDisplayName(SIGDN_FILESYSPATH, &ruta), "GetDisplayName");
  const std::string resultado = Narrow(ruta);
  // The shell allocated `ruta` and leaves its release to the caller, once the text has been
  // copied.
  CoTaskMemFree(ruta);
  InformarEstado("dialogo aceptado " + resultado);
  return resultado;
}

}  // namespace Win32
