// The main window: owner of the tray icon, its menu, the save dialog and the recorder; when
// visible, the options window.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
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
  QAction* popupTrayOpciones = nullptr;
  QAction* popupTrayGrabar = nullptr;
  QAction* popupTraySeparador1 = nullptr;
  QAction* popupTraySalir = nullptr;
  std::unique_ptr<TStockAudioRecorder> Grabador;
  QAction* popupTrayAcercade = nullptr;
  QCheckBox* checkInicio = nullptr;
  QFrame* shapeCheckInicio = nullptr;

  // Start-up: fill the format list, read the start-at-login setting, show the balloon.
  void FormCreate();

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

 private:
  // Options window: its controls (built by the constructor) and the first two steps of
  // FormCreate.
  void CrearControlesOpciones();
  void LlenarListaFormatos();
  void LeerInicioAutomatico();

  std::string archivoTemporal;
};

extern TformPrincipal* formPrincipal;
