// Tirsolet: a sound recorder in the system tray.
#include <QLocale>
#include <cstdio>

#include "app/Aplicacion.h"
#include "app/AvisoSinBandeja.h"
#include "app/InstanciaUnica.h"
#include "app/SeparadoresRegionales.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "capture/WaveRecorders.h"

int main(int argc, char* argv[]) {
  TAplicacion aplicacion(argc, argv);
  aplicacion.TerminarConSenales();
  AplicarSeparadoresRegionales(QLocale::system());
  // One instance per session: a second start shows the first one's balloon again and ends.
  const auto instancia = TInstanciaUnica::DeLaSesion();
  if (instancia->Estado() == TInstanciaUnica::TEstado::Otra) return instancia->CederALaPrimera();
  TAvisoSinBandeja avisoSinBandeja;

  // The three windows, created in this order and kept until the end; none is shown.
  formPrincipal = new TformPrincipal();
  formPrincipal->FormCreate();
  formProgreso = new TformProgreso();
  formAcercade = new TformAcercade();
  QObject::connect(instancia.get(), &TInstanciaUnica::globoPedido, formPrincipal,
                   [] { ConErroresMostrados([] { formPrincipal->MostrarGloboInicio(); }); });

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
