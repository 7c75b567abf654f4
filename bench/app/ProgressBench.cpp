// SPDX-License-Identifier: GPL-3.0-or-later
// What one level event of a recording costs the progress window, on a real X server: the window
// is shown, and a timer brings level events at a steady pace through the call the main window
// makes for the recorder's OnLevel (the recorded time grows by --step ms at each). The figure is
// the main thread's CPU per event, painting and handing the picture to the X server included,
// less the CPU of an empty tick of the same timer. Three cases, interleaved in every round:
//
//   tick    the timer alone: what any event costs the event loop (subtracted from the others)
//   text    a steady tone: the time changes at every event, the level stays in one segment
//   level   speech: the time and the lit segments change at every event
//
//   bench_progress [--events N] [--interval MS] [--step MS] [--rounds R]
//   bench_progress --screenshots DIR
//
// Each figure is the median over the rounds with the minimum and maximum. Under callgrind
// (valgrind --tool=callgrind --separate-threads=yes), each case of each round is dumped on its
// own, named after the case, so that its instructions can be read from the dump.
//
// --screenshots takes pictures of the window as the X server shows it, in a row of states a
// recording goes through (PNG files in DIR, numbered in that order), and measures nothing.
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/Aplicacion.h"
#include "app/MedidorNivel.h"
#include "app/Uprogreso.h"
#include "app/VentanaComun.h"
#include "wave/RegionalSettings.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TIRSOLET_CALLGRIND 1
#else
#define TIRSOLET_CALLGRIND 0
#endif

namespace {

struct TOptions {
  int Events = 200;
  int Interval = 20;
  int Step = 500;
  int Rounds = 5;
  QString Screenshots;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "bench_progress: %s\n"
               "usage: bench_progress [--events N] [--interval MS] [--step MS] [--rounds R]\n"
               "       bench_progress --screenshots DIR\n",
               why);
  std::exit(2);
}

TOptions ReadOptions(const QStringList& arguments) {
  TOptions options;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& name = arguments[i];
    if (i + 1 >= arguments.size()) Usage("an option without its value");
    const QString value = arguments[++i];
    if (name == QLatin1String("--screenshots")) {
      options.Screenshots = value;
      continue;
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0) Usage("a value that is not a number");
    if (name == QLatin1String("--events")) {
      options.Events = number;
    } else if (name == QLatin1String("--interval")) {
      options.Interval = number;
    } else if (name == QLatin1String("--step")) {
      options.Step = number;
    } else if (name == QLatin1String("--rounds")) {
      options.Rounds = number;
    } else {
      Usage("an unknown option");
    }
  }
  if (options.Events < 1 || options.Rounds < 1) Usage("--events and --rounds must be positive");
  return options;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until nothing is left to do: posted events (the repaints among them) sent,
// and the X server's answers read.
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

