// SPDX-License-Identifier: GPL-3.0-or-later
// Tirsolet: a sound recorder in the system tray.
#include <QLocale>
#include <cstdio>

#include "app/Aplicacion.h"
#include "app/LineaDeOrdenes.h"
#include "app/SeparadoresRegionales.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "capture/WaveRecorders.h"

int main(int argc, char* argv[]) {
  if (const auto salida = AtenderLineaDeOrdenes(argc, argv)) return *salida;
  TAplicacion aplicacion(argc, argv);
  if (const auto salida = RechazarArgumentosSobrantes(TAplicacion::arguments())) return *salida;
  aplicacion.TerminarConSenales();
  AplicarSeparadoresRegionales(QLocale::system());

  // The three windows, created in this order and kept until the end; none is shown.
  formPrincipal = new TformPrincipal();
  formPrincipal->FormCreate();
  formProgreso = new TformProgreso();
  formAcercade = new TformAcercade();

  const int resultado = TAplicacion::exec();

  // Ended from outside (log-out, a signal) while recording: the recording is finished into its
  // temporary file when the main window goes, and kept there.
  if (formPrincipal->Grabador->Active()) {
    std::fprintf(stderr, "Tirsolet: la grabación en curso queda en %s\n",
                 formPrincipal->ArchivoTemporal().c_str());
  }

  delete formAcercade;
  delete formProgreso;
  delete formPrincipal;
  return resultado;
}
