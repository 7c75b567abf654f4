// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/flow/Textos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "wave/WaveUtils.h"

namespace textos {

namespace {

// Turns durations, start times, errno values and paths into the sentences, list rows and file
// names the user sees. Small helpers each give one fragment, and the public functions join them
// into whole texts. An unknown value, such as a start time of 0 or an error without advice, comes
// back from its helper as an empty string, and the caller then leaves out the words around it. The
// last functions work on paths: the final name is judged by its last part alone.
std::string Segundos(uint32_t ms) { return MillisecondsToText(ms, tfAutoHundredths); }

// A used-up quota counts as a full disk. EDQUOT is tested under #ifdef because not every platform
// defines it.
bool DiscoLleno(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

// What a user can mend in the name or the folder chosen for a save, in plain words; empty when the
// error is none of those.
std::string QueCambiar(int error) {
  // Each text is a fragment without capital or full stop, since GuardadoFallido puts it between ":
  // " and ". La grabación sigue en".
  switch (error) {
    case ENAMETOOLONG:
      return "el nombre es demasiado largo para esa carpeta; elija uno más corto";
    case EINVAL:
      return "esa carpeta no admite alguno de los caracteres del nombre (como : * ? \" < > | "
             "\\); elija otro nombre";
    case ENOENT:
    case ENOTDIR:
      return "esa carpeta ya no existe; elija otra";
    case EROFS:
      return "esa carpeta es de solo lectura; elija otra";
    case EACCES:
    case EPERM:
      return "no tiene permiso para escribir en esa carpeta; elija otra";
    default:
      // The full disk is asked for here, not in a case of its own, so that the optional EDQUOT
      // stays inside DiscoLleno.
      return DiscoLleno(error) ? "el disco de destino está lleno; elija otro" : std::string();
  }
}

// `segundos` since 1970 as local time, in `formato` (strftime's); empty when unknown (0).
std::string HoraLocal(int64_t segundos, const char* formato) {
  const std::time_t cuando = static_cast<std::time_t>(segundos);
  std::tm local{};
#ifdef _WIN32
  // localtime_s takes its arguments in the opposite order to localtime_r and returns 0 on success.
  // Zero and negative times are never converted.
  const bool convertida = segundos > 0 && localtime_s(&local, &cuando) == 0;
#else
  const bool convertida = segundos > 0 && localtime_r(&cuando, &local) != nullptr;
#endif
  // The longest text made here, "17/12/2026 a las 22:14:05", has 25 characters. strftime returns 0
  // when the result does not fit, and the buffer must not be read then.
  char texto[64];
  if (!convertida || std::strftime(texto, sizeof texto, formato, &local) == 0) return {};
  return texto;
}

// Length and start of a recording: "1.00 segs., grabada el 17/12/2026 a las 22:14:05", in local
// time.
std::string LargoYComienzo(uint32_t ms, int64_t comienzo) {
  const std::string fecha = HoraLocal(comienzo, "%d/%m/%Y a las %H:%M:%S");
  return Segundos(ms) + " segs." + (fecha.empty() ? std::string() : ", grabada el " + fecha);
}

bool EsSeparador(char c) {
#ifdef _WIN32
  // Elsewhere a backslash is an ordinary character of a file name and must not split it.
  if (c == '\\') return true;
#endif
  return c == '/';
}

}  // namespace

std::string EscrituraFallida(int error, const std::string& archivo) {
  // The full disk gets Spanish words of its own; other codes use the system's text, and 0, which
  // names no error, a general phrase.
  const std::string motivo = DiscoLleno(error) ? "el disco está lleno"
                             : error != 0      ? std::string(std::strerror(error))
                                               : "error de escritura";
  return std::string(kErrorImprevisto) + "\n\nNo se pudo seguir escribiendo la grabación (" +
         motivo + "). La grabación se detuvo; lo grabado hasta ese momento está en " + archivo;
}

std::string AudioPerdido(uint32_t ms, uint32_t enMs) {
  // A driver that does not say how much: that there is a gap, at least.
  if (ms == 0) return "Se perdió parte del audio de la grabación.";
  // Times are shown in hundredths, so a loss of 1 to 9 ms is raised to 10 to keep it from reading
  // as zero.
  return "Se perdieron " + Segundos(std::max<uint32_t>(ms, 10)) +
         " segs. de audio en la posición " + Segundos(enMs) + " segs. de la grabación.";
}

std::string InformeAudioPerdido(const std::vector<std::string>& lineas, uint32_t totalMs) {
  constexpr size_t kLineasVisibles = 5;
  std::string texto = std::string(kErrorImprevisto) + "\n\n";
  for (size_t i = 0; i < lineas.size() && i < kLineasVisibles; ++i) {
    if (i > 0) texto += '\n';
    texto += lineas[i];
  }
  // With 7 lines the first 5 are shown, then "Y 2 veces más" and the total; with exactly 5 there
  // is no closing line.
  if (lineas.size() > kLineasVisibles) {
    texto += "\nY " + std::to_string(lineas.size() - kLineasVisibles) +
             " veces más; en total se perdieron " + Segundos(totalMs) + " segs.";
  }
  return texto;
}

std::string GuardadoFallido(const std::string& error, int codigo, const std::string& donde) {
  const std::string queCambiar = QueCambiar(codigo);
  return "No se pudo guardar la grabación (" + error + ")" +
         (queCambiar.empty() ? std::string() : ": " + queCambiar) + ". La grabación sigue en " +
         donde;
}

std::string PreguntaDescartar(const std::string& donde) {
  return "La grabación no se guardó y sigue en " + donde +
         "; si la conserva, se ofrecerá de nuevo al iniciar Tirsolet.\n¿Quiere descartarla?";
}

std::string SinGuardia(const std::string& motivo) {
  return "No se puede comprobar si Tirsolet ya está en marcha (" + motivo +
         "); se inicia de todos modos, pero si lo vuelve a iniciar habrá dos Tirsolet en la "
         "bandeja.";
}

std::string PreguntaReemplazar(const std::string& nombre) {
  return nombre + " ya existe.\n¿Quiere reemplazarlo?";
}

std::string PreguntaInterrumpida(uint32_t ms, int64_t comienzo) {
  return "Se encontró una grabación que no se llegó a guardar (" + LargoYComienzo(ms, comienzo) +
         "). ¿Quiere guardarla?";
}

std::string ListaInterrumpidas(size_t cuantas) {
  return "Se encontraron " + std::to_string(cuantas) +
         " grabaciones que no se llegaron a guardar. Elija qué hacer con cada una: las que guarde "
         "se piden una tras otra en el diálogo de guardar; las que conserve se ofrecerán de nuevo "
         "al iniciar Tirsolet.";
}

std::string NombreInterrumpida(int64_t comienzo) {
  // No ':' in it, which some filesystems refuse.
  const std::string fecha = HoraLocal(comienzo, "%Y-%m-%d %H.%M.%S");
  return fecha.empty() ? std::string() : "Grabación " + fecha + ".wav";
}

std::string FilaInterrumpida(uint32_t ms, int64_t comienzo) { return LargoYComienzo(ms, comienzo); }

std::string ConInforme(const std::string& informe, const std::string& texto) {
  return informe.empty() ? texto : informe + "\n\n" + texto;
}

const char* NombreDestino(TDestino destino) {
  // Without a default, compilers can warn when a new TDestino has no case; the return below serves
  // values outside the enumeration.
  switch (destino) {
    case TDestino::Guardar:
      return "Guardar";
    case TDestino::Conservar:
      return "Conservar";
    case TDestino::Borrar:
      return "Borrar";
  }
  return "";
}

std::string NombreDeArchivo(const std::string& ruta) {
  // The search runs backwards, and base() of the separator found is the position just after it:
  // "/tmp/toma.wav" gives "toma.wav". Without a separator base() is the start, so the whole text
  // is returned; after a trailing one the result is empty.
  const auto separador = std::find_if(ruta.rbegin(), ruta.rend(), EsSeparador);
  return std::string(separador.base(), ruta.end());
}

std::string NombreFinal(const std::string& elegido, const std::string& extension) {
  // Whichever dialog the platform gave (some add the extension only after their own overwrite
  // check), a name without one gets it. A leading dot alone makes no extension.
  const std::string nombre = NombreDeArchivo(elegido);
  // Only the name is searched, so the dot in "/notas.d/toma" is not taken for an extension.
  const size_t punto = nombre.rfind('.');
  const bool conExtension = punto != std::string::npos && punto > 0 && punto + 1 < nombre.size();
  // Any extension is kept, not just the wanted one: "toma.mp3" stays as it is, while "toma"
  // becomes "toma.wav". An empty choice stays empty.
  if (elegido.empty() || conExtension) return elegido;
  return elegido + "." + extension;
}

}  // namespace textos
