// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Uprincipal.h"

#include <commctrl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/win/Cuadros.h"
#include "app/win/DialogoArchivo.h"
#include "app/win/Estado.h"
#include "app/win/Recursos.h"
#include "platform/Autostart.h"
#include "platform/InProgressFile.h"
#include "platform/MoveFile.h"
#include "platform/UserFolders.h"
#include "platform/windows/Utf16.h"
#include "wave/WaveRepair.h"
#include "wave/WaveUtils.h"

using namespace Win32;
using tirsolet::platform::Narrow;
using tirsolet::platform::TFileDescriptor;
using tirsolet::platform::TLockedFile;
using tirsolet::platform::Widen;
namespace Autostart = tirsolet::platform::autostart;

namespace {

constexpr UINT kMensajeBandeja = WM_APP + 1;
constexpr UINT kMensajeAvisos = WM_APP + 2;

enum {
  kOpciones = 1,
  kGrabar,
  kAcercade,
  kSalir,
  kFormatos = 30,
  kInicio,
};

constexpr wchar_t kTextoGlobo[] =
    L"Para comenzar a grabar puede hacer\rdoble clic en el icono de Tirsolet";

std::string RutaDelPrograma() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD largo = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (largo == 0) throw std::runtime_error("No se pudo saber la ruta del programa");
    if (largo < ruta.size()) {
      ruta.resize(largo);
      return Narrow(ruta);
    }
    ruta.resize(ruta.size() * 2);
  }
}

