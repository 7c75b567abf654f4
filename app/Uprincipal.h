// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: owner of the tray icon, its menu, the save dialog and the recorder; when
// visible, the options window.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BandejaSistema.h"
#include "app/EstadoGuardado.h"
#include "platform/FileDescriptor.h"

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
class TGloboBandeja;
class TStockAudioRecorder;
class TObject;
class TformProgreso;

class TformPrincipal : public QWidget {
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
  QFileDialog* dlgGuardar = nullptr;
  std::unique_ptr<TStockAudioRecorder> Grabador;
  QAction* popupTrayAcercade = nullptr;
  QCheckBox* checkInicio = nullptr;
  QFrame* shapeCheckInicio = nullptr;

  // Start-up: fill the format list, read the start-at-login setting, show the balloon.
  void FormCreate();
  // The start-up balloon (also when another start of the program asks for it).
  void MostrarGloboInicio();

  // Tray menu and tray icon.
  void popupTrayOpcionesClick();
  void popupTrayAcercadeClick();
  void popupTraySalirClick();
  void popupTrayGrabarClick();
  void icoTrayDblClick();

  // The recorder's events.
  void GrabadorActivate(TObject* Sender);
  void GrabadorDeactivate(TObject* Sender);
  void GrabadorLevel(TObject* Sender, int32_t Level);
  void GrabadorError(TObject* Sender);

  // The options window (UprincipalOpciones.cpp).
  void cbFormatosChange();
  void checkInicioClick();
  void btnAceptarOpcionesClick();

  // Recording steps.
  void ComenzarGrabacion();
  void DetenerYGuardar();

  // The tray icon's activation (click, double click, middle click, menu).
  void icoTrayActivated(int reason);

  // Answers the buttons of `progreso` (pause, resume, stop); connecting the same window again
  // does nothing.
  void ConectarProgreso(TformProgreso* progreso);

  // The temporary file of the current (or last) recording.
  const std::string& ArchivoTemporal() const { return archivoTemporal; }

  // After the start-up steps (UprincipalGuardar.cpp, with the save flow): every recording that
  // an earlier run left unsaved (a crash, a power cut, the session ended) is repaired and
  // offered, one after the other.
  void OfrecerGrabacionesInterrumpidas();

  // Once the event loop has ended: an open recording is finished into its file (no window or
  // box is shown any more), and what is kept where is written to stderr.
  void TerminarAlSalir();

  // The save flow's boxes and dialogs are shown through app/Cuadros.h.

 signals:
  // The start-up balloon was asked for.
  void globoInicioPedido();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The options window's flat look is applied when it is first shown.
  void showEvent(QShowEvent* event) override;

 private:
  // The path as the user reads it.
  static QString RutaVisible(const std::string& ruta);
  // The folder of recordings. One that cannot be used (another user's, a link) is said on
  // standard error too, beside the box of the error that this throws.
  static std::string CarpetaGrabaciones();
  void CrearIconoYMenu();
  void CrearIcono(TBandejaSistema::TTipo tipo);
  void CrearGrabador();
  // The save flow (UprincipalGuardar.cpp).
  void ConfigurarDialogoGuardar(QFileDialog& dialogo) const;
  // Makes the platform's own file chooser fit the screen where it would not by itself.
  void AjustarSelectorNativo();
  // What becomes of a recording whose save dialog is cancelled.
  enum class TAlCancelar { Borrar, Conservar };
  // Steps 3 to 6 of stopping and saving: ask for a name, then move or delete `archivo`. The
  // dialog blocks no other window; `despues` runs once the recording has been dealt with.
  void GuardarGrabacion(const std::string& archivo, TAlCancelar alCancelar = TAlCancelar::Borrar,
                        std::function<void()> despues = {});
  // The dialog of `archivo` was accepted (or not) with `elegido`.
  void DialogoGuardarContestado(const std::string& archivo, TAlCancelar alCancelar,
                                std::function<void()> despues, bool aceptado, QString elegido);
  // Moves `archivo` to `destino`, or deals with a cancelled dialog (empty `destino`).
  void ResolverGrabacion(const std::string& archivo, TAlCancelar alCancelar,
                         std::function<void()> despues, const QString& destino);
  // The notice of a recording that stopped because its file could not grow, once its save
  // dialog is up.
  void MostrarAvisoAlGuardar();
  // Deletes the discarded recording `archivo` (its own name only) and lets go of it; a failure is
  // told in a box, and the recording stays held.
  void BorrarDescartada(const std::string& archivo);
  // Where the recording `archivo` is kept: its name while that still leads to the file held open;
  // otherwise (deleted or replaced by name) a new file of the folder of recordings holding a copy,
  // held from then on in its place. Throws when no such copy can be made.
  std::string ConservarConNombre(const std::string& archivo);
  // The same at the end of the program: where it is, or why it is nowhere.
  std::string Conservada(const std::string& archivo);
  void OfrecerSiguiente(std::shared_ptr<std::vector<std::pair<std::string, uint32_t>>> pendientes);
  void Mensaje(const QString& texto);
  // The report of a stretch of lost audio (its length and place): one box gathers them while it
  // is open.
  void AvisarAudioPerdido();
  void HabilitarEntradas(bool habilitadas);
  void TerminarPrograma();
  // The progress window's requests.
  void AlternarPausa();
  void DetencionPedida();

  // Options window: its controls (built by the constructor) and the first two steps of
  // FormCreate.
  void CrearControlesOpciones();
  void LlenarListaFormatos();
  void LeerInicioAutomatico();

  std::string archivoTemporal;
  // Saving and exiting: the locks held on the recordings of this run (and on interrupted ones
  // being offered) until each is saved or discarded, so that no other program takes them for
  // interrupted recordings; the open recording; the save dialogs waiting for an answer; exit.
  TEstadoGuardado FGuardado;

  QSocketNotifier* FNotificadorCola = nullptr;
  QString FUltimoNombre;  // the name chosen last in the save dialog
  QPointer<TformProgreso> FProgresoConectado;

  // The open box of lost audio and its lines, one per stretch.
  QPointer<QMessageBox> FCajaAudioPerdido;
  QStringList FAudioPerdido;
  uint32_t FAudioPerdidoMs = 0;  // in the box's stretches

  TActivacionBandeja* FActivacion = nullptr;  // double clicks told from the tray's presses
  TBandejaSistema* FBandeja = nullptr;        // where the icon can live, and when
  TBandejaSistema::TTipo FTipoBandeja = TBandejaSistema::TTipo::Ninguna;
  TGloboBandeja* FGlobo = nullptr;
};

extern TformPrincipal* formPrincipal;
