// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Uprincipal.h"

#include <commctrl.h>

#include <cstdio>

#include "app/win/Cuadros.h"
#include "app/win/DialogoArchivo.h"
#include "app/win/Estado.h"
#include "app/win/Recursos.h"
#include "capture/WaveRecorders.h"
#include "platform/windows/Utf16.h"
#include "wave/WaveUtils.h"

using namespace Win32;
using tirsolet::platform::Narrow;
using tirsolet::platform::Widen;

namespace {

// Turns tray, menu, timer and control messages into calls on the flow, and carries out what the
// flow asks of its view. Work that must wait is posted to this window as kMensajePaso, so it runs
// from the message loop and not inside the call that asked for it. Despachar follows commands that
// may record and each posted step: it lets the flow attend its notices, serves other instances and
// rearms the watch. Once FTerminando is set, messages and errors go to standard error instead of
// opening boxes.
constexpr UINT kMensajeBandeja = WM_APP + 1;
constexpr UINT kMensajeAvisos = WM_APP + 2;
// lParam: a std::function<void()>* to run and delete.
constexpr UINT kMensajePaso = WM_APP + 3;

// The menu ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen. kOpciones and
// kGrabar equal IDOK and IDCANCEL, which does no harm only while the menu returns its choice
// instead of sending WM_COMMAND. The control ids start at 30, clear of both.
enum {
  kOpciones = 1,
  kGrabar,
  kAcercade,
  kSalir,
  kFormatos = 30,
  kInicio,
};

std::string RutaDelEjecutable() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const DWORD largo = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (largo == 0) throw std::runtime_error("No se pudo saber la ruta del programa");
    // A truncated path returns the full buffer size, so only a smaller length proves that the path
    // is whole. Otherwise the buffer grows from 260 to 520, 1040 and so on.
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
  // Only a 32-bit DIB section offers pixels to blend; anything else, a failed load included, is
  // returned as it is, so callers must check for null.
  if (!imagen || GetObjectW(imagen, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 ||
      !dib.dsBm.bmBits)
    return imagen;
  // GDI may still hold batched drawing for the bitmap; it has to finish before the bits are
  // touched directly.
  GdiFlush();
  auto* pixel = static_cast<BYTE*>(dib.dsBm.bmBits);
  const int cuantos = dib.dsBm.bmWidth * dib.dsBm.bmHeight;
  const BYTE fondoAzul = GetBValue(fondo), fondoVerde = GetGValue(fondo),
             fondoRojo = GetRValue(fondo);
  // Rows of 32-bit pixels have no padding, so a single pointer can walk the whole picture. The
  // bytes come as blue, green, red, alpha.
  for (int i = 0; i < cuantos; ++i, pixel += 4) {
    // Premultiplied: colour + background × (1 − alpha).
    const int resto = 255 - pixel[3];
    // Adding 127 rounds the division to the nearest value. With colour 100, alpha 128 and
    // background 240, resto is 127, the background's share is (240 × 127 + 127) / 255 = 120 and
    // the result is 220. The sum fits a byte as long as the colour does not exceed its alpha.
    pixel[0] = static_cast<BYTE>(pixel[0] + (fondoAzul * resto + 127) / 255);
    pixel[1] = static_cast<BYTE>(pixel[1] + (fondoVerde * resto + 127) / 255);
    pixel[2] = static_cast<BYTE>(pixel[2] + (fondoRojo * resto + 127) / 255);
    // The picture is now opaque, so drawing it with alpha gives the same result.
    pixel[3] = 255;
  }
  return imagen;
}

// Hands `paso` to the message loop of `ventana`; from any thread.
void Publicar(HWND ventana, std::function<void()> paso) {
  // The copy lives on the heap because it must outlast this call. Once posted it belongs to the
  // kMensajePaso handler, which deletes it; if the post fails, it is deleted here and the step
  // never runs.
  auto* llamada = new std::function<void()>(std::move(paso));
  if (!PostMessageW(ventana, kMensajePaso, 0, reinterpret_cast<LPARAM>(llamada))) {
    std::fprintf(stderr, "Tirsolet: no se pudo dejar un paso para más tarde (%lu)\n",
                 GetLastError());
    delete llamada;
  }
}

}  // namespace

