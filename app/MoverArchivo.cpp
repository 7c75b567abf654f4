// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MoverArchivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app/ArchivoTemporal.h"

namespace {

std::string Motivo(int error) { return std::strerror(error); }

// The permissions a newly created file of the user gets (0666 less the umask).
mode_t PermisosNormales() {
  const mode_t mascara = umask(0);
  umask(mascara);
  return 0666 & ~mascara;
}

std::string Directorio(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

// Makes the rename that put `ruta` in its folder survive a power cut. A failure here changes
// nothing that a caller could mend, and the file itself is already on disk.
void SincronizarDirectorio(const std::string& ruta) {
  TDescriptor carpeta(open(Directorio(ruta).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (carpeta.Abierto()) fsync(carpeta.Fd());
}

// Copies every byte of `origen` into `destino`; returns 0 or the errno of the failure.
int CopiarContenido(int origen, int destino) {
  std::vector<char> bloque(1 << 16);
  for (;;) {
    const ssize_t leidos = read(origen, bloque.data(), bloque.size());
    if (leidos == 0) return 0;
    if (leidos < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    ssize_t hechos = 0;
    while (hechos < leidos) {
      const ssize_t escritos = write(destino, bloque.data() + hechos, leidos - hechos);
      if (escritos < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      hechos += escritos;
    }
  }
}

// Across filesystems: a new file beside the target, filled, flushed and renamed over it.
TResultadoMover CopiarYReemplazar(const std::string& origen, const std::string& destino) {
  TDescriptor entrada(open(origen.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (entrada.Fd() < 0) return {false, "no se pudo leer " + origen + ": " + Motivo(errno)};

  std::string nueva;
  int fdNueva = -1;
  for (int intento = 0; intento < 100 && fdNueva < 0; ++intento) {
    // Short whatever the target's name: a name near the length limit still leaves room for it.
    nueva = Directorio(destino) + "/.tirsolet-" + std::to_string(intento) + ".parcial";
    fdNueva = open(nueva.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC,
                   PermisosNormales());
    if (fdNueva < 0 && errno != EEXIST) break;
  }
  if (fdNueva < 0)
    return {false, "no se pudo crear un archivo en " + Directorio(destino) + ": " + Motivo(errno)};
  TDescriptor salida(fdNueva);

  int error = CopiarContenido(entrada.Fd(), salida.Fd());
  if (error == 0 && fsync(salida.Fd()) != 0) error = errno;
  if (error == 0) error = salida.Cerrar();
  if (error == 0 && rename(nueva.c_str(), destino.c_str()) != 0) error = errno;
  if (error == 0) SincronizarDirectorio(destino);
  if (error != 0) {
    unlink(nueva.c_str());
    return {false, "no se pudo copiar a " + destino + ": " + Motivo(error)};
  }
  if (unlink(origen.c_str()) != 0) {
    return {true, "la copia en " + destino + " está completa, pero no se pudo borrar " + origen +
                      ": " + Motivo(errno)};
  }
  return {true, {}};
}

}  // namespace

TResultadoMover MoverArchivo(const std::string& origen, const std::string& destino) {
  int error = 0;
  {
    // On disk before it takes the target's name, so that a power cut never leaves a saved name
    // with an empty or partial file behind it. The recording was private to its owner; the saved
    // one gets the usual permissions.
    TDescriptor archivo(open(origen.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!archivo.Abierto()) return {false, "no se pudo leer " + origen + ": " + Motivo(errno)};
    if (fsync(archivo.Fd()) != 0)
      return {false, "no se pudo escribir en disco " + origen + ": " + Motivo(errno)};
    if (rename(origen.c_str(), destino.c_str()) == 0) {
      fchmod(archivo.Fd(), PermisosNormales());
      SincronizarDirectorio(destino);
      return {true, {}};
    }
    error = errno;
  }
  if (error != EXDEV) return {false, "no se pudo mover a " + destino + ": " + Motivo(error)};
  return CopiarYReemplazar(origen, destino);
}
