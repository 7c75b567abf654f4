// SPDX-License-Identifier: GPL-3.0-or-later
// Brings the handles that the core and the platform layer signal (the recorder's notification
// queue, the single instance's requests) into the message loop: a thread waits on them and posts
// one message to a window when any is signalled. Being a posted message, it is handled by every
// loop that runs, the modal ones of the save dialog, the menu and the message boxes included.
// After handling it the window calls Rearmar with the handles to watch next.
#pragma once

#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

namespace Win32 {

class TVigia {
 public:
  TVigia(HWND ventana, UINT mensaje);
  ~TVigia();
  TVigia(const TVigia&) = delete;
  TVigia& operator=(const TVigia&) = delete;

  // Watches `handles` (null ones are left out) until one is signalled; then posts the message
  // once and waits for the next Rearmar.
  void Rearmar(std::vector<HANDLE> handles);

 private:
  void Vigilar();

  HWND FVentana;
  UINT FMensaje;
  HANDLE FFin;
  HANDLE FArmada;
  std::mutex FCerrojo;
  std::vector<HANDLE> FHandles;
  std::thread FHilo;
};

}  // namespace Win32
