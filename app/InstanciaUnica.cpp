// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/InstanciaUnica.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

const char kPeticionGlobo[] = "globo\n";
const char kRespuesta[] = "ok\n";
constexpr int kEsperaPeticion = 5000;  // ms that a connection may take to say what it wants
constexpr size_t kLargoClave = 40;

std::string Razon(int error) { return std::strerror(error); }

// Empty when `ruta` is a directory of this user that nobody else may enter; else why not.
std::string ProblemaDirectorio(const std::string& ruta) {
  struct stat datos {};
  if (lstat(ruta.c_str(), &datos) != 0) return ruta + ": " + Razon(errno);
  if (S_ISLNK(datos.st_mode)) return ruta + " es un enlace";
  if (!S_ISDIR(datos.st_mode)) return ruta + " no es un directorio";
  if (datos.st_uid != geteuid()) return ruta + " pertenece a otro usuario";
  if ((datos.st_mode & 077) != 0) return ruta + " está abierto a otros usuarios";
  return {};
}

bool DelMismoUsuario(qintptr descriptor) {
  struct ucred credenciales {};
  socklen_t largo = sizeof credenciales;
  return getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credenciales, &largo) == 0 &&
         credenciales.uid == geteuid();
}

QString Local(const std::string& texto) { return QString::fromLocal8Bit(texto.c_str()); }

sockaddr_un Direccion(const std::string& ruta) {
  sockaddr_un direccion{};
  direccion.sun_family = AF_UNIX;
  std::snprintf(direccion.sun_path, sizeof direccion.sun_path, "%s", ruta.c_str());
  return direccion;
}

// A connection from another start: it says what it wants in one line, and gets "ok" once that
// is done. One that says nothing for a while, or too much, is closed.
class TConexionEntrante : public QObject {
 public:
  TConexionEntrante(int descriptor, std::function<void()> alPedirGlobo, QObject* padre)
      : QObject(padre),
        FDescriptor(descriptor),
        FAviso(descriptor, QSocketNotifier::Read),
        FAlPedirGlobo(std::move(alPedirGlobo)) {
    connect(&FAviso, &QSocketNotifier::activated, this, &TConexionEntrante::Leer);
    FPlazo.setSingleShot(true);
    connect(&FPlazo, &QTimer::timeout, this, &TConexionEntrante::Cerrar);
    FPlazo.start(kEsperaPeticion);
  }
  ~TConexionEntrante() override { close(FDescriptor); }

 private:
  void Leer() {
    char bloque[64];
    const ssize_t leidos = read(FDescriptor, bloque, sizeof bloque);
    if (leidos < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (leidos <= 0) return Cerrar();
    FLeido.append(bloque, size_t(leidos));
    if (FLeido.find('\n') == std::string::npos) {
      if (FLeido.size() > sizeof bloque) Cerrar();
      return;
    }
    if (FLeido == kPeticionGlobo) {
      FAlPedirGlobo();
      [[maybe_unused]] ssize_t escritos =
          send(FDescriptor, kRespuesta, std::strlen(kRespuesta), MSG_NOSIGNAL);
    }
    Cerrar();
  }
  void Cerrar() {
    FAviso.setEnabled(false);
    FPlazo.stop();
    deleteLater();
  }

  int FDescriptor;
  QSocketNotifier FAviso;
  QTimer FPlazo;
  std::string FLeido;
  std::function<void()> FAlPedirGlobo;
};

}  // namespace

std::string DirectorioPrivado(std::string* aviso) {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && *xdg != '\0') {
    const std::string ruta = xdg;
    const std::string problema =
        ruta.front() == '/' ? ProblemaDirectorio(ruta) : ruta + " no es una ruta absoluta";
    if (problema.empty()) return ruta;
    if (aviso != nullptr) *aviso = "XDG_RUNTIME_DIR no sirve: " + problema;
  }
  const char* temporal = std::getenv("TMPDIR");
  const std::string base = temporal != nullptr && *temporal != '\0' ? temporal : "/tmp";
  const std::string ruta = base + "/tirsolet-" + std::to_string(geteuid());
  if (mkdir(ruta.c_str(), 0700) != 0 && errno != EEXIST) {
    throw EInstanciaError("no se puede crear " + ruta + ": " + Razon(errno));
  }
  const std::string problema = ProblemaDirectorio(ruta);
  if (!problema.empty()) throw EInstanciaError(problema);
  return ruta;
}

std::string ClaveDePantalla() {
  const char* pantalla = std::getenv("WAYLAND_DISPLAY");
  if (pantalla == nullptr || *pantalla == '\0') pantalla = std::getenv("DISPLAY");
  std::string clave = pantalla != nullptr ? pantalla : "";
  for (char& letra : clave) {
    const bool valida = (letra >= 'a' && letra <= 'z') || (letra >= 'A' && letra <= 'Z') ||
                        (letra >= '0' && letra <= '9') || letra == '.' || letra == '-' ||
                        letra == ':' || letra == '_';
    if (!valida) letra = '_';
  }
  if (clave.size() > kLargoClave) clave = std::to_string(std::hash<std::string>{}(clave));
  return clave;
}

