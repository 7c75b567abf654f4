// SPDX-License-Identifier: GPL-3.0-or-later
// The main window formPrincipal of the Windows program, and its view of the program's flow
// (app/flow): hidden at start, the options window when shown (the twenty formats, "Iniciar
// Tirsolet al iniciar Windows"), the owner of the tray icon with its menu; it hands the user's
// commands to the flow and shows what the flow asks for: the progress window, the boxes beside
// it, the questions and the save dialog, none of which holds up the message loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/flow/Flujo.h"
#include "app/flow/Vista.h"
#include "app/win/Bandeja.h"
#include "app/win/Interrumpidas.h"
#include "app/win/Uacercade.h"
#include "app/win/Uprogreso.h"
#include "app/win/Ventana.h"
#include "app/win/Vigia.h"
#include "platform/SingleInstance.h"

class TformPrincipal : public Win32::TVentana, public TVista {
 public:
  TformPrincipal(TformProgreso& progreso, TformAcercade& acercade,
                 tirsolet::platform::TSingleInstance* instancia);
  ~TformPrincipal() override;

  // The start-up steps: the format list, the start-with-Windows setting, the balloon, then the
  // recordings that an earlier run left unsaved.
  void FormCreate();
  // After the message loop: an open recording is finished into its file.
  void TerminarAlSalir();
  // The program runs without its single-instance guard, for `motivo`: told once, in a box.
  void AvisarSinGuardia(const std::string& motivo) { FFlujo->AvisarSinGuardia(motivo); }
  // The window of interrupted recordings while it is open (the message loop hands it its keys),
  // else null.
  HWND VentanaInterrumpidas() const;

  // ---- TVista.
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
  void Preguntar(const std::string& texto, bool siPredeterminado,
                 std::function<void(TRespuesta)> respuesta) override;
  void ElegirDestinos(const std::string& texto, const std::vector<std::string>& filas,
                      std::function<void(std::vector<TDestino>)> respuesta) override;
  void PedirNombre(
      const TPeticionNombre& peticion,
      std::function<void(bool aceptado, const std::string& elegido)> respuesta) override;
  void MasTarde(std::function<void()> paso) override;
  void TerminarPrograma() override;
  std::string RutaDelPrograma() override;

 protected:
  LRESULT Mensaje(UINT mensaje, WPARAM wParam, LPARAM lParam) override;

 private:
  void CrearMenu();
  void MostrarMenu();
  // A command that may start a recording: the test hears of the recording's file.
  void ConGrabacion(void (TFlujo::*orden)());
  void Despachar();

  TformProgreso& formProgreso;
  TformAcercade& formAcercade;
  tirsolet::platform::TSingleInstance* FInstancia;
  std::unique_ptr<Win32::TBandeja> icoTray;
  HMENU popupTray = nullptr;
  HWND cbFormatos = nullptr;
  HWND checkInicio = nullptr;
  std::unique_ptr<TFlujo> FFlujo;
  std::unique_ptr<Win32::TVigia> FVigia;
  std::unique_ptr<TformInterrumpidas> FInterrumpidas;
  // The message loop has been told to end, or the session ends: boxes go to standard error.
  bool FTerminando = false;
};
