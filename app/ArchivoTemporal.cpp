// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ArchivoTemporal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

// Creates the .wav file a recording is written to and finds those that earlier runs left behind.
// An exclusive flock marks a file as in use: CrearArchivoTemporal() takes it on the new file, and
// BuscarHuerfanos() passes over files whose lock it cannot get. The lock lives with the open
// descriptor that TDescriptor owns, so whoever receives a TArchivoBloqueado must keep it for as
// long as the file is in use.
TDescriptor::~TDescriptor() {
  if (FFd >= 0) close(FFd);
}

// The descriptor held so far is closed, and with it goes its lock. Without the self-assignment
// test, an object moved onto itself would close the descriptor it is meant to keep.
TDescriptor& TDescriptor::operator=(TDescriptor&& otro) noexcept {
  if (this != &otro) {
    if (FFd >= 0) close(FFd);
    FFd = otro.Soltar();
  }
  return *this;
}

int TDescriptor::Soltar() noexcept {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

int TDescriptor::Cerrar() {
  if (FFd < 0) return 0;
  // Soltar() empties the object before the close, so the destructor cannot close the same number
  // again, even when close() reports an error.
  const int resultado = close(Soltar());
  return resultado == 0 ? 0 : errno;
}

namespace {

std::string Motivo(int error) { return std::strerror(error); }

std::string CarpetaPersonal() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return home;
  // Reached when HOME is unset, empty or relative: the user database is asked instead, under the
  // same rule that the path be absolute.
  const passwd* usuario = getpwuid(getuid());
  if (usuario != nullptr && usuario->pw_dir != nullptr && *usuario->pw_dir == '/')
    return usuario->pw_dir;
  throw ETemporalError("No se sabe cuál es la carpeta personal del usuario (HOME no está definido)");
}

// mkdir -p with mode 0700 for every folder it creates.
void CrearCarpetas(const std::string& ruta) {
  for (size_t fin = 1; fin != std::string::npos;) {
    // Each pass makes one more level: for "/a/b" the search from index 2 finds the slash there and
    // makes "/a", then finds none and makes "/a/b", which ends the loop.
    fin = ruta.find('/', fin + 1);
    const std::string parte = ruta.substr(0, fin);
    if (mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST) {
      throw ETemporalError("No se pudo crear la carpeta de las grabaciones " + ruta + ": " +
                           Motivo(errno));
    }
  }
  struct stat datos {};
  // EEXIST was accepted above and also comes from a plain file, so the full path must still prove
  // to be a folder.
  if (stat(ruta.c_str(), &datos) != 0 || !S_ISDIR(datos.st_mode)) {
    throw ETemporalError("No se pudo crear la carpeta de las grabaciones " + ruta + ": " +
                         Motivo(errno != 0 ? errno : ENOTDIR));
  }
}

}  // namespace

std::string DirectorioTemporal() {
  const char* estado = std::getenv("XDG_STATE_HOME");
  std::string base = estado != nullptr && *estado == '/' ? estado : CarpetaPersonal() + "/.local/state";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of "/" is dropped so that the result is "/tirsolet" and not "//tirsolet".
  const std::string directorio = (base == "/" ? "" : base) + "/tirsolet";
  errno = 0;
  CrearCarpetas(directorio);
  return directorio;
}

int SortearNumeroTemporal() {
  const auto reloj = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::mt19937 generador(static_cast<std::mt19937::result_type>(reloj));
  // Both ends are included. Equal seeds draw equal numbers, which costs the caller just another
  // try.
  return std::uniform_int_distribution<int>(0, 999)(generador);
}

TArchivoBloqueado CrearArchivoTemporal(const std::string& directorio,
                                       const std::function<int()>& sortear) {
  const std::string base =
      directorio.empty() || directorio.back() != '/' ? directorio + "/" : directorio;
  for (int intento = 0; intento < kIntentosTemporal; ++intento) {
    const std::string ruta = base + std::to_string(sortear()) + ".wav";
    // O_CLOEXEC keeps programs started later from inheriting the descriptor, which would hold the
    // lock after this one closes it.
    TDescriptor fd(open(ruta.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
    if (fd.Abierto()) {
      // Held from now until the recording is saved or discarded. Another program may be looking
      // at the new, empty file for an instant (its search for interrupted recordings): wait.
      int bloqueo;
      do {
        bloqueo = flock(fd.Fd(), LOCK_EX);
      } while (bloqueo != 0 && errno == EINTR);
      if (bloqueo != 0) {
        // Kept before unlink(), which may change errno.
        const int error = errno;
        unlink(ruta.c_str());
        throw ETemporalError("No se pudo bloquear el archivo temporal " + ruta + ": " +
                             Motivo(error));
      }
      return {ruta, std::move(fd)};
    }
    // Only a taken name is worth another draw; other errors, such as a missing folder or no
    // permission, end the search.
    if (errno != EEXIST) {
      throw ETemporalError("No se pudo crear el archivo temporal " + ruta + ": " + Motivo(errno));
    }
  }
  throw ETemporalError("No se encontró un nombre libre para el archivo temporal en " + directorio +
                       " tras " + std::to_string(kIntentosTemporal) + " intentos");
}

// Returns the files oldest first, each still locked, so no second search can claim them meanwhile.
// Names are not checked: a regular file of any name counts if it can be opened and locked.
std::vector<TArchivoBloqueado> BuscarHuerfanos(const std::string& directorio,
                                               std::vector<std::string>* noAbiertos) {
  struct THallado {
    TArchivoBloqueado Archivo;
    struct timespec Cambio;
  };
  std::vector<THallado> hallados;
  DIR* carpeta = opendir(directorio.c_str());
  if (carpeta == nullptr) {
    // A folder that does not exist just means there is nothing to find, so it is not reported.
    if (errno != ENOENT && noAbiertos != nullptr)
      noAbiertos->push_back(directorio + ": " + Motivo(errno));
    return {};
  }
  while (const dirent* entrada = readdir(carpeta)) {
    const std::string nombre = entrada->d_name;
    if (nombre == "." || nombre == "..") continue;
    const std::string ruta = directorio + "/" + nombre;
    // O_NONBLOCK: a planted FIFO must not hang the start.
    TDescriptor fd(open(ruta.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.Abierto()) {
      // A link or a folder is nothing of ours; anything else is worth saying.
      if (errno != ELOOP && errno != EISDIR && noAbiertos != nullptr)
        noAbiertos->push_back(ruta + ": " + Motivo(errno));
      continue;
    }
    struct stat datos {};
    if (fstat(fd.Fd(), &datos) != 0 || !S_ISREG(datos.st_mode)) continue;
    if (flock(fd.Fd(), LOCK_EX | LOCK_NB) != 0) continue;  // a recording going on
    hallados.push_back({{ruta, std::move(fd)}, datos.st_mtim});
  }
  closedir(carpeta);
  // Order is by last modification, seconds before nanoseconds, and the path settles ties so that
  // the result does not depend on the order readdir() gives.
  std::sort(hallados.begin(), hallados.end(), [](const THallado& a, const THallado& b) {
    if (a.Cambio.tv_sec != b.Cambio.tv_sec) return a.Cambio.tv_sec < b.Cambio.tv_sec;
    if (a.Cambio.tv_nsec != b.Cambio.tv_nsec) return a.Cambio.tv_nsec < b.Cambio.tv_nsec;
    return a.Archivo.Ruta < b.Archivo.Ruta;
  });
  std::vector<TArchivoBloqueado> huerfanos;
  for (THallado& hallado : hallados) huerfanos.push_back(std::move(hallado.Archivo));
  return huerfanos;
}
