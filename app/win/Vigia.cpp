// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/win/Vigia.h"

#include <cstdio>
#include <stdexcept>

namespace Win32 {

// Runs a thread that alternates between two waits: first for Rearmar, then for one of the handles
// it supplied, after which it posts the message and starts over. FCerrojo guards the handle list,
// which the thread copies so that the lock is not held while it waits. Signalling FFin ends either
// wait.
TVigia::TVigia(HWND ventana, UINT mensaje)
    : FVentana(ventana),
      FMensaje(mensaje),
      FFin(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      FArmada(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (!FFin || !FArmada) throw std::runtime_error("No se pudo crear un evento del programa");
  FHilo = std::thread([this] { Vigilar(); });
}

TVigia::~TVigia() {
  SetEvent(FFin);
  // The thread must have ended before the events it waits on are closed.
  FHilo.join();
  CloseHandle(FArmada);
  CloseHandle(FFin);
}

void TVigia::Rearmar(std::vector<HANDLE> handles) {
  {
    std::lock_guard<std::mutex> cerrojo(FCerrojo);
    FHandles.clear();
    for (HANDLE h : handles)
      if (h) FHandles.push_back(h);
  }
  SetEvent(FArmada);
}

void TVigia::Vigilar() {
  for (;;) {
    HANDLE armada[] = {FFin, FArmada};
    if (WaitForMultipleObjects(2, armada, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    // FFin goes first because the lowest signalled index is the one reported, so stopping wins
    // over a simultaneous notice.
    std::vector<HANDLE> esperar{FFin};
    {
      std::lock_guard<std::mutex> cerrojo(FCerrojo);
      esperar.insert(esperar.end(), FHandles.begin(), FHandles.end());
    }
    const DWORD resultado =
        WaitForMultipleObjects(static_cast<DWORD>(esperar.size()), esperar.data(), FALSE, INFINITE);
    if (resultado == WAIT_OBJECT_0) return;
    if (resultado == WAIT_FAILED) {
      std::fprintf(stderr, "Tirsolet: la espera de los avisos falló (%lu)\n", GetLastError());
      return;
    }
    PostMessageW(FVentana, FMensaje, 0, 0);
  }
}

}  // namespace Win32