TformPrincipal::TformPrincipal(TformProgreso& progreso, TformAcercade& acercade,
                               tirsolet::platform::TSingleInstance* instancia)
    : formProgreso(progreso), formAcercade(acercade), FInstancia(instancia) {
  Crear(L"TformPrincipal", L" Tirsolet", 288, 176);
  // The options: the group box, "Aceptar" first in the tab order, the format list, and the check
  // box on its framed white panel (drawn in WM_PAINT).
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

  // The flow receives this object as its view. The button handlers below also keep `this`, so they
  // must not be called once this window is gone.
  FFlujo = std::make_unique<TFlujo>(*this);
  formProgreso.btnPausarClick = [this] { FFlujo->AlternarPausa(); };
  formProgreso.btnContinuarClick = [this] { FFlujo->AlternarPausa(); };
  formProgreso.btnDetenerClick = [this] { FFlujo->Detener(); };

  CrearMenu();
  HICON icono = static_cast<HICON>(LoadImageW(Instancia(), MAKEINTRESOURCEW(IDI_TIRSOLET),
                                              IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), 0));
  icoTray = std::make_unique<TBandeja>(FHandle, kMensajeBandeja, icono, L"Tirsolet");
  icoTray->Agregar();
  FVigia = std::make_unique<TVigia>(FHandle, kMensajeAvisos);
  // This first call arms the watch. It needs both FFlujo and FVigia, which Despachar uses without
  // checking them.
  Despachar();
}

// The watch goes first, since the handles it waits on come from the flow; the flow goes while its
// view's tray icon still exists. The menu is attached to no window, so nothing else would destroy
// it.
TformPrincipal::~TformPrincipal() {
  FVigia.reset();
  FFlujo.reset();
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
    // An entry without text stands for the separator and takes neither id nor picture.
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
  FFlujo->Iniciar();
  FFlujo->OfrecerGrabacionesInterrumpidas();
}

void TformPrincipal::TerminarAlSalir() {
  // Set before the flow finishes, so that a message it raises on the way cannot open a box.
  FTerminando = true;
  FFlujo->TerminarAlSalir();
}

void TformPrincipal::MostrarMenu() {
  POINT cursor{};
  GetCursorPos(&cursor);
  // The menu closes as usual when the user clicks elsewhere only if our window is the foreground.
  SetForegroundWindow(FHandle);
  InformarEstado("menu");
  // This call returns only when the menu closes, which is why "menu" is reported before it. The
  // result is the chosen id, or 0 if the menu was dismissed, which matches no case below.
  const UINT elegida =
      static_cast<UINT>(TrackPopupMenu(popupTray, TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                       cursor.x, cursor.y, 0, FHandle, nullptr));
  // An empty message after the menu is the customary step that lets a tray menu close properly the
  // next time it is opened.
  PostMessageW(FHandle, WM_NULL, 0, 0);
  InformarEstado("menu cerrado");
  switch (elegida) {
    case kOpciones:
      FFlujo->Opciones();
      break;
    case kGrabar:
      ConGrabacion(&TFlujo::Grabar);
      break;
    case kAcercade:
      FFlujo->AcercaDe();
      break;
    case kSalir:
      FFlujo->Salir();
      break;
  }
}

void TformPrincipal::ConGrabacion(void (TFlujo::*orden)()) {
  // The file's path before and after the command tells whether a new recording was opened; an
  // unchanged path reports nothing.
  const std::string antes = FFlujo->ArchivoTemporal();
  (FFlujo.get()->*orden)();
  if (FFlujo->ArchivoTemporal() != antes)
    InformarEstado("grabacion en " + FFlujo->ArchivoTemporal());
  Despachar();
}

// The handles to watch are asked for last, after the flow and the other instances have been
// attended, because that work may change them. FInstancia is null when the program runs without
// its guard; then nothing is served and the watch gets a null in its place.
void TformPrincipal::Despachar() {
  FFlujo->AtenderAvisos();
  if (FInstancia) {
    ConErroresMostrados([this] {
      FInstancia->Serve([this] {
        InformarEstado("otra instancia");
        FFlujo->MostrarGloboInicio();
      });
    });
  }
  FVigia->Rearmar({FFlujo->AvisosPendientes(), FInstancia ? FInstancia->Fd() : nullptr});
}

// ---- TVista ---------------------------------------------------------------------------------

void TformPrincipal::MostrarProgreso() {
  formProgreso.MostrarProgreso();
  InformarEstado("grabando");
}

void TformPrincipal::OcultarProgreso() {
  formProgreso.Ocultar();
  InformarEstado("detenida");
}

void TformPrincipal::MostrarNivel(int32_t nivel, uint32_t milisegundos) {
  formProgreso.EstablecerNivel(nivel);
  const std::string texto =
      "Posicion: " + MillisecondsToText(milisegundos, tfAutoHundredths) + " segs.";
  formProgreso.EstablecerPosicion(Widen(texto));
  InformarEstado("nivel " + std::to_string(nivel) + " " + texto);
}

void TformPrincipal::MostrarPausa(bool enPausa) {
  if (enPausa)
    formProgreso.MostrarContinuar();
  else
    formProgreso.MostrarPausar();
}

