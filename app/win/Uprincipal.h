// SPDX-License-Identifier: GPL-3.0-or-later
// The main window formPrincipal of the Windows program: hidden at start, the options window when
// shown (the twenty formats, "Iniciar Tirsolet al iniciar Windows"), and the owner of the tray
// icon with its menu, of the recorder Grabador and of the steps of a recording: start, the
// recorder's events, pause, stop and save, the interrupted recordings offered at start, and the
// end of the session.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/win/Bandeja.h"
#include "app/win/Uacercade.h"
#include "app/win/Uprogreso.h"
#include "app/win/Ventana.h"
#include "app/win/Vigia.h"
#include "capture/WaveRecorders.h"
#include "platform/FileDescriptor.h"
#include "platform/SingleInstance.h"

class TformPrincipal : public Win32::TVentana {
 public:
  TformPrincipal(TformProgreso& progreso, TformAcercade& acercade,
                 tirsolet::platform::TSingleInstance* instancia);
  ~TformPrincipal() override;

  // The creation handler: the format list, the start-with-Windows setting and the balloon.
  void FormCreate();
  // Offers each recording that an earlier run left unsaved.
  void OfrecerGrabacionesInterrumpidas();

 protected:
  LRESULT Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) override;

 private:
  void CrearMenu();
  void MostrarMenu();
  void MostrarGlobo();
  void popupTrayOpcionesClick();
  void popupTrayAcercadeClick();
  void popupTraySalirClick();
  void icoTrayDblClick();
  void ComenzarGrabacion();
  void GrabadorActivate();
  void GrabadorDeactivate();
  void GrabadorLevel(int32_t nivel);
  void GrabadorError();
  void AlternarPausa();
  void DetencionPedida();
  void DetenerYGuardar();
  // Asks for a name and moves the file there; a cancel deletes it, or keeps it when `conservar`.
  void Guardar(const std::string& archivo, tirsolet::platform::TFileDescriptor fd, bool conservar);
  void cbFormatosChange();
  void checkInicioClick();
  void HabilitarEntradas(bool habilitadas);
  void Despachar();
  void FinDeSesion();

  TformProgreso& formProgreso;
  TformAcercade& formAcercade;
  tirsolet::platform::TSingleInstance* FInstancia;
  std::unique_ptr<Win32::TBandeja> icoTray;
  HMENU popupTray = nullptr;
  HWND cbFormatos = nullptr;
  HWND checkInicio = nullptr;
  std::unique_ptr<TStockAudioRecorder> Grabador;
  std::unique_ptr<Win32::TVigia> FVigia;
  // The file of the current (or last) recording and our hold on it, until it is saved or deleted.
  std::string archivoTemporal;
  tirsolet::platform::TFileDescriptor FArchivo;
  // The folder and name of the previous save of this run.
  std::string FCarpetaAnterior;
  std::string FNombreAnterior;
  bool FSaliendo = false;
};
