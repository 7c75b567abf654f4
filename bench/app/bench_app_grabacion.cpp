// SPDX-License-Identifier: GPL-3.0-or-later
// CPU time of the application recording 30 s at Stereo16bit48000Hz from a private PulseAudio
// server, beside arecord recording the same source in the same format.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Aplicacion.h"
#include "app/Uacercade.h"
#include "app/Uprincipal.h"
#include "app/Uprogreso.h"
#include "capture/WaveRecorders.h"

namespace {

// Both recordings get this length: arecord as its -d argument, the application as a timer in
// milliseconds. The tone's length is derived from it too.
constexpr int kSegundos = 30;

// User and system time together. The microseconds are added before the division, so their sum may
// pass a million: 0.7 s user and 0.6 s system give 1.3.
double Segundos(const rusage& uso) {
  return double(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
         double(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

// True only for exit status 0. A command ending in & returns at once, so its result says nothing
// about how that command fares.
bool Ejecutar(const std::string& orden) { return std::system(orden.c_str()) == 0; }

// Standard output of a shell command without its trailing newlines and spaces, so it can serve as
// an environment value. Empty when the pipe cannot be opened.
std::string Salida(const std::string& orden) {
  std::string texto;
  if (FILE* tubo = popen(orden.c_str(), "r")) {
    char bloque[256];
    while (fgets(bloque, sizeof bloque, tubo) != nullptr) texto += bloque;
    pclose(tubo);
  }
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == ' ')) texto.pop_back();
  return texto;
}

// arecord through the ALSA PulseAudio plugin; returns its CPU seconds, or -1.
double CpuArecord(const std::string& archivo) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string duracion = std::to_string(kSegundos);
    execlp("arecord", "arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-r", "48000", "-c", "2",
           "-d", duracion.c_str(), archivo.c_str(), static_cast<char*>(nullptr));
    // Reached only when execlp fails. The parent sees 127 as a failure, and _exit keeps the child
    // from flushing stdio buffers copied from the parent.
    _exit(127);
  }
  int estado = 0;
  rusage uso{};
  // wait4 reports the usage of this child alone; RUSAGE_CHILDREN would add the shells already run
  // for the rig.
  if (pid < 0 || wait4(pid, &estado, 0, &uso) != pid || !WIFEXITED(estado) ||
      WEXITSTATUS(estado) != 0) {
    return -1;
  }
  return Segundos(uso);
}

// The application's own recording, in this process; returns its CPU seconds, or -1.
double CpuTirsolet(int argc, char** argv, QString& posicion) {
  TAplicacion aplicacion(argc, argv);
  formPrincipal = new TformPrincipal();
  formProgreso = new TformProgreso();
  formAcercade = new TformAcercade();
  // Answers the save dialog without showing it, so the run needs no user.
  formPrincipal->EjecutarDialogoGuardar = [](QFileDialog&) { return int(QDialog::Rejected); };
  formPrincipal->MostrarMensaje = [](const QString& texto) {
    std::fprintf(stderr, "tirsolet: %s\n", texto.toUtf8().constData());
  };
  formPrincipal->Grabador->SetPCMFormat(Stereo16bit48000Hz);

  rusage antes{}, despues{};
  // Taken after the forms are built, so only the recording's own start, run and stop are counted.
  getrusage(RUSAGE_SELF, &antes);
  bool grabo = false;
  formPrincipal->ComenzarGrabacion();
  // The captured locals stay valid because exec() below does not return until this callback asks
  // it to.
  QTimer::singleShot(kSegundos * 1000, [&] {
    // Read before the stop: a recording that never started or ended early leaves this false, and
    // the function returns -1.
    grabo = formPrincipal->Grabador->Active();
    posicion = formProgreso->lbPosicion->text();
    // The recording's cost ends with its stop; the save dialog is the user's time.
    if (grabo) formPrincipal->Grabador->StopRecording();
    getrusage(RUSAGE_SELF, &despues);
    QCoreApplication::exit(0);
  });
  TAplicacion::exec();
  // The path comes from the main form, so this must precede its deletion.
  std::remove(formPrincipal->ArchivoTemporal().c_str());

  delete formAcercade;
  delete formProgreso;
  delete formPrincipal;
  return grabo ? Segundos(despues) - Segundos(antes) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string rig = PULSE_RIG;
  const std::string dir = std::string(BENCH_DIR) + "/pulse-grabacion";
  if (access(rig.c_str(), X_OK) != 0 || !Ejecutar(rig + " start " + dir + " >/dev/null")) {
    std::printf("bench_app_grabacion: skipped: no private PulseAudio server (%s)\n", rig.c_str());
    return 0;
  }
  // Set before either recorder runs: arecord inherits it through fork, the application reads it in
  // this process.
  setenv("PULSE_SERVER", Salida(rig + " server " + dir).c_str(), 1);
  // The final 0 keeps a platform already chosen in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  unsetenv("TIRSOLET_AUDIO_DRIVER");
  // A tone long enough for both recordings.
  Ejecutar(rig + " tone " + dir + " 440 " + std::to_string(2 * kSegundos + 15) +
           " >/dev/null 2>&1 &");
  // Lets the background player start. The tone lasts 2 * 30 + 15 = 75 s, which leaves 15 s beyond
  // the two recordings.
  sleep(1);

  const double arecord = CpuArecord(dir + "/arecord.wav");
  QString posicion;
  const double tirsolet = CpuTirsolet(argc, argv, posicion);
  Ejecutar(rig + " stop " + dir);

  if (tirsolet < 0) {
    std::printf("bench_app_grabacion: skipped: the application could not record from PulseAudio\n");
    return 0;
  }
  std::printf("CPU while recording %d s at Stereo16bit48000Hz: tirsolet %.3f s (%s)", kSegundos,
              tirsolet, posicion.toUtf8().constData());
  if (arecord < 0) {
    std::printf(", arecord could not record\n");
  } else {
    std::printf(", arecord %.3f s, ratio %.2f (goal <= 1.0)\n", arecord,
                arecord > 0 ? tirsolet / arecord : 0.0);
  }
  return 0;
}
