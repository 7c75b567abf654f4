// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LineaDeOrdenes.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "AcercadeTextos.h"

namespace {

constexpr int kSalidaArgumentoDesconocido = 2;

const QCommandLineOption& OpcionAyuda() {
  static const QCommandLineOption opcion({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Muestra esta ayuda y termina."));
  return opcion;
}

const QCommandLineOption& OpcionVersion() {
  static const QCommandLineOption opcion({QStringLiteral("v"), QStringLiteral("version")},
                                         QStringLiteral("Muestra la versión y termina."));
  return opcion;
}

// Qt's parser is used without an application object: the help text, whose headings Qt would
// only translate with one, is written here in the program's language.
QString TextoAyuda() {
  QString texto = QStringLiteral(
      "Uso: tirsolet [opciones]\n"
      "Grabadora de sonido en la bandeja del sistema.\n"
      "\n"
      "Opciones:\n");
  for (const QCommandLineOption* opcion : {&OpcionAyuda(), &OpcionVersion()}) {
    const QStringList nombres = opcion->names();
    texto += QStringLiteral("  -%1, --%2  %3\n")
                 .arg(nombres[0], nombres[1].leftJustified(8), opcion->description());
  }
  texto += QStringLiteral(
      "\n"
      "Sin opciones, Tirsolet se queda en la bandeja del sistema: un doble clic en su\n"
      "icono comienza a grabar. También acepta las opciones propias de Qt, como\n"
      "-platform o -style.\n");
  return texto;
}

// Single-dash words are whole options, as Qt's own (-platform, -reverse) are: "-reverse" must
// not read as -r -e -v...
void Preparar(QCommandLineParser& analizador) {
  analizador.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  analizador.addOption(OpcionAyuda());
  analizador.addOption(OpcionVersion());
}

void Escribir(std::FILE* destino, const QString& texto) {
  std::fputs(texto.toLocal8Bit().constData(), destino);
  std::fflush(destino);
}

}  // namespace

std::optional<int> AtenderLineaDeOrdenes(int argc, char* argv[], std::FILE* salida) {
  QStringList argumentos;
  for (int i = 0; i < argc; ++i) argumentos << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser analizador;
  Preparar(analizador);
  // Qt's own options (-platform, -style...) are not known yet: they are left for the
  // application object, and what it does not take is refused afterwards.
  analizador.parse(argumentos);

  if (analizador.isSet(OpcionAyuda())) {
    Escribir(salida, TextoAyuda());
    return 0;
  }
  if (analizador.isSet(OpcionVersion())) {
    Escribir(salida, QStringLiteral("tirsolet %1\n").arg(QLatin1String(AcercadeTextos::kVersion)));
    return 0;
  }
  return std::nullopt;
}

std::optional<int> RechazarArgumentosSobrantes(const QStringList& argumentos, std::FILE* errores) {
  QCommandLineParser analizador;
  Preparar(analizador);
  if (!analizador.parse(argumentos)) {
    Escribir(
        errores,
        QStringLiteral("tirsolet: %1\nPruebe «tirsolet --help».\n").arg(analizador.errorText()));
    return kSalidaArgumentoDesconocido;
  }
  if (!analizador.positionalArguments().isEmpty()) {
    Escribir(errores, QStringLiteral("tirsolet: argumento inesperado «%1»\n"
                                     "Pruebe «tirsolet --help».\n")
                          .arg(analizador.positionalArguments().constFirst()));
    return kSalidaArgumentoDesconocido;
  }
  return std::nullopt;
}
