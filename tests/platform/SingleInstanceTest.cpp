// SPDX-License-Identifier: GPL-3.0-or-later
// The running instance's socket under a flood of connections and with no descriptor to spare,
// a start that asks a running instance which accepts nobody, and the private folder of both
// ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "platform/FileDescriptor.h"
#include "platform/SingleInstance.h"

namespace {

using namespace std::chrono_literals;
using tirsolet::platform::EPrivateFolderError;
using tirsolet::platform::PrivateRuntimeFolder;
using tirsolet::platform::TFileDescriptor;
using tirsolet::platform::TSingleInstance;

// Whether `fd` has something to read, or gets it within `timeoutMs`.
bool Pending(int fd, int timeoutMs = 0) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, timeoutMs) == 1 && (watched.revents & POLLIN) != 0;
}

// A client of the socket that connects without waiting: a refused or queued-out connection
// leaves it closed.
TFileDescriptor Connect(const std::string& path) {
  TFileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd.Close();
  }
  return fd;
}

// What the instance answered on `fd` so far ("" while nothing came); "closed" once it closed
// without an answer.
std::string Answer(int fd) {
  char block[16];
  const ssize_t got = read(fd, block, sizeof block);
  if (got == 0) return "closed";
  return got > 0 ? std::string(block, static_cast<size_t>(got)) : std::string();
}

// Runs the instance's work whenever its descriptor says there is some, as an event loop does,
// until `done` holds; false when it did not within the limit.
bool ServeUntil(TSingleInstance& instance, const std::function<bool()>& done,
                unsigned* requests = nullptr, std::chrono::milliseconds limit = 10s) {
  return WaitUntil(
      [&] {
        while (Pending(instance.Fd())) {
          const unsigned asked = instance.Serve({});
          if (requests != nullptr) *requests += asked;
        }
        return done();
      },
      limit);
}

TSingleInstance::TLimits SmallLimits() {
  TSingleInstance::TLimits limits;
  limits.MaxConnections = 4;
  limits.IdleTimeout = 300ms;
  limits.AcceptPause = 100ms;
  return limits;
}

// Many connections that say nothing: no more than the bound are open at a time, each goes after
// its idle time, and a start that asks while they are held gets its answer.
TEST(SingleInstanceSocket, AFloodOfSilentConnectionsIsBoundedAndARequestStillGetsThrough) {
  TempFolder dir;
  TSingleInstance first(dir.Path(), "tirsolet-:5", SmallLimits());
  ASSERT_EQ(first.State(), TSingleInstance::TState::First) << first.Error();
  std::vector<TFileDescriptor> flood;
  size_t mostOpen = 0;
  const auto serveAndCount = [&] {
    while (Pending(first.Fd())) {
      first.Serve({});
      mostOpen = std::max(mostOpen, first.OpenConnections());
    }
  };
  // The flood keeps the listener's queue full while the instance serves.
  for (int round = 0; round < 40; ++round) {
    for (TFileDescriptor fd = Connect(first.SocketPath()); fd.IsOpen();
         fd = Connect(first.SocketPath())) {
      flood.push_back(std::move(fd));
    }
    serveAndCount();
  }
  EXPECT_GE(flood.size(), 8u) << "no flood to speak of";
  EXPECT_LE(mostOpen, 4u);

  // The flood's connections stay open, queued or taken; a start asks behind them.
  TSingleInstance second(dir.Path(), "tirsolet-:5");
  ASSERT_EQ(second.State(), TSingleInstance::TState::Other);
  auto asked = std::async(std::launch::async, [&] { return second.AskRunningInstance(8s); });
  unsigned requests = 0;
  const bool answered = ServeUntil(
      first,
      [&] {
        mostOpen = std::max(mostOpen, first.OpenConnections());
        return asked.wait_for(0s) == std::future_status::ready;
      },
      &requests);
  ASSERT_TRUE(answered);
  EXPECT_TRUE(asked.get()) << second.Error();
  EXPECT_EQ(requests, 1u);
  EXPECT_LE(mostOpen, 4u);
  // Every silent connection the instance took was closed after its time, none answered.
  size_t closed = 0;
  for (const TFileDescriptor& fd : flood) closed += Answer(fd.Get()) == "closed";
  EXPECT_GT(closed, 4u);
  ASSERT_TRUE(ServeUntil(first, [&] { return first.OpenConnections() == 0; }));
}