// A picture of the resources, its transparent parts laid onto the colour `fondo`: a menu or a
// button that draws a 32-bit bitmap without its alpha channel shows it right all the same.
HBITMAP Imagen(int id, COLORREF fondo) {
  auto* imagen = static_cast<HBITMAP>(
      LoadImageW(Instancia(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION dib{};
  if (!imagen || GetObjectW(imagen, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 ||
      !dib.dsBm.bmBits)
    return imagen;
  GdiFlush();
  auto* pixel = static_cast<BYTE*>(dib.dsBm.bmBits);
  const int cuantos = dib.dsBm.bmWidth * dib.dsBm.bmHeight;
  const BYTE fondoAzul = GetBValue(fondo), fondoVerde = GetGValue(fondo),
             fondoRojo = GetRValue(fondo);
  for (int i = 0; i < cuantos; ++i, pixel += 4) {
    // Premultiplied: colour + background × (1 − alpha).
    const int resto = 255 - pixel[3];
    pixel[0] = static_cast<BYTE>(pixel[0] + (fondoAzul * resto + 127) / 255);
    pixel[1] = static_cast<BYTE>(pixel[1] + (fondoVerde * resto + 127) / 255);
    pixel[2] = static_cast<BYTE>(pixel[2] + (fondoRojo * resto + 127) / 255);
    pixel[3] = 255;
  }
  return imagen;
}

}  // namespace

TformPrincipal::TformPrincipal(TformProgreso& progreso, TformAcercade& acercade,
                               tirsolet::platform::TSingleInstance* instancia)
    : formProgreso(progreso), formAcercade(acercade), FInstancia(instancia) {
  Crear(L"TformPrincipal", L" Tirsolet", 288, 176);
  // The options: the group box, the format list, the framed white panel (drawn in WM_PAINT) with
  // the check box, and "Aceptar" first in the tab order.
  Control(L"BUTTON", L" Opciones ", BS_GROUPBOX, 8, 8, 273, 119, 0, TFuente::Negrita);
  HWND aceptar =
      Control(L"BUTTON", L"&Aceptar", BS_DEFPUSHBUTTON | WS_TABSTOP, 88, 140, 105, 25, IDOK);
  // With common controls 6 the glyph goes beside the caption.
  if (HBITMAP glifo = Imagen(IDB_ACEPTAR, GetSysColor(COLOR_BTNFACE)))
    SendMessageW(aceptar, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(glifo));
  // The label is as wide as the list: a font wider than the original's keeps the whole text.
  Control(L"STATIC", L"Formato de sonido", SS_LEFT, 24, 32, 241, 13, 0);
  cbFormatos = Control(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 24, 48, 241,
                       300, kFormatos);
  checkInicio = Control(L"BUTTON", L"Iniciar Tirsolet al iniciar Windows",
                        BS_AUTOCHECKBOX | WS_TABSTOP, 40, 88, 209, 17, kInicio);

  Grabador = std::make_unique<TStockAudioRecorder>();
  Grabador->OnActivate = [this](TObject*) { ConErroresMostrados([this] { GrabadorActivate(); }); };
  Grabador->OnDeactivate = [this](TObject*) {
    ConErroresMostrados([this] { GrabadorDeactivate(); });
  };
  Grabador->OnLevel = [this](TObject*, int32_t nivel) {
    ConErroresMostrados([this, nivel] { GrabadorLevel(nivel); });
  };
  Grabador->OnError = [this](TObject*) { GrabadorError(); };

  formProgreso.btnPausarClick = [this] {
    formProgreso.MostrarContinuar();
    AlternarPausa();
  };
  formProgreso.btnContinuarClick = [this] {
    formProgreso.MostrarPausar();
    AlternarPausa();
  };
  formProgreso.btnDetenerClick = [this] { DetencionPedida(); };

  CrearMenu();
  HICON icono = static_cast<HICON>(LoadImageW(Instancia(), MAKEINTRESOURCEW(IDI_TIRSOLET),
                                              IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  icoTray = std::make_unique<TBandeja>(FHandle, kMensajeBandeja, icono, L"Tirsolet");
  icoTray->Agregar();
  FVigia = std::make_unique<TVigia>(FHandle, kMensajeAvisos);
  Despachar();
}

TformPrincipal::~TformPrincipal() {
  FVigia.reset();
  icoTray.reset();
  if (popupTray) DestroyMenu(popupTray);
}

void TformPrincipal::CrearMenu() {
  popupTray = CreatePopupMenu();
  const struct {
    int id;
    const wchar_t* texto;
    int imagen;
  } entradas[] = {{kOpciones, L"Algunas opciones", IDB_OPCIONES},
                  {kGrabar, L"Comenzar a Grabar", IDB_GRABAR},
                  {kAcercade, L"Acerca de...", IDB_ACERCADE},
                  {0, nullptr, 0},
                  {kSalir, L"Salir de Tirsolet", IDB_SALIR}};
  for (const auto& entrada : entradas) {
    if (!entrada.texto) {
      AppendMenuW(popupTray, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    AppendMenuW(popupTray, MF_STRING, static_cast<UINT_PTR>(entrada.id), entrada.texto);
    MENUITEMINFOW dato{};
    dato.cbSize = sizeof dato;
    dato.fMask = MIIM_BITMAP;
    dato.hbmpItem = Imagen(entrada.imagen, GetSysColor(COLOR_MENU));
    if (dato.hbmpItem) SetMenuItemInfoW(popupTray, static_cast<UINT>(entrada.id), FALSE, &dato);
  }
}

void TformPrincipal::FormCreate() {
  // Step 1: the twenty formats, the recorder's own selected.
  for (int v = 1; v <= 20; ++v) {
    WAVEFORMATEX formato{};
    FillPCMFormat(formato, static_cast<TPCMFormat>(v));
    SendMessageW(cbFormatos, CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(Widen(DescribeWaveFormat(formato)).c_str()));
  }
  SendMessageW(cbFormatos, CB_SETCURSEL, static_cast<WPARAM>(Grabador->PCMFormat()) - 1, 0);
  // Step 2: a value present checks the box, and is written again for this executable.
  if (!Autostart::ReadExec().empty()) {
    SendMessageW(checkInicio, BM_SETCHECK, BST_CHECKED, 0);
    checkInicioClick();
  }
  // Step 3.
  MostrarGlobo();
}

void TformPrincipal::MostrarGlobo() { icoTray->Globo(L"Tirsolet", kTextoGlobo, 6000); }

void TformPrincipal::MostrarMenu() {
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu closes as usual when the user clicks elsewhere only if our window is the foreground.
  SetForegroundWindow(FHandle);
  InformarEstado("menu");
  const UINT elegida =
      static_cast<UINT>(TrackPopupMenu(popupTray, TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                       cursor.x, cursor.y, 0, FHandle, nullptr));
  PostMessageW(FHandle, WM_NULL, 0, 0);
  InformarEstado("menu cerrado");
  switch (elegida) {
    case kOpciones:
      ConErroresMostrados([this] { popupTrayOpcionesClick(); });
      break;
    case kGrabar:
      ConErroresMostrados([this] { ComenzarGrabacion(); });
      break;
    case kAcercade:
      ConErroresMostrados([this] { popupTrayAcercadeClick(); });
      break;
    case kSalir:
      ConErroresMostrados([this] { popupTraySalirClick(); });
      break;
  }
}

void TformPrincipal::popupTrayOpcionesClick() {
  Mostrar();
  InformarPosicion("formatos", cbFormatos);
  InformarPosicion("inicio", checkInicio);
  InformarEstado("opciones visibles");
}

void TformPrincipal::popupTrayAcercadeClick() {
  formAcercade.Mostrar();
  InformarEstado("acercade visible");
}

void TformPrincipal::popupTraySalirClick() {
  if (Grabador->Active()) DetenerYGuardar();
  FSaliendo = true;
  InformarEstado("saliendo");
  PostQuitMessage(0);
}

void TformPrincipal::icoTrayDblClick() {
  if (Grabador->Active()) return;
  ComenzarGrabacion();
}

void TformPrincipal::ComenzarGrabacion() {
  TLockedFile archivo =
      tirsolet::platform::CreateInProgressFile(tirsolet::platform::InProgressFolder());
  TFileDescriptor paraGrabar = archivo.Fd.Duplicate();
  if (!paraGrabar.IsOpen()) {
    const int error = errno;
    tirsolet::platform::RemoveNameOf(archivo.Path, archivo.Fd.Get());
    throw tirsolet::platform::EInProgressFileError("No se pudo abrir el archivo temporal " +
                                                   archivo.Path + ": " + std::strerror(error));
  }
  archivoTemporal = archivo.Path;
  FArchivo = std::move(archivo.Fd);
  InformarEstado("grabacion en " + archivoTemporal);
  bool comenzada = false;
  try {
    comenzada = Grabador->StartStreamRecording(
        new TFileStream(paraGrabar.Release(), archivoTemporal), true);
  } catch (...) {
    tirsolet::platform::RemoveNameOf(archivoTemporal, FArchivo.Get());
    FArchivo.Close();
    throw;
  }
  // A device that did not open leaves only an empty header: nothing worth keeping.
  if (!comenzada && !Grabador->Active()) {
    tirsolet::platform::RemoveNameOf(archivoTemporal, FArchivo.Get());
    FArchivo.Close();
  }
  Despachar();
}

void TformPrincipal::HabilitarEntradas(bool habilitadas) {
  for (UINT id : {kOpciones, kGrabar, kAcercade})
    EnableMenuItem(popupTray, id, MF_BYCOMMAND | (habilitadas ? MF_ENABLED : MF_GRAYED));
}

void TformPrincipal::GrabadorActivate() {
  formProgreso.MostrarProgreso();
  HabilitarEntradas(false);
  InformarEstado("grabando");
}

void TformPrincipal::GrabadorDeactivate() {
  formProgreso.Ocultar();
  HabilitarEntradas(true);
  InformarEstado("detenida");
}

void TformPrincipal::GrabadorLevel(int32_t nivel) {
  formProgreso.EstablecerNivel(nivel);
  const std::string texto =
      "Posicion: " + MillisecondsToText(Grabador->Position(), tfAutoHundredths) + " segs.";
  formProgreso.EstablecerPosicion(Widen(texto));
  InformarEstado("nivel " + std::to_string(nivel) + " " + texto);
}

void TformPrincipal::GrabadorError() {
  std::fprintf(stderr, "Tirsolet: %s\n", Grabador->LastErrorText().c_str());
  Informar(L"Se produjo un error imprevisto...", MB_ICONERROR);
}

void TformPrincipal::AlternarPausa() {
  if (Grabador->Active()) Grabador->SetPaused(!Grabador->Paused());
  InformarEstado(Grabador->Paused() ? "en pausa" : "grabando");
}

void TformPrincipal::DetencionPedida() {
  if (Grabador->Paused()) {
    // The next recording does not open paused, and opens with "Pausar" visible.
    formProgreso.MostrarPausar();
    AlternarPausa();
  }
  if (Grabador->Active()) DetenerYGuardar();
}

void TformPrincipal::DetenerYGuardar() {
  // This step's file, whatever a recording started during the dialog does to the fields.
  const std::string archivo = archivoTemporal;
  TFileDescriptor fd = std::move(FArchivo);
  Grabador->StopRecording();
  Despachar();
  Guardar(archivo, std::move(fd), false);
}

void TformPrincipal::Guardar(const std::string& archivo, TFileDescriptor fd, bool conservar) {
  const std::string carpeta =
      FCarpetaAnterior.empty() ? tirsolet::platform::SoundsFolder() : FCarpetaAnterior;
  const std::string destino = PedirNombreParaGuardar(FHandle, carpeta, FNombreAnterior);
  if (destino.empty()) {
    if (conservar) {
      InformarEstado("conservada " + archivo);
      return;
    }
    if (const int error = tirsolet::platform::RemoveNameOf(archivo, fd.Get()))
      Informar(Widen("No se pudo borrar la grabación descartada " + archivo + ": " +
                     std::strerror(error)),
               MB_ICONWARNING);
    InformarEstado("descartada " + archivo);
    return;
  }
  const size_t barra = destino.find_last_of("\\/");
  FCarpetaAnterior = barra == std::string::npos ? std::string() : destino.substr(0, barra);
  FNombreAnterior = barra == std::string::npos ? destino : destino.substr(barra + 1);
  const tirsolet::platform::TMoveResult movida =
      tirsolet::platform::MoveOpenFileTo(fd.Get(), archivo, destino);
  if (!movida.Moved) {
    Informar(Widen("No se pudo guardar la grabación (" + movida.Error +
                   "). La grabación sigue en " + archivo),
             MB_ICONWARNING);
    InformarEstado("no guardada " + archivo);
    return;
  }
  if (!movida.Error.empty())
    Informar(Widen("La grabación se guardó, pero " + movida.Error), MB_ICONWARNING);
  InformarEstado("guardada " + destino);
}

void TformPrincipal::OfrecerGrabacionesInterrumpidas() {
  struct TPendiente {
    TLockedFile archivo;
    uint64_t milisegundos;
  };
  std::vector<TPendiente> pendientes;
  std::vector<std::string> problemas;
  const std::string carpeta = tirsolet::platform::InProgressFolder();
  tirsolet::platform::VisitOrphans(
      carpeta,
      [&](TLockedFile& huerfano) {
        const TWaveRepairResult reparada = RepairWaveFile(huerfano.Fd.Get());
        switch (reparada.Status) {
          case TWaveRepairStatus::Repaired:
            pendientes.push_back({std::move(huerfano), reparada.DurationMs});
            break;
          case TWaveRepairStatus::Empty:
            if (const int error =
                    tirsolet::platform::RemoveNameOf(huerfano.Path, huerfano.Fd.Get()))
              problemas.push_back(huerfano.Path + ": " + std::strerror(error));
            break;
          case TWaveRepairStatus::TooShort:
            problemas.push_back(huerfano.Path + ": demasiado corto para ser una grabación");
            break;
          case TWaveRepairStatus::NotOurs:
            problemas.push_back(huerfano.Path + ": no es una grabación de Tirsolet");
            break;
          case TWaveRepairStatus::IoError:
            problemas.push_back(huerfano.Path + ": " + std::strerror(reparada.Error));
            break;
        }
      },
      &problemas);
  if (!problemas.empty()) {
    std::string lista;
    for (const std::string& problema : problemas) {
      std::fprintf(stderr, "Tirsolet: no se recuperó %s\n", problema.c_str());
      lista += "\n" + problema;
    }
    Informar(Widen("No se pudieron recuperar estos archivos de la carpeta de grabaciones; quedan "
                   "allí sin cambios:" +
                   lista),
             MB_ICONWARNING);
  }
  for (TPendiente& pendiente : pendientes) {
    const std::string duracion = MillisecondsToText(
        static_cast<uint32_t>(std::min<uint64_t>(pendiente.milisegundos, UINT32_MAX)),
        tfAutoHundredths);
    if (Preguntar(nullptr, Widen("Se encontró una grabación que no se llegó a guardar (" +
                                 duracion + " segs.). ¿Quiere guardarla?"))) {
      // Cancel keeps it for the next start.
      Guardar(pendiente.archivo.Path, std::move(pendiente.archivo.Fd), true);
    } else if (const int error = tirsolet::platform::RemoveNameOf(pendiente.archivo.Path,
                                                                  pendiente.archivo.Fd.Get())) {
      Informar(Widen("No se pudo borrar la grabación descartada " + pendiente.archivo.Path + ": " +
                     std::strerror(error)),
               MB_ICONWARNING);
    }
  }
}

void TformPrincipal::cbFormatosChange() {
  const LRESULT elegido = SendMessageW(cbFormatos, CB_GETCURSEL, 0, 0);
  if (elegido < 0) return;
  Grabador->SetPCMFormat(static_cast<TPCMFormat>(elegido + 1));
  InformarEstado("formato " + std::to_string(elegido + 1));
}

void TformPrincipal::checkInicioClick() {
  if (SendMessageW(checkInicio, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    Autostart::Enable(RutaDelPrograma());
    InformarEstado("inicio con windows");
  } else {
    Autostart::Disable();
    InformarEstado("inicio sin windows");
  }
}

void TformPrincipal::Despachar() {
  Grabador->CallbackQueue().DispatchPending();
  if (FInstancia) {
    if (FInstancia->Serve([this] {
          InformarEstado("otra instancia");
          MostrarGlobo();
        }) > 0) {
    }
  }
  FVigia->Rearmar({Grabador->CallbackQueue().WakeFd(), FInstancia ? FInstancia->Fd() : nullptr});
}

void TformPrincipal::FinDeSesion() {
  // No dialog can be shown now: the recording is finished where it is and offered at the next
  // start, as any recording that was not saved.
  if (Grabador->Active()) {
    Grabador->StopRecording();
    InformarEstado("sesion terminada, grabacion en " + archivoTemporal);
  }
  FArchivo.Close();
}

LRESULT TformPrincipal::Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) {
  if (mensaje == TBandeja::MensajeBarraCreada() && mensaje != 0) {
    icoTray->Agregar();
    return 0;
  }
  switch (mensaje) {
    case kMensajeBandeja:
      switch (LOWORD(lParam)) {
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          MostrarMenu();
          break;
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
          InformarEstado("doble clic");
          ConErroresMostrados([this] { icoTrayDblClick(); });
          break;
      }
      return 0;
    case kMensajeAvisos:
      ConErroresMostrados([this] { Despachar(); });
      return 0;
    case WM_TIMER:
      if (wParam == TBandeja::kTemporizadorGlobo) {
        icoTray->QuitarGlobo();
        return 0;
      }
      break;
    case WM_SETTINGCHANGE:
      LeerSeparadoresRegionales();
      break;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) ConErroresMostrados([this] { FinDeSesion(); });
      return 0;
    case WM_PAINT: {
      // The framed white panel behind the check box.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(FHandle, &ps);
      HPEN gris = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
      HGDIOBJ plumaAntes = SelectObject(dc, gris);
      HGDIOBJ brochaAntes = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      Rectangle(dc, Escala(24), Escala(80), Escala(24 + 240), Escala(80 + 33));
      SelectObject(dc, brochaAntes);
      SelectObject(dc, plumaAntes);
      DeleteObject(gris);
      EndPaint(FHandle, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == checkInicio) {
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      break;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == checkInicio) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          Ocultar();
          return 0;
        case kFormatos:
          if (HIWORD(wParam) == CBN_SELCHANGE) ConErroresMostrados([this] { cbFormatosChange(); });
          return 0;
        case kInicio:
          if (HIWORD(wParam) == BN_CLICKED) ConErroresMostrados([this] { checkInicioClick(); });
          return 0;
      }
      break;
  }
  return TVentana::Mensaje(mensaje, wParam, lParam);
}