TInstanciaUnica::TInstanciaUnica(const std::string& directorio, const std::string& clave,
                                 QObject* padre)
    : QObject(padre) {
  const std::string base = directorio + "/tirsolet" + (clave.empty() ? "" : "-" + clave);
  FSocket = base + ".socket";
  if (FSocket.size() >= sizeof(sockaddr_un{}.sun_path)) {
    FError = Local("la ruta del socket es demasiado larga: " + FSocket);
    return;
  }
  const std::string cerrojo = base + ".lock";
  FCerrojo = open(cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (FCerrojo < 0) {
    FError = Local(cerrojo + ": " + Razon(errno));
    return;
  }
  if (flock(FCerrojo, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(FCerrojo);
    FCerrojo = -1;
    if (error == EWOULDBLOCK) {
      FEstado = TEstado::Otra;
    } else {
      FError = Local(cerrojo + ": " + Razon(error));
    }
    return;
  }
  Escuchar();
}

TInstanciaUnica::TInstanciaUnica(const QString& error) : FError(error) {}

TInstanciaUnica::~TInstanciaUnica() {
  if (FServidor >= 0) {
    close(FServidor);
    unlink(FSocket.c_str());
  }
  if (FCerrojo >= 0) close(FCerrojo);
}

std::unique_ptr<TInstanciaUnica> TInstanciaUnica::DeLaSesion() {
  std::string directorio;
  std::string aviso;
  QString error;
  try {
    directorio = DirectorioPrivado(&aviso);
  } catch (const EInstanciaError& fallo) {
    error = Local(fallo.what());
  }
  if (!aviso.empty()) std::fprintf(stderr, "Tirsolet: %s\n", aviso.c_str());
  std::unique_ptr<TInstanciaUnica> instancia(
      error.isEmpty() ? new TInstanciaUnica(directorio, ClaveDePantalla())
                      : new TInstanciaUnica(error));
  if (instancia->Estado() == TEstado::SinGuardia) {
    std::fprintf(stderr,
                 "Tirsolet: no se puede comprobar si ya está en marcha (%s); se inicia de todos "
                 "modos\n",
                 instancia->Error().toLocal8Bit().constData());
  }
  return instancia;
}

void TInstanciaUnica::Escuchar() {
  // The lock is ours: a socket file there was left by an instance that is gone.
  if (unlink(FSocket.c_str()) != 0 && errno != ENOENT) {
    FError = Local(FSocket + ": " + Razon(errno));
    return;
  }
  FServidor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const sockaddr_un direccion = Direccion(FSocket);
  if (FServidor < 0 ||
      bind(FServidor, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) != 0 ||
      chmod(FSocket.c_str(), 0600) != 0 || listen(FServidor, 4) != 0) {
    FError = Local(FSocket + ": " + Razon(errno));
    if (FServidor >= 0) close(FServidor);
    FServidor = -1;
    return;
  }
  auto* aviso = new QSocketNotifier(FServidor, QSocketNotifier::Read, this);
  connect(aviso, &QSocketNotifier::activated, this, &TInstanciaUnica::AtenderConexion);
  FEstado = TEstado::Primera;
}

void TInstanciaUnica::AtenderConexion() {
  for (;;) {
    const int conexion = accept4(FServidor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conexion < 0) return;  // none left (or one that went away meanwhile)
    if (!DelMismoUsuario(conexion)) {
      close(conexion);
      continue;
    }
    new TConexionEntrante(
        conexion, [this] { emit globoPedido(); }, this);
  }
}

bool TInstanciaUnica::PedirGlobo(int espera) {
  using Reloj = std::chrono::steady_clock;
  const auto fin = Reloj::now() + std::chrono::milliseconds(espera);
  const auto restante = [&] {
    return int(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(fin - Reloj::now()).count()));
  };
  const sockaddr_un direccion = Direccion(FSocket);
  int conexion = -1;
  // The running instance takes the lock before it listens: it may be a moment away.
  for (;;) {
    conexion = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (conexion < 0) {
      FError = Local(Razon(errno));
      return false;
    }
    if (::connect(conexion, reinterpret_cast<const sockaddr*>(&direccion), sizeof direccion) == 0) {
      break;
    }
    const int error = errno;
    close(conexion);
    if (restante() == 0) {
      FError = Local(FSocket + ": " + Razon(error));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto fallo = [&](const std::string& razon) {
    FError = Local(razon);
    close(conexion);
    return false;
  };
  if (!DelMismoUsuario(conexion)) return fallo("el socket " + FSocket + " es de otro usuario");
  if (send(conexion, kPeticionGlobo, std::strlen(kPeticionGlobo), MSG_NOSIGNAL) < 0) {
    return fallo(Razon(errno));
  }
  std::string respuesta;
  while (respuesta.find('\n') == std::string::npos) {
    pollfd espera_lectura{conexion, POLLIN, 0};
    const int listos = poll(&espera_lectura, 1, restante());
    if (listos == 0) return fallo("no contestó");
    char bloque[16];
    const ssize_t leidos = listos > 0 ? read(conexion, bloque, sizeof bloque) : -1;
    if (leidos < 0 && errno == EINTR) continue;
    if (leidos < 0) return fallo(Razon(errno));
    if (leidos == 0) return fallo("cerró la conexión sin contestar");
    respuesta.append(bloque, size_t(leidos));
  }
  close(conexion);
  if (respuesta != kRespuesta) {
    FError = QStringLiteral("contestó algo inesperado");
    return false;
  }
  return true;
}

int TInstanciaUnica::CederALaPrimera() {
  if (PedirGlobo()) {
    std::fprintf(stderr, "Tirsolet ya está en marcha: su icono está en la bandeja del sistema\n");
    return 0;
  }
  std::fprintf(stderr, "Tirsolet ya está en marcha, pero no responde (%s)\n",
               FError.toLocal8Bit().constData());
  return 1;
}
