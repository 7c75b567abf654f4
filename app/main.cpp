// Tirsolet: a sound recorder in the system tray.
#include <QLocale>

#include "app/Aplicacion.h"
#include "app/SeparadoresRegionales.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"

int main(int argc, char* argv[]) {
  TAplicacion aplicacion(argc, argv);
  AplicarSeparadoresRegionales(QLocale::system());

  // The three windows, created in this order and kept until the end; none is shown.
  formPrincipal = new TformPrincipal();
  formPrincipal->FormCreate();
  formProgreso = new TformProgreso();
  formAcercade = new TformAcercade();

  const int resultado = TAplicacion::exec();

  delete formAcercade;
  delete formProgreso;
  delete formPrincipal;
  return resultado;
}
