#include "app/InstanciaUnica.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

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
  if (FServidor != nullptr) {
    FServidor->close();  // removes the socket file
    delete FServidor;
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
  if (FCerrojo < 0) return;
  // The lock is ours: a socket file there was left by an instance that is gone.
  const QString ruta = QFile::decodeName(FSocket.c_str());
  QLocalServer::removeServer(ruta);
  FServidor = new QLocalServer(this);
  FServidor->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServidor->listen(ruta)) {
    FError = ruta + QStringLiteral(": ") + FServidor->errorString();
    delete FServidor;
    FServidor = nullptr;
    close(FCerrojo);
    FCerrojo = -1;
    return;
  }
  connect(FServidor, &QLocalServer::newConnection, this, &TInstanciaUnica::AtenderConexion);
  FEstado = TEstado::Primera;
}

void TInstanciaUnica::AtenderConexion() {
  while (QLocalSocket* conexion = FServidor->nextPendingConnection()) {
    connect(conexion, &QLocalSocket::disconnected, conexion, &QObject::deleteLater);
    if (!DelMismoUsuario(conexion->socketDescriptor())) {
      conexion->abort();
      conexion->deleteLater();
      continue;
    }
    QTimer::singleShot(kEsperaPeticion, conexion, [conexion] { conexion->abort(); });
    connect(conexion, &QLocalSocket::readyRead, this, [this, conexion] {
      if (!conexion->canReadLine()) return;
      if (conexion->readLine() == kPeticionGlobo) {
        conexion->write(kRespuesta);
        conexion->flush();
        emit globoPedido();
      }
      conexion->disconnectFromServer();
    });
  }
}

bool TInstanciaUnica::PedirGlobo(int espera) {
  QElapsedTimer reloj;
  reloj.start();
  const auto restante = [&] { return std::max<int>(1, espera - int(reloj.elapsed())); };
  QLocalSocket conexion;
  // The running instance takes the lock before it listens: it may be a moment away.
  for (;;) {
    conexion.connectToServer(QFile::decodeName(FSocket.c_str()));
    if (conexion.waitForConnected(restante())) break;
    if (reloj.elapsed() >= espera) {
      FError = conexion.errorString();
      return false;
    }
    QThread::msleep(50);
  }
  if (!DelMismoUsuario(conexion.socketDescriptor())) {
    FError =
        QStringLiteral("el socket %1 es de otro usuario").arg(QFile::decodeName(FSocket.c_str()));
    return false;
  }
  conexion.write(kPeticionGlobo);
  if (!conexion.waitForBytesWritten(restante())) {
    FError = conexion.errorString();
    return false;
  }
  while (!conexion.canReadLine()) {
    if (reloj.elapsed() >= espera || !conexion.waitForReadyRead(restante())) {
      FError = QStringLiteral("no contestó: ") + conexion.errorString();
      return false;
    }
  }
  if (conexion.readLine() != kRespuesta) {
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
