// SPDX-License-Identifier: GPL-3.0-or-later
// One instance per user and display: a second start that hands over to the first, and the
// socket of a dead instance taken over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSignalSpy>
#include <future>

#include "Files.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "app/InstanciaUnica.h"

namespace {

mode_t Mode(const std::string& path) {
  struct stat data {};
  return lstat(path.c_str(), &data) == 0 ? data.st_mode : 0;
}

// ---- One instance --------------------------------------------------------------------------

class OneInstance : public testing::Test {
 protected:
  // A second start of the same session, which asks the first one for its balloon and waits for
  // the answer while the first one's event loop runs. Gives the answer, false when none came.
  static bool SecondStartAsks(TInstanciaUnica& second) {
    auto answer = std::async(std::launch::async, [&] { return second.PedirGlobo(); });
    return WaitUntil([&] {
             return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
           }) &&
           answer.get();
  }

  TempFolder FDir;
};

TEST_F(OneInstance, ASecondStartAsksTheFirstForItsBalloon) {
  TInstanciaUnica first(FDir.Path(), ":5");
  ASSERT_EQ(first.Estado(), TInstanciaUnica::TEstado::Primera) << first.Error().toStdString();
  EXPECT_TRUE(S_ISSOCK(Mode(first.Socket())));
  EXPECT_EQ(Mode(first.Socket()) & 077, 0u) << "the socket is the user's alone";
  QSignalSpy asked(&first, &TInstanciaUnica::globoPedido);

  TInstanciaUnica second(FDir.Path(), ":5");
  ASSERT_EQ(second.Estado(), TInstanciaUnica::TEstado::Otra);
  ASSERT_TRUE(SecondStartAsks(second)) << second.Error().toStdString();
  EXPECT_EQ(asked.count(), 1);

  // Another display is another session.
  TInstanciaUnica other(FDir.Path(), ":6");
  EXPECT_EQ(other.Estado(), TInstanciaUnica::TEstado::Primera);
}

TEST_F(OneInstance, TheSocketOfADeadInstanceIsTakenOver) {
  const std::string socketPath = FDir / "tirsolet-:5.socket";
  {
    // What a killed instance leaves: a socket file nobody listens on, and its lock file.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    close(fd);
    WriteWholeFile(FDir / "tirsolet-:5.lock", "");
  }
  TInstanciaUnica first(FDir.Path(), ":5");
  ASSERT_EQ(first.Estado(), TInstanciaUnica::TEstado::Primera) << first.Error().toStdString();
  QSignalSpy asked(&first, &TInstanciaUnica::globoPedido);
  TInstanciaUnica second(FDir.Path(), ":5");
  ASSERT_EQ(second.Estado(), TInstanciaUnica::TEstado::Otra);
  ASSERT_TRUE(SecondStartAsks(second)) << second.Error().toStdString();
  EXPECT_EQ(asked.count(), 1);
}

TEST_F(OneInstance, TheLockGoesWithTheInstance) {
  {
    TInstanciaUnica first(FDir.Path(), ":5");
    ASSERT_EQ(first.Estado(), TInstanciaUnica::TEstado::Primera);
  }
  TInstanciaUnica next(FDir.Path(), ":5");
  EXPECT_EQ(next.Estado(), TInstanciaUnica::TEstado::Primera) << next.Error().toStdString();
}

TEST_F(OneInstance, AnInstanceThatDoesNotAnswerIsReported) {
  // A process holds the lock but never listens (hung at start).
  const int lock = open((FDir / "tirsolet-:5.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  TInstanciaUnica second(FDir.Path(), ":5");
  ASSERT_EQ(second.Estado(), TInstanciaUnica::TEstado::Otra);
  EXPECT_FALSE(second.PedirGlobo(300));
  EXPECT_FALSE(second.Error().isEmpty());
  close(lock);
}

TEST_F(OneInstance, WithoutAUsableDirectoryItRunsUncheckedAndSaysWhy) {
  const std::string file = FDir / "not-a-directory";
  WriteWholeFile(file, "");
  TInstanciaUnica instance(file, ":5");
  EXPECT_EQ(instance.Estado(), TInstanciaUnica::TEstado::SinGuardia);
  EXPECT_NE(instance.Error().toStdString().find(file), std::string::npos)
      << instance.Error().toStdString();
}

}  // namespace
