// SPDX-License-Identifier: GPL-3.0-or-later
// Small tools of the application tests: a private directory and waiting with a time limit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

// A directory of its own under `base`, removed with everything in it.
class TDirectorioPrueba {
 public:
  explicit TDirectorioPrueba(const std::string& base = "/tmp") {
    std::string plantilla = base + "/tirsolet-prueba-XXXXXX";
    if (mkdtemp(plantilla.data()) != nullptr) FRuta = plantilla;
  }
  ~TDirectorioPrueba() {
    if (!FRuta.empty()) std::system(("rm -rf '" + FRuta + "'").c_str());
  }
  TDirectorioPrueba(const TDirectorioPrueba&) = delete;
  TDirectorioPrueba& operator=(const TDirectorioPrueba&) = delete;

  bool Creado() const { return !FRuta.empty(); }
  const std::string& Ruta() const { return FRuta; }
  std::string operator/(const std::string& nombre) const { return FRuta + "/" + nombre; }

 private:
  std::string FRuta;
};

// Runs the event loop until `condicion` holds or `limite` passes; returns the condition.
inline bool EsperarHasta(const std::function<bool()>& condicion,
                         std::chrono::milliseconds limite = std::chrono::seconds(10)) {
  QElapsedTimer reloj;
  reloj.start();
  while (!condicion()) {
    if (reloj.elapsed() > limite.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

inline bool Existe(const std::string& ruta) {
  struct stat datos {};
  return lstat(ruta.c_str(), &datos) == 0;
}

inline std::string LeerArchivo(const std::string& ruta) {
  std::ifstream entrada(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
}

inline void EscribirArchivo(const std::string& ruta, const std::string& contenido) {
  std::ofstream(ruta, std::ios::binary) << contenido;
}
