// SPDX-License-Identifier: GPL-3.0-or-later
// The test kit itself: where temporary folders go and that they go entirely, programs run
// without a shell, bounded waits, and the test WAV reader's verdicts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Environment.h"
#include "Files.h"
#include "RunProgram.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "WaveImage.h"

namespace {

// Checks the kit's helpers against the real system: a folder with locked contents, child
// processes, a pipe whose end shows that no writer is left, a second thread, and WAV bytes built
// in memory by Image. In this first test the inner block sets the order: the folder goes first,
// then the TMPDIR override, and only then is the path checked.
TEST(TempFolder, IsMadeUnderTmpdirAndRemovedWithReadOnlyContents) {
  TempFolder base;
  std::string made;
  {
    EnvOverride tmpdir("TMPDIR", base.Path());
    TempFolder folder;
    made = folder.Path();
    EXPECT_EQ(made.rfind(base.Path() + "/", 0), 0u) << made;
    ASSERT_EQ(::mkdir((folder / "locked").c_str(), 0700), 0);
    WriteWholeFile(folder / "locked/file", "x");
    // Without the write right, a user other than root cannot delete the file inside until the
    // destructor has given the right back.
    ASSERT_EQ(::chmod((folder / "locked").c_str(), 0500), 0);
  }
  EXPECT_FALSE(Exists(made));
}

TEST(TempFolder, RefusesABaseThatDoesNotExist) {
  TempFolder base;
  EXPECT_THROW(TempFolder(base / "missing"), std::runtime_error);
}

TEST(RunProgram, PassesArgumentsVerbatimAndReportsOutputAndStatus) {
  // printf reuses its format for each argument, so a bar ends each one and a split or expanded
  // argument would show.
  const ProgramResult printed = RunProgram({"printf", "%s|", "a b", "'c'", "$HOME", "*"});
  EXPECT_EQ(printed.ExitCode, 0);
  EXPECT_EQ(printed.Output, "a b|'c'|$HOME|*|");

  const ProgramResult failed = RunProgram({"ls", "/no/such/path"});
  // GNU ls exits with 2 when it cannot reach an operand of its command line.
  EXPECT_EQ(failed.ExitCode, 2);
  EXPECT_NE(failed.Output.find("/no/such/path"), std::string::npos) << "stderr is kept";

  const ProgramResult missing = RunProgram({"/no/such/program"});
  EXPECT_EQ(missing.ExitCode, -1);
  EXPECT_NE(missing.Output.find("/no/such/program"), std::string::npos) << missing.Output;
}

// A background program's output arrives, its exit code is given, and Stop ends its whole
// group: a child left alive would hold the pipe open, so that it never reached its end.
TEST(BackgroundProgram, GivesOutputAndExitCodeAndStopsItsWholeGroup) {
  int fds[2];
  // Close-on-exec keeps both ends out of the children, apart from the copy that becomes their
  // standard output.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  BackgroundProgram printer;
  ASSERT_TRUE(printer.Start({"printf", "%s", "a b"}, {.OutputFd = fds[1]})) << printer.Error();
  EXPECT_EQ(printer.Wait(), 0);
  char text[8] = {};
  // The write end is still open here, so the test reads once instead of up to the end of the pipe.
  EXPECT_EQ(::read(fds[0], text, sizeof text), 3);
  EXPECT_STREQ(text, "a b");

  BackgroundProgram failing;
  ASSERT_TRUE(failing.Start({"ls", "/no/such/path"})) << failing.Error();
  EXPECT_EQ(failing.Wait(), 2);

  // timeout waits for its child; SIGKILL reaches that child only through the group.
  BackgroundProgram parent;
  // Without --foreground, timeout would make a group of its own and the getpgid check would pass
  // even if OwnGroup did nothing.
  ASSERT_TRUE(parent.Start({"timeout", "--foreground", "60", "sleep", "60"},
                           {.OwnGroup = true, .OutputFd = fds[1]}))
      << parent.Error();
  ::close(fds[1]);
  EXPECT_EQ(::getpgid(parent.Pid()), parent.Pid());
  const std::string pid = std::to_string(parent.Pid());
  // A signal sent before timeout has forked would leave no child to test the group with.
  ASSERT_TRUE(WaitUntil([&] {
    return !ReadWholeFile("/proc/" + pid + "/task/" + pid + "/children").empty();
  })) << "its child did not start";
  EXPECT_EQ(parent.Stop(SIGKILL), -1) << "ended by the signal";
  EXPECT_FALSE(parent.Running());
  // Non-blocking, a read gives -1 while a writer is left and 0 once the last one is gone, so the
  // wait stays bounded.
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  EXPECT_TRUE(WaitUntil([&] { return ::read(fds[0], text, sizeof text) == 0; }))
      << "a child of the stopped program still runs";
  ::close(fds[0]);

  BackgroundProgram missing;
  EXPECT_FALSE(missing.Start({"/no/such/program"}));
  EXPECT_NE(missing.Error().find("/no/such/program"), std::string::npos) << missing.Error();
  EXPECT_EQ(missing.Wait(), -1);
}

TEST(WaitUntil, GivesUpAfterItsLimitAndSeesAnotherThreadsChange) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitUntil([] { return false; }, std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  std::atomic<bool> done{false};
  std::thread other([&] { done = true; });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  other.join();
}

std::vector<uint8_t> Image(uint32_t riffSizeDelta, uint32_t dataBytes) {
  const std::string header =
      std::string("RIFF") + std::string(4, '\0') + "WAVEfmt " +
      std::string("\x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 20) + "data" +
      std::string(4, '\0');
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // An odd chunk is padded to an even length: 3 data bytes take up 4, which makes 44 + 4 = 48
  // bytes and a RIFF size of 40.
  bytes.resize(bytes.size() + dataBytes + (dataBytes & 1), 0x80);
  const uint32_t riff = uint32_t(bytes.size()) - 8 + riffSizeDelta;
  for (int i = 0; i < 4; ++i) {
    // Both sizes are stored low byte first. The second sits at 40 because 4 + 4 + 8 + 20 + 4 bytes
    // come before it.
    bytes[4 + i] = uint8_t(riff >> (8 * i));
    bytes[40 + i] = uint8_t(dataBytes >> (8 * i));
  }
  return bytes;
}

TEST(WaveImage, ReadsAValidImageAndNamesWhatIsWrongWithABadOne) {
  // The pad byte must not be counted as data, hence 3 below and not 4.
  const WaveImage odd = ReadWaveImage(Image(0, 3));
  ASSERT_TRUE(odd.Valid) << odd.Problem;
  EXPECT_EQ(odd.Format.nSamplesPerSec, 8000u);
  EXPECT_EQ(odd.Data.size(), 3u);

  const WaveImage wrongSize = ReadWaveImage(Image(2, 4));
  EXPECT_FALSE(wrongSize.Valid);
  EXPECT_EQ(wrongSize.Problem, "RIFF size does not match the length");

  std::vector<uint8_t> truncated = Image(0, 4);
  // Cuts the image just after the size field of its fmt chunk, before the format itself.
  truncated.resize(20);
  EXPECT_FALSE(ReadWaveImage(truncated).Valid);
}

}  // namespace
