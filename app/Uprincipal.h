// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the Qt shell of the program's flow (app/flow/Flujo.h). It owns the tray icon,
// its menu, the save dialog while it asks and, when visible, the options window, and shows what
// the flow asks for (TVista); its widgets hand the user's commands to the flow.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/BandejaSistema.h"
#include "app/flow/Flujo.h"
#include "app/flow/Vista.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QShowEvent;
class QSocketNotifier;
class QSystemTrayIcon;
class TActivacionBandeja;
class TAvisoAccesible;
class TGloboBandeja;
class TformProgreso;

class TformPrincipal : public QWidget, private TVista {
  Q_OBJECT
 public:
  explicit TformPrincipal(QWidget* parent = nullptr);
  ~TformPrincipal() override;

  // Controls and components, in declaration order; the menu's look comes before the menu, so
  // that it outlives it.
  QSystemTrayIcon* icoTray = nullptr;  // made once there is a tray to show it
  QGroupBox* grupoOpciones = nullptr;
  QComboBox* cbFormatos = nullptr;
  QLabel* lbFormatos = nullptr;
  QPushButton* btnAceptarOpciones = nullptr;
  std::unique_ptr<QStyle> menuTipoXP;  // the flat look of popupTray
  std::unique_ptr<QMenu> popupTray;
  std::vector<QIcon> listIconos;  // 0 options, 1 recording, 2 exit, 3 about
  QAction* popupTrayOpciones = nullptr;
  QAction* popupTrayGrabar = nullptr;
  QAction* popupTraySeparador1 = nullptr;
  QAction* popupTraySalir = nullptr;
  // The save dialog while it asks for a name (the latest, when two ask); none otherwise.
  QPointer<QFileDialog> dlgGuardar;
  QAction* popupTrayAcercade = nullptr;
  QCheckBox* checkInicio = nullptr;
  QFrame* shapeCheckInicio = nullptr;

  // The flow this window shows (it owns the recorder).
  TFlujo& Flujo() { return *FFlujo; }

  // Start-up: fill the format list, read the start-at-login setting, show the balloon.
  void FormCreate() { FFlujo->Iniciar(); }
  // The start-up balloon (also when another start of the program asks for it).
  void MostrarGloboInicio() { FFlujo->MostrarGloboInicio(); }
  // After the start-up steps: the recordings that an earlier run left unsaved are offered.
  void OfrecerGrabacionesInterrumpidas() { FFlujo->OfrecerGrabacionesInterrumpidas(); }
  void AvisarSinGuardia(const std::string& motivo) { FFlujo->AvisarSinGuardia(motivo); }
  // Once the event loop has ended: an open recording is finished into its file (no window or
  // box is shown any more), and what is kept where is written to stderr.
  void TerminarAlSalir();

  // The tray icon's activation (click, double click, middle click, menu).
  void icoTrayActivated(int reason);

  // Answers the buttons of `progreso` (pause, resume, stop); connecting the same window again
  // does nothing.
  void ConectarProgreso(TformProgreso* progreso);

 signals:
  // The start-up balloon was asked for.
  void globoInicioPedido();
  // The tray icon was made: a tray is there.
  void iconoCreado();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The options window's flat look is applied when it is first shown.
  void showEvent(QShowEvent* event) override;

 private:
  void CrearIconoYMenu();
  void CrearIcono(TBandejaSistema::TTipo tipo);
  // Tells a screen reader what the recording on show does now.
  void AnunciarProgreso(const QString& estado);
  void CrearAvisosGrabador();
  // The options window's controls (UprincipalOpciones.cpp), built by the constructor.
  void CrearControlesOpciones();
  // Makes the platform's own file chooser fit the screen where it would not by itself, and
  // leave no idle threads behind.
  void AjustarSelectorNativo();

  // ---- TVista: what the flow shows.
  void MostrarProgreso() override;
  void OcultarProgreso() override;
  void MostrarNivel(int32_t nivel, uint32_t milisegundos) override;
  void MostrarPausa(bool enPausa) override;
  void HabilitarEntradas(bool habilitadas) override;
  void MostrarGlobo(const std::string& titulo, const std::string& texto, int milisegundos) override;
  void MostrarOpciones() override;
  void OcultarOpciones() override;
  void MostrarAcercaDe() override;
  void MostrarFormatos(const std::vector<std::string>& formatos, int elegido) override;
  void MostrarFormato(int elegido) override;
  void MostrarInicioAutomatico(bool activado) override;
  int Mensaje(const std::string& texto) override;
  bool CambiarMensaje(int caja, const std::string& texto) override;
  void MostrarError(const std::string& texto) override;
  void ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                      std::function<void(std::vector<TDestino>)> respuesta) override;
  void Preguntar(const std::string& texto, bool siPredeterminado,
                 std::function<void(TRespuesta)> respuesta) override;
  void PedirNombre(
      const TPeticionNombre& peticion,
      std::function<void(bool aceptado, const std::string& elegido)> respuesta) override;
  void MasTarde(std::function<void()> paso) override;
  void TerminarPrograma() override;
  std::string RutaDelPrograma() override;

  std::unique_ptr<TFlujo> FFlujo;
  QSocketNotifier* FNotificadorCola = nullptr;
  QPointer<TformProgreso> FProgresoConectado;
  // What a screen reader says of the recording: "Grabando", "En pausa", "Grabación detenida".
  QPointer<TAvisoAccesible> FAvisoProgreso;
  // The plain boxes the flow may change, by their numbers.
  std::map<int, QPointer<QMessageBox>> FCajas;
  int FUltimaCaja = 0;
  // The window of interrupted recordings while it is open: it goes with the program.
  QPointer<QWidget> FInterrumpidas;

  TActivacionBandeja* FActivacion = nullptr;  // double clicks told from the tray's presses
  TBandejaSistema* FBandeja = nullptr;        // where the icon can live, and when
  TBandejaSistema::TTipo FTipoBandeja = TBandejaSistema::TTipo::Ninguna;
  TGloboBandeja* FGlobo = nullptr;
};

extern TformPrincipal* formPrincipal;
