// SPDX-License-Identifier: GPL-3.0-or-later
// Tirsolet: a sound recorder in the system tray.
#include <QLocale>
#include <QTimer>

#include "app/Aplicacion.h"
#include "app/AvisoSinBandeja.h"
#include "app/Cuadros.h"
#include "app/InstanciaUnica.h"
#include "app/LineaDeOrdenes.h"
#include "app/PlataformaGrafica.h"
#include "app/SeparadoresRegionales.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"

int main(int argc, char* argv[]) {
  if (const auto salida = AtenderLineaDeOrdenes(argc, argv)) return *salida;
  ElegirPlataforma(argc, argv);
  TAplicacion aplicacion(argc, argv);
  if (const auto salida = RechazarArgumentosSobrantes(TAplicacion::arguments())) return *salida;
  aplicacion.TerminarConSenales();
  AplicarSeparadoresRegionales(QLocale::system());
  // One instance per session: a second start shows the first one's balloon again and ends.
  const auto instancia = TInstanciaUnica::DeLaSesion();
  if (instancia->Estado() == TInstanciaUnica::TEstado::Otra) return instancia->CederALaPrimera();
  // The three windows, created in this order and kept until the end; none is shown.
  formPrincipal = new TformPrincipal();
  // The main window makes the tray icon as soon as there is a tray: until then, the user is told.
  TAvisoSinBandeja avisoSinBandeja([] { return formPrincipal->icoTray != nullptr; });
  QObject::connect(formPrincipal, &TformPrincipal::iconoCreado, &avisoSinBandeja,
                   &TAvisoSinBandeja::Revisar);
  formPrincipal->FormCreate();
  formProgreso = new TformProgreso();
  formPrincipal->ConectarProgreso(formProgreso);
  formAcercade = new TformAcercade();
  // Without its guard the program runs all the same; the user is told once.
  if (instancia->Estado() == TInstanciaUnica::TEstado::SinGuardia)
    formPrincipal->AvisarSinGuardia(instancia->Error().toStdString());
  QObject::connect(instancia.get(), &TInstanciaUnica::globoPedido, formPrincipal,
                   [] { ConErroresMostrados([] { formPrincipal->MostrarGloboInicio(); }); });

  // After the start-up steps, the recordings that an earlier run could not save are offered.
  QTimer::singleShot(0, formPrincipal, [] {
    ConErroresMostrados([] { formPrincipal->OfrecerGrabacionesInterrumpidas(); });
  });

  const int resultado = TAplicacion::exec();

  // Ended through the menu, or from outside (log-out, a signal): an open recording is finished
  // into its file and kept there before any window goes; no box is shown any more.
  MarcarBucleTerminado();
  formPrincipal->TerminarAlSalir();

  delete formAcercade;
  delete formProgreso;
  delete formPrincipal;
  return resultado;
}