// With no descriptor to spare, a waiting connection costs no busy loop: accepting pauses (the
// descriptor is not readable again at once) and the connection is taken once a descriptor is
// free again. A request whose handling fails is answered all the same, and the failure goes on
// to the caller.
TEST(SingleInstanceSocket, NoDescriptorToSparePausesAcceptingAndLosesNoRequest) {
  TempFolder dir;
  TSingleInstance first(dir.Path(), "tirsolet-:5", SmallLimits());
  ASSERT_EQ(first.State(), TSingleInstance::TState::First) << first.Error();
  TFileDescriptor client = Connect(first.SocketPath());
  ASSERT_TRUE(client.IsOpen());
  ASSERT_EQ(send(client.Get(), "globo\n", 6, MSG_NOSIGNAL), 6);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowestFree = fcntl(0, F_DUPFD, 0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  ASSERT_TRUE(Pending(first.Fd()));
  EXPECT_EQ(first.Serve({}), 0u);
  const bool spinning = Pending(first.Fd());
  // The pause ends, the system still refuses: paused again, the connection still waiting.
  const bool pauseEnds = Pending(first.Fd(), 2000);
  if (pauseEnds) {
    EXPECT_EQ(first.Serve({}), 0u);
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(spinning) << "readable again at once: the event loop would spin";
  EXPECT_TRUE(pauseEnds);
  EXPECT_EQ(first.OpenConnections(), 0u);

  bool failed = false;
  ASSERT_TRUE(WaitUntil([&] {
    if (Pending(first.Fd())) {
      try {
        first.Serve([] { throw std::runtime_error("the balloon failed"); });
      } catch (const std::runtime_error&) {
        failed = true;
      }
    }
    return failed;
  }));
  ASSERT_TRUE(WaitUntil([&] { return Pending(client.Get()); }));
  EXPECT_EQ(Answer(client.Get()), "ok\n");
}

// A running instance that accepts nobody (stopped, its queue full) does not hold a second start
// beyond the time it is given.
TEST(SingleInstanceSocket, AskingAnInstanceThatAcceptsNobodyEndsInTime) {
  TempFolder dir;
  const std::string socketPath = dir / "tirsolet-:5.socket";
  TFileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.Get(), 0), 0);
  std::vector<TFileDescriptor> queued;
  for (TFileDescriptor fd = Connect(socketPath); fd.IsOpen(); fd = Connect(socketPath)) {
    queued.push_back(std::move(fd));
  }
  TFileDescriptor lock(
      open((dir / "tirsolet-:5.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(flock(lock.Get(), LOCK_EX), 0);

  TSingleInstance second(dir.Path(), "tirsolet-:5");
  ASSERT_EQ(second.State(), TSingleInstance::TState::Other);
  auto asked = std::async(std::launch::async, [&] { return second.AskRunningInstance(300ms); });
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready) << "the second start hangs";
  EXPECT_FALSE(asked.get());
  EXPECT_FALSE(second.Error().empty());
}

// ---- The private folder of the lock and the socket ---------------------------------------------

mode_t Mode(const std::string& path) {
  struct stat data {};
  return lstat(path.c_str(), &data) == 0 ? data.st_mode : 0;
}

std::string Fallback(const TempFolder& tmp) {
  return tmp / ("tirsolet-" + std::to_string(geteuid()));
}

enum class Runtime { Good, OpenToOthers, Link, Relative, Unset };

struct DirectoryCase {
  const char* Name;
  Runtime Kind;
  bool UsesRuntime;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.Name; }

class PrivateDirectory : public testing::TestWithParam<DirectoryCase> {
 protected:
  TempFolder FBase;
};

TEST_P(PrivateDirectory, RuntimeDirOnlyWhenPrivateElseOneOfTheUsersOwn) {
  const std::string runtime = FBase / "runtime";
  const std::string tmp = FBase / "tmp";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(tmp.c_str(), 0755), 0);
  std::optional<std::string> xdg = runtime;
  switch (GetParam().Kind) {
    case Runtime::Good:
      break;
    case Runtime::OpenToOthers:
      chmod(runtime.c_str(), 0755);
      break;
    case Runtime::Link:
      ASSERT_EQ(symlink(runtime.c_str(), (FBase / "link").c_str()), 0);
      xdg = FBase / "link";
      break;
    case Runtime::Relative:
      xdg = "runtime";
      break;
    case Runtime::Unset:
      xdg.reset();
      break;
  }
  EnvOverride env("XDG_RUNTIME_DIR", xdg);
  EnvOverride tmpdir("TMPDIR", tmp);

  std::string warning;
  const std::string chosen = PrivateRuntimeFolder("tirsolet", &warning);
  if (GetParam().UsesRuntime) {
    EXPECT_EQ(chosen, runtime);
    EXPECT_EQ(warning, "");
  } else {
    EXPECT_EQ(chosen, tmp + "/tirsolet-" + std::to_string(geteuid()));
    EXPECT_EQ(Mode(chosen) & 07777, 0700u);
    // A runtime directory that was given but refused is reported.
    EXPECT_EQ(warning.empty(), GetParam().Kind == Runtime::Unset) << warning;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivateDirectory,
    testing::Values(DirectoryCase{"Private", Runtime::Good, true},
                    DirectoryCase{"OpenToOthers", Runtime::OpenToOthers, false},
                    DirectoryCase{"Link", Runtime::Link, false},
                    DirectoryCase{"Relative", Runtime::Relative, false},
                    DirectoryCase{"Unset", Runtime::Unset, false}),
    [](const testing::TestParamInfo<DirectoryCase>& info) { return info.param.Name; });

// A fallback directory that somebody else prepared is never used.
TEST(PrivateDirectory, RefusesAFallbackThatIsNotPrivate) {
  TempFolder tmp;
  EnvOverride env("XDG_RUNTIME_DIR", std::nullopt);
  EnvOverride tmpdir("TMPDIR", tmp.Path());
  const std::string fallback = Fallback(tmp);
  const std::string elsewhere = tmp / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);

  auto refused = [&](const char* why) {
    try {
      PrivateRuntimeFolder("tirsolet");
      ADD_FAILURE() << why << ": accepted";
    } catch (const EPrivateFolderError& error) {
      EXPECT_NE(std::string(error.what()).find(fallback), std::string::npos) << error.what();
    }
  };
  ASSERT_EQ(mkdir(fallback.c_str(), 0777), 0);
  chmod(fallback.c_str(), 0777);
  refused("open to others");
  rmdir(fallback.c_str());
  ASSERT_EQ(symlink(elsewhere.c_str(), fallback.c_str()), 0);
  refused("a link");
  unlink(fallback.c_str());
  WriteWholeFile(fallback, "");
  refused("a file");
  unlink(fallback.c_str());
  if (geteuid() == 0) {
    ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
    ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
    refused("another user's");
  }
}

}  // namespace
