// The main window: owner of the tray icon, its menu, the save dialog and the recorder; when
// visible, the options window.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSocketNotifier;
class QStyle;
class QSystemTrayIcon;
class TActivacionBandeja;
class TGloboBandeja;
class TStockAudioRecorder;
class TObject;

class TformPrincipal : public QWidget {
  Q_OBJECT
 public:
  explicit TformPrincipal(QWidget* parent = nullptr);
  ~TformPrincipal() override;

  // Controls and components, in declaration order.
  QSystemTrayIcon* icoTray = nullptr;
  QGroupBox* grupoOpciones = nullptr;
  QComboBox* cbFormatos = nullptr;
  QLabel* lbFormatos = nullptr;
  QPushButton* btnAceptarOpciones = nullptr;
  QMenu* popupTray = nullptr;
  QStyle* menuTipoXP = nullptr;   // the flat look of popupTray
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

  // The temporary file of the current (or last) recording.
  const std::string& ArchivoTemporal() const { return archivoTemporal; }

  // Seams for tests: how the save dialog is run (returns QDialog::Accepted or Rejected) and how
  // the program's plain message boxes are shown.
  std::function<int(QFileDialog&)> EjecutarDialogoGuardar;
  std::function<void(const QString&)> MostrarMensaje;
  // Seam for tests: how the start-up balloon is shown (title, text, duration in ms).
  std::function<void(const QString&, const QString&, int)> MostrarGlobo;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CrearIconoYMenu();
  void CrearGrabador();
  void ConfigurarDialogoGuardar(QFileDialog& dialogo) const;
  // Steps 3 to 6 of stopping and saving: ask for a name, then move or delete `archivo`.
  void GuardarGrabacion(const std::string& archivo);
  void Mensaje(const QString& texto);
  void HabilitarEntradas(bool habilitadas);
  void TerminarPrograma();

  // Options window: its controls (built by the constructor) and the first two steps of
  // FormCreate.
  void CrearControlesOpciones();
  void LlenarListaFormatos();
  void LeerInicioAutomatico();

  std::string archivoTemporal;

  QSocketNotifier* FNotificadorCola = nullptr;
  std::string FArchivoAbierto;  // the file of the recording between OnActivate and OnDeactivate
  bool FDeteniendo = false;     // inside our own StopRecording
  int FDialogosAbiertos = 0;
  bool FSalirPendiente = false;  // exit chosen while a save dialog was open
  bool FSaliendo = false;
  QString FUltimoNombre;  // the name chosen last in the save dialog

  TActivacionBandeja* FActivacion = nullptr;  // double clicks told from the tray's presses
  TGloboBandeja* FGlobo = nullptr;
};

extern TformPrincipal* formPrincipal;