void TformPrincipal::HabilitarEntradas(bool habilitadas) {
  // "Salir" is not in the list, so the user can always leave.
  for (UINT id : {kOpciones, kGrabar, kAcercade})
    EnableMenuItem(popupTray, id, MF_BYCOMMAND | (habilitadas ? MF_ENABLED : MF_GRAYED));
}

void TformPrincipal::MostrarGlobo(const std::string& titulo, const std::string& texto,
                                  int milisegundos) {
  icoTray->Globo(Widen(titulo), Widen(texto), static_cast<UINT>(milisegundos));
}

void TformPrincipal::MostrarOpciones() {
  // The window is shown before the places are reported, and the state line comes last: a test that
  // waits for it already has both positions.
  Mostrar();
  InformarPosicion("formatos", cbFormatos);
  InformarPosicion("inicio", checkInicio);
  InformarEstado("opciones visibles");
}

void TformPrincipal::OcultarOpciones() { Ocultar(); }

void TformPrincipal::MostrarAcercaDe() {
  formAcercade.Mostrar();
  InformarEstado("acercade visible");
}

void TformPrincipal::MostrarFormatos(const std::vector<std::string>& formatos, int elegido) {
  // Emptying the list also clears its selection, so the chosen format is set after the rows are
  // added. The list is unsorted: a row's index is what later goes back to the flow as the format.
  SendMessageW(cbFormatos, CB_RESETCONTENT, 0, 0);
  for (const std::string& formato : formatos)
    SendMessageW(cbFormatos, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(formato).c_str()));
  MostrarFormato(elegido);
}

void TformPrincipal::MostrarFormato(int elegido) {
  // Setting the selection from code sends no CBN_SELCHANGE, so the flow does not get its own
  // choice back as if the user had made it.
  SendMessageW(cbFormatos, CB_SETCURSEL, static_cast<WPARAM>(elegido), 0);
}

void TformPrincipal::MostrarInicioAutomatico(bool activado) {
  SendMessageW(checkInicio, BM_SETCHECK, activado ? BST_CHECKED : BST_UNCHECKED, 0);
}

int TformPrincipal::Mensaje(const std::string& texto) {
  // 0 stands for no box opened.
  if (FTerminando) {
    std::fprintf(stderr, "Tirsolet: %s\n", texto.c_str());
    return 0;
  }
  return Informar(Widen(texto));
}

bool TformPrincipal::CambiarMensaje(int caja, const std::string& texto) {
  return CambiarCuadro(caja, Widen(texto));
}

void TformPrincipal::MostrarError(const std::string& texto) {
  // The error stream gets the text in either case; the box is added only while the program is not
  // ending.
  std::fprintf(stderr, "Tirsolet: %s\n", texto.c_str());
  if (!FTerminando) Informar(Widen(texto), MB_ICONERROR);
}

void TformPrincipal::Preguntar(const std::string& texto, bool siPredeterminado,
                               std::function<void(TRespuesta)> respuesta) {
  // The answer keeps the window's handle rather than `this`: if the window has been destroyed, the
  // post fails and the step is dropped, with no object touched.
  HWND ventana = FHandle;
  Win32::Preguntar(Widen(texto), siPredeterminado, [ventana, respuesta](int boton) {
    Publicar(ventana, [respuesta, boton] {
      // Any result other than Yes or No, such as a closed box, counts as no answer.
      respuesta(boton == IDYES  ? TRespuesta::Si
                : boton == IDNO ? TRespuesta::No
                                : TRespuesta::Ninguna);
    });
  });
}

void TformPrincipal::ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                                    std::function<void(std::vector<TDestino>)> respuesta) {
  // One at a time: the flow offers them once per start.
  if (FTerminando || FInterrumpidas) return;
  // The window calls the last argument from inside its own Contestar, so destroying it right there
  // would free an object whose method is still running.
  FInterrumpidas = std::make_unique<TformInterrumpidas>(texto, filas, std::move(respuesta), [this] {
    // Let go once its answer has been handled, outside its own message.
    MasTarde([this] { FInterrumpidas.reset(); });
  });
  FInterrumpidas->Mostrar();
  InformarEstado("interrumpidas visible " + std::to_string(filas.size()));
}

HWND TformPrincipal::VentanaInterrumpidas() const {
  return FInterrumpidas ? FInterrumpidas->Handle() : nullptr;
}

