// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MoverArchivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::string Motivo(int error) { return std::strerror(error); }

// The permissions a newly created file of the user gets (0666 less the umask).
mode_t PermisosNormales() {
  const mode_t mascara = umask(0);
  umask(mascara);
  return 0666 & ~mascara;
}

class TDescriptor {
 public:
  explicit TDescriptor(int fd) : FFd(fd) {}
  ~TDescriptor() {
    if (FFd >= 0) close(FFd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Fd() const { return FFd; }
  // Closes now and reports the result (a delayed write error shows up here).
  int Cerrar() {
    const int resultado = close(FFd);
    FFd = -1;
    return resultado;
  }

 private:
  int FFd;
};

std::string Directorio(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  if (barra == std::string::npos) return ".";
  return barra == 0 ? "/" : ruta.substr(0, barra);
}

std::string NombreBase(const std::string& ruta) {
  const auto barra = ruta.rfind('/');
  return barra == std::string::npos ? ruta : ruta.substr(barra + 1);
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
    nueva = Directorio(destino) + "/." + NombreBase(destino) + ".parcial" + std::to_string(intento);
    fdNueva = open(nueva.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC,
                   PermisosNormales());
    if (fdNueva < 0 && errno != EEXIST) break;
  }
  if (fdNueva < 0)
    return {false, "no se pudo crear un archivo en " + Directorio(destino) + ": " + Motivo(errno)};
  TDescriptor salida(fdNueva);

  int error = CopiarContenido(entrada.Fd(), salida.Fd());
  if (error == 0 && fsync(salida.Fd()) != 0) error = errno;
  if (error == 0 && salida.Cerrar() != 0) error = errno;
  if (error == 0 && rename(nueva.c_str(), destino.c_str()) != 0) error = errno;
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
  if (rename(origen.c_str(), destino.c_str()) == 0) {
    // The temporary file was private to its owner; the saved one gets the usual permissions.
    chmod(destino.c_str(), PermisosNormales());
    return {true, {}};
  }
  if (errno != EXDEV) return {false, "no se pudo mover a " + destino + ": " + Motivo(errno)};
  return CopiarYReemplazar(origen, destino);
}
