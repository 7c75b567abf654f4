// SPDX-License-Identifier: GPL-3.0-or-later
// Idle cost of the tray application beside a minimal Qt tray-icon program, both docked in a real
// tray (Xvfb and trayer): resident memory, and wake-ups (context switches of all threads) over
// a quiet interval.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Sum of a "Key:  value" line over /proc/PID/status, or over every thread's status.
long LeerEstado(const std::string& archivo, const std::string& clave) {
  // The key must open the line, so voluntary_ctxt_switches does not match the
  // nonvoluntary_ctxt_switches line. strtol skips the blanks after the colon and stops at a unit
  // such as kB. A missing file or key gives -1.
  std::ifstream entrada(archivo);
  std::string linea;
  while (std::getline(entrada, linea)) {
    if (linea.rfind(clave + ":", 0) == 0)
      return std::strtol(linea.c_str() + clave.size() + 1, nullptr, 10);
  }
  return -1;
}

// Adds both kinds of switch over every thread listed under task, since the process's own status
// file counts its main thread only.
long CambiosDeContexto(pid_t pid) {
  long total = 0;
  const std::string tareas = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tareas.c_str());
  if (dir == nullptr) return -1;
  while (dirent* entrada = readdir(dir)) {
    // Skips the . and .. entries; the others are thread ids.
    if (entrada->d_name[0] == '.') continue;
    const std::string estado = tareas + "/" + entrada->d_name + "/status";
    total += LeerEstado(estado, "voluntary_ctxt_switches") +
             LeerEstado(estado, "nonvoluntary_ctxt_switches");
  }
  closedir(dir);
  return total;
}

pid_t Lanzar(const std::string& programa, const char* argumento) {
  const pid_t pid = fork();
  if (pid == 0) {
    // A null argumento ends the list early, so the program then gets no arguments beyond its name.
    execl(programa.c_str(), programa.c_str(), argumento, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

struct TMedida {
  long RssKb;
  // Context switches during the quiet interval only, not since the program started.
  long Despertares;
};

TMedida Medir(const std::string& programa, int segundosQuietos, const char* argumento = nullptr) {
  const pid_t pid = Lanzar(programa, argumento);
  // Docked, balloon shown and gone (6 s), then quiet.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  // The counters run from each thread's start, so two readings are subtracted: 500 and then 503
  // give 3.
  const long antes = CambiosDeContexto(pid);
  std::this_thread::sleep_for(std::chrono::seconds(segundosQuietos));
  const long despues = CambiosDeContexto(pid);
  // Must be read before the signal, while the process still has its memory.
  const long rss = LeerEstado("/proc/" + std::to_string(pid) + "/status", "VmRSS");
  kill(pid, SIGTERM);
  // Reaps the program, so it is gone before the next one is measured.
  waitpid(pid, nullptr, 0);
  return {rss, despues - antes};
}

}  // namespace

int main() {
  const std::string estado = std::string(BENCH_DIR) + "/rig-reposo";
  const std::string rig = std::string(RIG_SCRIPT);
  if (std::system((rig + " start " + estado + " >/dev/null").c_str()) != 0) {
    std::printf("bench_app_reposo: skipped: no X server with a tray (Xvfb, trayer)\n");
    return 0;
  }
  // The rig leaves the display in the first line of this file.
  std::ifstream env(estado + "/env");
  std::string linea;
  std::getline(env, linea);
  // Keeps what follows the equals sign: DISPLAY=:99 gives :99. Without one, find gives npos,
  // adding 1 wraps to 0 and the whole line is used.
  setenv("DISPLAY", linea.substr(linea.find('=') + 1).c_str(), 1);
  // An inherited value such as offscreen would keep the programs off the X server and its tray.
  unsetenv("QT_QPA_PLATFORM");
  // The program as it runs on a desktop: with its PulseAudio backend and a server to talk to.
  const std::string pulse = std::string(PULSE_RIG);
  const std::string dirPulse = std::string(BENCH_DIR) + "/pulse-reposo";
  // Remembered because it decides the backend here, and later whether there is a server to stop.
  const bool conPulse = access(pulse.c_str(), X_OK) == 0 &&
                        std::system((pulse + " start " + dirPulse + " >/dev/null").c_str()) == 0;
  if (conPulse) {
    setenv("PULSE_SERVER", ("unix:" + dirPulse + "/pulse/native").c_str(), 1);
    unsetenv("TIRSOLET_AUDIO_DRIVER");
  } else {
    setenv("TIRSOLET_AUDIO_DRIVER", "simulated", 1);
  }

  constexpr int kQuietos = 10;
  // The programs run one after another, each for 8 s of settling and 10 s of quiet, so the three
  // take about 54 s.
  const TMedida minima = Medir(MINIMA, kQuietos);
  // The same minimal program with a balloon, which gives a second baseline for memory.
  const TMedida conGlobo = Medir(MINIMA, kQuietos, "--globo");
  const TMedida tirsolet = Medir(TIRSOLET, kQuietos);
  // Both rigs serve all three runs, so they stop only after the last.
  std::system((rig + " stop " + estado).c_str());
  if (conPulse) std::system((pulse + " stop " + dirPulse).c_str());
  std::printf("audio backend: %s\n", conPulse ? "PulseAudio (private server)" : "simulated");

  // A ratio of 0.00 means the baseline could not be read; 60000 KiB against 50000 KiB would give
  // 1.20, just at the goal.
  std::printf(
      "idle resident memory: tirsolet %ld KiB, minimal tray program %ld KiB, ratio %.2f "
      "(goal <= 1.2)\n",
      tirsolet.RssKb, minima.RssKb,
      minima.RssKb > 0 ? double(tirsolet.RssKb) / double(minima.RssKb) : 0.0);
  std::printf("  beside the minimal program that also shows a balloon: %ld KiB, ratio %.2f\n",
              conGlobo.RssKb,
              conGlobo.RssKb > 0 ? double(tirsolet.RssKb) / double(conGlobo.RssKb) : 0.0);
  std::printf(
      "context switches of all threads in %d idle seconds: tirsolet %ld, minimal %ld "
      "(goal: none)\n",
      kQuietos, tirsolet.Despertares, minima.Despertares);
  return 0;
}
