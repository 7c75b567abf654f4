// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ArchivoTemporal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

std::string DirectorioTemporal() {
  // $TMPDIR as it is: a directory that does not exist must make the creation fail, not send the
  // recording somewhere else.
  const char* variable = std::getenv("TMPDIR");
  std::string directorio = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  while (directorio.size() > 1 && directorio.back() == '/') directorio.pop_back();
  return directorio;
}

int SortearNumeroTemporal() {
  const auto reloj = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::mt19937 generador(static_cast<std::mt19937::result_type>(reloj));
  return std::uniform_int_distribution<int>(0, 999)(generador);
}

std::string CrearArchivoTemporal(const std::string& directorio,
                                 const std::function<int()>& sortear) {
  const std::string base =
      directorio.empty() || directorio.back() != '/' ? directorio + "/" : directorio;
  for (int intento = 0; intento < kIntentosTemporal; ++intento) {
    const std::string ruta = base + std::to_string(sortear()) + ".wav";
    const int fd = open(ruta.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return ruta;
    }
    if (errno != EEXIST) {
      throw ETemporalError("No se pudo crear el archivo temporal " + ruta + ": " +
                           std::strerror(errno));
    }
  }
  throw ETemporalError("No se encontró un nombre libre para el archivo temporal en " + directorio +
                       " tras " + std::to_string(kIntentosTemporal) + " intentos");
}
