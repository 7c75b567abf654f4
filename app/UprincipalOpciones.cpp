// The options window part of the main window: the format list and start at login.
#include "app/Uprincipal.h"

void TformPrincipal::CrearControlesOpciones() {}
void TformPrincipal::LlenarListaFormatos() {}
void TformPrincipal::LeerInicioAutomatico() {}
void TformPrincipal::cbFormatosChange() {}
void TformPrincipal::checkInicioClick() {}
void TformPrincipal::btnAceptarOpcionesClick() { hide(); }
