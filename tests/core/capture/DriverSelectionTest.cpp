// SPDX-License-Identifier: GPL-3.0-or-later
// The choice of the wave-in driver by TIRSOLET_AUDIO_DRIVER, the driver of a device without one,
// the loading of a backend module and the one table of result texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "Environment.h"
#include "capture/WaveIn.h"
#include "capture/driver/DriverModule.h"
#include "capture/driver/DriverSelection.h"
#include "capture/driver/ResultTexts.h"
#include "capture/driver/SimulatedDriver.h"
#include "platform/SharedModule.h"

namespace {

std::string TextOf(TWaveInDriver& driver, MMRESULT code) {
  char text[256] = "unchanged";
  if (driver.waveInGetErrorText(code, text, sizeof text) != MMSYSERR_NOERROR) return "<refused>";
  return text;
}

MMRESULT OpenAny(TWaveInDriver& driver) {
  WAVEFORMATEX format{};
  FillPCMFormat(format, Mono16bit8000Hz);
  return driver.waveInOpen(nullptr, WAVE_MAPPER, &format, nullptr, 0, WAVE_FORMAT_QUERY);
}

enum class TKind { Simulated, None, Pulse, Winmm, Refused };

// What this system and build offer: the default backend, the accepted names as the refusal lists
// them, and the names of the backends left out here, which are refused like any unknown name.
#if defined(_WIN32)
constexpr const char* kDefault = "winmm";
constexpr TKind kDefaultKind = TKind::Winmm;
constexpr const char* kAcceptedNames = "winmm, simulated, none";
constexpr const char* kAbsentBackends[] = {"pulse"};
#elif defined(TIRSOLET_WITH_PULSEAUDIO)
constexpr const char* kDefault = "pulse";
constexpr TKind kDefaultKind = TKind::Pulse;
constexpr const char* kAcceptedNames = "pulse, simulated, none";
constexpr const char* kAbsentBackends[] = {"winmm"};
#else
constexpr const char* kDefault = "none";
constexpr TKind kDefaultKind = TKind::None;
constexpr const char* kAcceptedNames = "simulated, none";
constexpr const char* kAbsentBackends[] = {"pulse", "winmm"};
#endif

struct TChoiceCase {
  const char* Name;  // nullptr: the variable unset
  TKind Kind;
};

void PrintTo(const TChoiceCase& c, std::ostream* out) {
  static const char* const kKinds[] = {"simulated", "none", "pulse", "winmm", "refused"};
  // The name in single quotes, its bytes beyond ASCII as %XX, so that a test's name stays plain.
  if (c.Name == nullptr) {
    *out << "unset";
  } else {
    *out << '\'';
    for (const char* p = c.Name; *p != '\0'; ++p) {
      const auto byte = static_cast<unsigned char>(*p);
      if (byte >= 0x20 && byte < 0x7F) {
        *out << *p;
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        *out << '%' << kHex[byte >> 4] << kHex[byte & 0xF];
      }
    }
    *out << '\'';
  }
  *out << " gives " << kKinds[static_cast<int>(c.Kind)];
}

std::vector<TChoiceCase> ChoiceCases() {
  std::vector<TChoiceCase> cases = {
      {"simulated", TKind::Simulated},  {"none", TKind::None},
      {nullptr, kDefaultKind},          {"", kDefaultKind},
      {kDefault, kDefaultKind},         {"alsa", TKind::Refused},
      {"Simulated", TKind::Refused},    {"simulated ", TKind::Refused},
      {"m\xC3\xBAsica", TKind::Refused}};
  for (const char* absent : kAbsentBackends) cases.push_back({absent, TKind::Refused});
  return cases;
}

class DriverChoiceTest : public testing::TestWithParam<TChoiceCase> {};

TEST_P(DriverChoiceTest, GivesTheNamedBackendOrRefusesTheName) {
  const TChoiceCase& c = GetParam();
  TWaveInDriverChoice choice = ChooseWaveInDriver(c.Name);
  ASSERT_TRUE(choice.Driver);
  TWaveInDriver& driver = *choice.Driver;
  const bool simulated = dynamic_cast<TSimulatedWaveInDriver*>(&driver) != nullptr;
  EXPECT_EQ(simulated, c.Kind == TKind::Simulated);
  switch (c.Kind) {
    case TKind::Simulated:
      EXPECT_EQ(choice.Complaint, "");
      EXPECT_EQ(OpenAny(driver), MMSYSERR_NOERROR);
      break;
    case TKind::None:
      EXPECT_EQ(choice.Complaint, "");
      EXPECT_EQ(driver.waveInGetNumDevs(), 0u);
      EXPECT_EQ(OpenAny(driver), MMSYSERR_NODRIVER);
      EXPECT_EQ(TextOf(driver, MMSYSERR_NODRIVER), GenericResultText(MMSYSERR_NODRIVER));
      break;
    case TKind::Pulse:
      // The module is loaded from the build tree at this first call: its own text for "no
      // driver" shows that its driver answers, and a query needs no server.
      EXPECT_EQ(choice.Complaint, "");
      EXPECT_EQ(TextOf(driver, MMSYSERR_NODRIVER), "No audio server is running.");
      EXPECT_EQ(OpenAny(driver), MMSYSERR_NOERROR);
      break;
    case TKind::Winmm:
      // Linked into the core: the system's wave-in, which answers with the generic texts.
      EXPECT_EQ(choice.Complaint, "");
      EXPECT_EQ(TextOf(driver, MMSYSERR_NODRIVER), GenericResultText(MMSYSERR_NODRIVER));
      EXPECT_EQ(OpenAny(driver) == MMSYSERR_NOERROR, driver.waveInGetNumDevs() > 0);
      break;
    case TKind::Refused:
      // Nothing is recorded from another backend in its place: every call answers "no driver",
      // with the refusal as its text.
      EXPECT_NE(choice.Complaint.find('"' + std::string(c.Name) + '"'), std::string::npos)
          << choice.Complaint;
      EXPECT_NE(choice.Complaint.find(WaveInDriverNames()), std::string::npos) << choice.Complaint;
      EXPECT_EQ(driver.waveInGetNumDevs(), 0u);
      EXPECT_EQ(OpenAny(driver), MMSYSERR_NODRIVER);
      EXPECT_EQ(TextOf(driver, MMSYSERR_NODRIVER), choice.Complaint);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DriverChoiceTest, testing::ValuesIn(ChoiceCases()));

TEST(DriverChoice, ListsTheAcceptedNamesDefaultFirst) {
  EXPECT_EQ(WaveInDriverNames(), kAcceptedNames);
}

// The whole path in a program of its own (the choice is made once per process): the refusal on
// standard error, and a device that reports "no driver" with the refusal as its text.
TEST(DriverChoiceDeathTest, AnUnknownNameIsRefusedAloudAndRecordsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const EnvOverride driver("TIRSOLET_AUDIO_DRIVER", "alsa");
        TWaveAudioIn device;
        bool reported = false;
        device.OnError = [&](TObject*) { reported = true; };
        device.SetActive(true);
        const bool named = device.LastErrorText().find("\"alsa\"") != std::string::npos;
        std::exit(reported && !device.Active() && device.LastError() == MMSYSERR_NODRIVER && named
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0),
      "Tirsolet: Unknown audio driver \"alsa\" in TIRSOLET_AUDIO_DRIVER; the accepted ones are: " +
          WaveInDriverNames());
}

// A library of the system that every program can load.
#ifdef _WIN32
constexpr const char* kSystemLibrary = "kernel32.dll";
#else
constexpr const char* kSystemLibrary = "libm.so.6";
#endif

TEST(DriverModule, AModuleThatCannotBeLoadedLeavesNoDriverWithTheReason) {
  struct TCase {
    std::vector<std::string> Paths;
    std::string Reason;
  };
  const TCase cases[] = {
      {{"/nonexistent/backend.so"}, "/nonexistent/backend.so"},
      {{}, "no place to look for it"},
      // A library that loads but has no driver entry.
      {{kSystemLibrary},
       std::string(kSystemLibrary) + ": it is not a driver module of this program"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    testing::internal::CaptureStderr();
    auto driver = CreateModuleWaveInDriver("Test", c.Paths);
    const std::string before = testing::internal::GetCapturedStderr();
    EXPECT_EQ(before, "") << "nothing is loaded before the first call";
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenAny(*driver), MMSYSERR_NODRIVER);
    EXPECT_EQ(driver->waveInGetNumDevs(), 0u);
    const std::string text = TextOf(*driver, MMSYSERR_NODRIVER);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.rfind("The Test driver could not be loaded: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
    EXPECT_EQ(said, "Tirsolet: " + text + "\n") << "said once, at the first call";
    // The other codes keep their generic texts.
    EXPECT_EQ(TextOf(*driver, WAVERR_BADFORMAT), GenericResultText(WAVERR_BADFORMAT));
  }
}

TEST(DriverModule, LooksBesideTheProgramThenInTheBuildTreeOnlyFromInsideIt) {
  const std::string exe = tirsolet::platform::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  const std::string dir = exe.substr(0, exe.rfind('/') + 1);
  const std::string tree = exe.substr(0, exe.rfind('/'));  // the program lies inside it
  EXPECT_EQ(WaveInDriverModulePaths("m.so", "../lib/x/tirsolet", tree, "/build/lib"),
            (std::vector<std::string>{dir + "../lib/x/tirsolet/m.so", "/build/lib/m.so"}));
  EXPECT_EQ(WaveInDriverModulePaths("m.so", "../lib/x/tirsolet", tree + "-other", "/build/lib"),
            (std::vector<std::string>{dir + "../lib/x/tirsolet/m.so"}));
}

TEST(ResultTexts, NamesAreCutAtACharacterBoundary) {
  char field[8];
  CopyCutToFit("Micrófono", field, sizeof field);  // "ó" takes two bytes
  EXPECT_STREQ(field, "Micróf");
  CopyCutToFit("Micró", field, 6);  // the cut would split "ó": it is left out whole
  EXPECT_STREQ(field, "Micr");
}

TEST(ResultTexts, OneTableCutToFitAndBackendTextsOnTop) {
  char text[16];
  ASSERT_EQ(CopyResultText(WAVERR_BADFORMAT, nullptr, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_EQ(std::string(text), std::string(GenericResultText(WAVERR_BADFORMAT)).substr(0, 15));
  ASSERT_EQ(CopyResultText(MMSYSERR_NODRIVER, "Sin servidor de audio", text, 6), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "Sin s");
  // A cut inside a two-byte character leaves the whole character out.
  ASSERT_EQ(CopyResultText(MMSYSERR_NODRIVER, "Micrófono", text, 6), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "Micr");
  EXPECT_EQ(CopyResultText(0x999, nullptr, text, sizeof text), MMSYSERR_INVALPARAM);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(CopyResultText(WAVERR_BADFORMAT, nullptr, nullptr, 10), MMSYSERR_INVALPARAM);
  EXPECT_EQ(CopyResultText(WAVERR_BADFORMAT, nullptr, text, 0), MMSYSERR_INVALPARAM);
  // Every code of the driver layer has a text of its own.
  for (MMRESULT code : {MMSYSERR_NOERROR, MMSYSERR_ERROR, MMSYSERR_BADDEVICEID, MMSYSERR_NOTENABLED,
                        MMSYSERR_ALLOCATED, MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER, MMSYSERR_NOMEM,
                        MMSYSERR_NOTSUPPORTED, MMSYSERR_INVALFLAG, MMSYSERR_INVALPARAM,
                        WAVERR_BADFORMAT, WAVERR_STILLPLAYING, WAVERR_UNPREPARED, WAVERR_DATALOST,
                        WAVERR_DEVICELOST, WAVERR_CLOSETIMEOUT}) {
    ASSERT_NE(GenericResultText(code), nullptr) << code;
  }
}

}  // namespace