bool ShowAndWait(TformProgreso& window) {
  MostrarVentana(&window);
  QElapsedTimer waited;
  waited.start();
  while (!(window.windowHandle() != nullptr && window.windowHandle()->isExposed())) {
    if (waited.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  Settle();
  return true;
}

struct TCase {
  const char* Name;
  // The event of number i (from 0), or nothing for the empty tick.
  std::function<void(TformProgreso&, int)> Event;
};

// Levels one segment or more apart at every step, as speech gives them.
constexpr int kSpeech[] = {35, 60, 45, 70, 30, 55, 80, 40};

std::vector<TCase> Cases(int step) {
  return {
      {"tick", nullptr},
      {"text", [step](TformProgreso& w, int i) { w.MostrarNivel(52, uint32_t(i + 1) * step); }},
      {"level",
       [step](TformProgreso& w, int i) {
         w.MostrarNivel(kSpeech[i % std::size(kSpeech)], uint32_t(i + 1) * step);
       }},
  };
}

// CPU seconds of the main thread over `events` events of the case, `interval` ms apart; under
// callgrind, a counted run is dumped under the case's name.
double Run(TformProgreso& window, const TCase& c, const TOptions& options, bool counted = true) {
  // Every case starts from the same state: a recording just opened, with a steady level.
  window.MostrarNivel(52, 0);
  Settle();
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(options.Interval);
  int number = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // One more tick than events, for every case alike: the last event's repaint has gone out
    // before it.
    if (number == options.Events) {
      timer.stop();
      loop.quit();
      return;
    }
    if (c.Event) c.Event(window, number);
    ++number;
  });
#if TIRSOLET_CALLGRIND
  if (counted) CALLGRIND_ZERO_STATS;
#endif
  const double before = ThreadCpuSeconds();
  timer.start();
  loop.exec();
  const double after = ThreadCpuSeconds();
#if TIRSOLET_CALLGRIND
  if (counted) CALLGRIND_DUMP_STATS_AT(c.Name);
#endif
  return after - before;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Measure(TformProgreso& window, const TOptions& options) {
  const std::vector<TCase> cases = Cases(options.Step);
  // Once before counting: whatever is made at the first events (glyphs, pictures) is made.
  TOptions warmUp = options;
  warmUp.Events = 10;
  for (const TCase& c : cases) Run(window, c, warmUp, false);
  std::map<std::string, std::vector<double>> perEvent;
  for (int round = 1; round <= options.Rounds; ++round) {
    std::string line;
    double tick = 0;
    for (const TCase& c : cases) {
      const double cpu = Run(window, c, options) / options.Events;
      if (c.Event == nullptr) {
        tick = cpu;
      } else {
        perEvent[c.Name].push_back(cpu - tick);
      }
      perEvent[std::string(c.Name) + " (raw)"].push_back(cpu);
      char part[64];
      std::snprintf(part, sizeof part, "%s %.3f ms", c.Name, cpu * 1000);
      line += (line.empty() ? "" : ", ") + std::string(part);
    }
    std::printf("  round %d (per event, before subtracting the tick): %s\n", round, line.c_str());
  }
  std::printf(
      "progress window, main-thread CPU per level event, less an empty tick (%d events %d ms "
      "apart, %d ms of recording each; median (min-max) of %d rounds; platform %s):\n",
      options.Events, options.Interval, options.Step, options.Rounds,
      qPrintable(QGuiApplication::platformName()));
  const auto print = [&](const char* name, const char* what) {
    const std::vector<double>& v = perEvent[name];
    std::printf("  %-6s %-46s %.3f ms (%.3f-%.3f)\n", name, what, Median(v) * 1000,
                *std::min_element(v.begin(), v.end()) * 1000,
                *std::max_element(v.begin(), v.end()) * 1000);
  };
  print("text", "time text changes, level in the same segment");
  print("level", "time text and lit segments change");
  const std::vector<double>& tick = perEvent["tick (raw)"];
  std::printf("  (the empty tick itself: %.3f ms; goal per event: <= 0.15 ms)\n",
              Median(tick) * 1000);
  std::fflush(stdout);
  return 0;
}

// The states of a recording, one picture each.
int Screenshots(TformProgreso& window, const QString& folder) {
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "bench_progress: cannot create %s\n", qPrintable(folder));
    return 1;
  }
  const std::vector<std::pair<const char*, std::function<void()>>> states = {
      {"opened", [] {}},
      {"8250ms-level50", [&] { window.MostrarNivel(50, 8250); }},
      {"9990ms-level52", [&] { window.MostrarNivel(52, 9990); }},
      {"10000ms-level53", [&] { window.MostrarNivel(53, 10000); }},
      {"75430ms-level100-paused",
       [&] {
         window.MostrarNivel(100, 75430);
         window.btnPausar->click();
       }},
      {"3723456ms-level7", [&] { window.MostrarNivel(7, 3723456); }},
      {"longest-level100", [&] { window.MostrarNivel(100, 4294967295u); }},
      {"stopped",
       [&] {
         window.btnContinuar->click();
         window.MostrarNivel(0, 0);
       }},
      {"comma-61234ms-level33",
       [&] {
         SetRegionalSeparators(",", ":");
         window.MostrarNivel(33, 61234);
         SetRegionalSeparators(".", ":");
       }},
      {"hidden-then-shown-59990ms-level80",
       [&] {
         window.hide();
         Settle();
         window.MostrarNivel(80, 59990);
         ShowAndWait(window);
       }},
  };
  int number = 0;
  for (const auto& [name, step] : states) {
    step();
    Settle();
    const QRect place = window.geometry();
    const QImage picture = window.screen()
                               ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                               .toImage();
    const QString path = QDir(folder).filePath(
        QStringLiteral("%1-%2.png").arg(++number, 2, 10, QChar('0')).arg(name));
    if (!picture.save(path)) {
      std::fprintf(stderr, "bench_progress: cannot write %s\n", qPrintable(path));
      return 1;
    }
    // The position label, by its place in the group box.
    const QWidget* label = window.grupoProgreso->childAt(17, 21);
    std::printf("%s: \"%s\", level %d\n", qPrintable(path),
                qPrintable(label ? label->property("text").toString() : QString()),
                window.simNivel->Value());
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  TAplicacion application(argc, argv);
  const TOptions options = ReadOptions(TAplicacion::arguments());
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fprintf(stderr,
                 "bench_progress: needs an X server (the xcb platform), not \"%s\": run it with "
                 "DISPLAY set, e.g. through scripts/bench.sh progress\n",
                 qPrintable(QGuiApplication::platformName()));
    return 1;
  }
  TformProgreso window;
  if (!ShowAndWait(window)) {
    std::fprintf(stderr, "bench_progress: the window was not shown within 10 s\n");
    return 1;
  }
  if (!options.Screenshots.isEmpty()) return Screenshots(window, options.Screenshots);
  return Measure(window, options);
}