void TformPrincipal::PedirNombre(
    const TPeticionNombre& peticion,
    std::function<void(bool aceptado, const std::string& elegido)> respuesta) {
  // The dialog is modal: it runs from the message loop, after this call has returned.
  MasTarde([this, peticion, respuesta] {
    // An empty name means cancelled. A caught exception leaves it empty too, so `respuesta` is
    // called once either way. The request and the callback are captured by copy, because the
    // caller's references may be gone by the time this runs.
    std::string elegido;
    try {
      elegido = PedirNombreParaGuardar(FHandle, peticion);
    } catch (const std::exception& error) {
      // As a cancel: the flow keeps or discards the recording as after one.
      MostrarError(error.what());
    }
    respuesta(!elegido.empty(), elegido);
  });
}

void TformPrincipal::MasTarde(std::function<void()> paso) { Publicar(FHandle, std::move(paso)); }

void TformPrincipal::TerminarPrograma() {
  // PostQuitMessage only asks the loop to end, and messages can still be handled until then; the
  // flag already keeps boxes from opening.
  FTerminando = true;
  InformarEstado("saliendo");
  PostQuitMessage(0);
}

std::string TformPrincipal::RutaDelPrograma() { return RutaDelEjecutable(); }

// ---- Messages -------------------------------------------------------------------------------

LRESULT TformPrincipal::Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) {
  // The id comes from a call, so it cannot be a case label. The test for 0 matters because 0 is
  // WM_NULL, which MostrarMenu posts: with an id of 0, each closed menu would add the icon again.
  if (mensaje == TBandeja::MensajeBarraCreada() && mensaje != 0) {
    icoTray->Agregar();
    return 0;
  }
  switch (mensaje) {
    case kMensajeBandeja:
      // The low word carries the mouse message. A single left click has no case and does nothing.
      switch (LOWORD(lParam)) {
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          MostrarMenu();
          break;
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
          InformarEstado("doble clic");
          ConGrabacion(&TFlujo::DobleClic);
          break;
      }
      return 0;
    case kMensajeAvisos:
      Despachar();
      return 0;
    case kMensajePaso: {
      // Takes over the function allocated in Publicar, so it is freed even if the step throws.
      std::unique_ptr<std::function<void()>> paso(reinterpret_cast<std::function<void()>*>(lParam));
      ConErroresMostrados([&] { (*paso)(); });
      Despachar();
      return 0;
    }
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
      // Agrees to the end of the session but finishes nothing yet, since another program may still
      // refuse it.
      return TRUE;
    case WM_ENDSESSION:
      // A zero wParam means that the session goes on after all, so the recording is left running.
      if (wParam) {
        // No dialog can be shown now: the recording is finished where it is, and offered at the
        // next start as any recording that was not saved.
        const bool grabando = FFlujo->Grabador().Active();
        FTerminando = true;
        FFlujo->TerminarAlSalir();
        InformarEstado(grabando ? "sesion terminada, grabacion en " + FFlujo->ArchivoTemporal()
                                : std::string("sesion terminada"));
      }
      return 0;
    case WM_PAINT: {
      // The framed white panel behind the check box.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(FHandle, &ps);
      HPEN gris = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
      HGDIOBJ plumaAntes = SelectObject(dc, gris);
      HGDIOBJ brochaAntes = SelectObject(dc, GetStockObject(WHITE_BRUSH));
      // The panel covers 24 to 264 across and 80 to 113 down, around the check box at 40 to 249
      // and 88 to 105.
      Rectangle(dc, Escala(24), Escala(80), Escala(24 + 240), Escala(80 + 33));
      SelectObject(dc, brochaAntes);
      SelectObject(dc, plumaAntes);
      DeleteObject(gris);
      EndPaint(FHandle, &ps);
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      // A check box asks for its colours with this message, as labels do; the other controls keep
      // the base window's colours.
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
          // Cancelling does the same as accepting: the format and the start setting went to the
          // flow the moment they were chosen, so nothing is pending to undo.
          FFlujo->AceptarOpciones();
          return 0;
        case kFormatos:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT elegido = SendMessageW(cbFormatos, CB_GETCURSEL, 0, 0);
            FFlujo->FormatoElegido(static_cast<int>(elegido));
            // The format reported is read back from the recorder, so a test sees what took effect
            // and not just what was clicked.
            InformarEstado("formato " +
                           std::to_string(static_cast<int>(FFlujo->Grabador().PCMFormat())));
          }
          return 0;
        case kInicio:
          if (HIWORD(wParam) == BN_CLICKED) {
            // An automatic check box has already changed when BN_CLICKED arrives, so this reads
            // the new state.
            const bool activado = SendMessageW(checkInicio, BM_GETCHECK, 0, 0) == BST_CHECKED;
            FFlujo->InicioAutomaticoElegido(activado);
            InformarEstado(activado ? "inicio con windows" : "inicio sin windows");
          }
          return 0;
      }
      break;
  }
  return TVentana::Mensaje(mensaje, wParam, lParam);
}
