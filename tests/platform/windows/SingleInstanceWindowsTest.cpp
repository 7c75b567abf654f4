// SPDX-License-Identifier: GPL-3.0-or-later
// One instance per user on Windows: a second start asks the first through its pipe, a flood of
// silent clients stays bounded, a start that finds the lock taken and nobody answering ends in
// time, and the private folder comes from the user's own temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"
#include "platform/WaitHandle.h"
#include "platform/windows/Utf16.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tirsolet::platform::Narrow;
using tirsolet::platform::PrivateRuntimeFolder;
using tirsolet::platform::TSingleInstance;
using tirsolet::platform::WaitForHandle;
using tirsolet::platform::Widen;

// A folder of the test's own, gone with everything in it afterwards.
class Scratch {
 public:
  Scratch() {
    FPath = fs::temp_directory_path() / ("tirsolet-test-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(++FCount));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  std::string Path() const { return Narrow(FPath.wstring()); }
  fs::path operator/(const std::string& name) const { return FPath / Widen(name); }

 private:
  static inline int FCount = 0;
  fs::path FPath;
};

// A name no other test process uses: the pipe's name is the machine's, not the folder's.
std::string UniqueName() { return "tirsolet-test-" + std::to_string(GetCurrentProcessId()); }

// Runs the instance's work whenever its handle says there is some, as an event loop does, until
// `done` holds; false when it did not within the limit.
bool ServeUntil(TSingleInstance& instance, const std::function<bool()>& done,
                unsigned* requests = nullptr, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (WaitForHandle(instance.Fd(), 20)) {
      const unsigned asked = instance.Serve({});
      if (requests != nullptr) *requests += asked;
    }
  }
  return true;
}

TSingleInstance::TLimits SmallLimits() {
  TSingleInstance::TLimits limits;
  limits.MaxConnections = 4;
  limits.IdleTimeout = 300ms;
  limits.AcceptPause = 100ms;
  return limits;
}

// A client of the pipe that says nothing; closed when no pipe instance was free.
HANDLE Connect(const std::string& pipe) {
  const HANDLE handle = CreateFileW(Widen(pipe).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// True once the server closed a silent client's end.
bool ClosedByServer(HANDLE client) {
  DWORD available = 0;
  return !PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr) &&
         GetLastError() == ERROR_BROKEN_PIPE;
}

TEST(SingleInstanceWindows, ASecondStartAsksTheFirstAndTheLockGoesWithIt) {
  Scratch dir;
  {
    TSingleInstance first(dir.Path(), UniqueName());
    ASSERT_EQ(first.State(), TSingleInstance::TState::First) << first.Error();
    EXPECT_EQ(first.SocketPath().rfind("\\\\.\\pipe\\tirsolet-S-1-", 0), 0u) << first.SocketPath();
    EXPECT_FALSE(WaitForHandle(first.Fd(), 0)) << "work to do before anybody came";

    TSingleInstance second(dir.Path(), UniqueName());
    ASSERT_EQ(second.State(), TSingleInstance::TState::Other) << second.Error();
    EXPECT_EQ(second.SocketPath(), first.SocketPath());
    auto asked = std::async(std::launch::async, [&] { return second.AskRunningInstance(8s); });
    unsigned requests = 0;
    ASSERT_TRUE(ServeUntil(
        first, [&] { return asked.wait_for(0s) == std::future_status::ready; }, &requests));
    EXPECT_TRUE(asked.get()) << second.Error();
    EXPECT_EQ(requests, 1u);
    EXPECT_TRUE(ServeUntil(first, [&] { return first.OpenConnections() == 0; }));
  }
  // The first one gone, the next start is the first again, pipe and all.
  TSingleInstance again(dir.Path(), UniqueName());
  EXPECT_EQ(again.State(), TSingleInstance::TState::First) << again.Error();
}

// Many clients that say nothing: no more than the bound are open at a time, each goes after its
// idle time, and a start that asks behind them gets its answer.
TEST(SingleInstanceWindows, AFloodOfSilentClientsIsBoundedAndARequestStillGetsThrough) {
  Scratch dir;
  TSingleInstance first(dir.Path(), UniqueName(), SmallLimits());
  ASSERT_EQ(first.State(), TSingleInstance::TState::First) << first.Error();
  std::vector<HANDLE> flood;
  std::size_t mostOpen = 0;
  for (int round = 0; round < 40; ++round) {
    for (HANDLE client = Connect(first.SocketPath()); client != nullptr;
         client = Connect(first.SocketPath()))
      flood.push_back(client);
    while (WaitForHandle(first.Fd(), 0)) {
      first.Serve({});
      mostOpen = std::max(mostOpen, first.OpenConnections());
    }
  }
  EXPECT_GE(flood.size(), 4u) << "no flood to speak of";
  EXPECT_LE(mostOpen, 4u);

  TSingleInstance second(dir.Path(), UniqueName());
  ASSERT_EQ(second.State(), TSingleInstance::TState::Other);
  auto asked = std::async(std::launch::async, [&] { return second.AskRunningInstance(8s); });
  unsigned requests = 0;
  ASSERT_TRUE(ServeUntil(
      first,
      [&] {
        mostOpen = std::max(mostOpen, first.OpenConnections());
        return asked.wait_for(0s) == std::future_status::ready;
      },
      &requests));
  EXPECT_TRUE(asked.get()) << second.Error();
  EXPECT_EQ(requests, 1u);
  EXPECT_LE(mostOpen, 4u);
  ASSERT_TRUE(ServeUntil(first, [&] { return first.OpenConnections() == 0; }));
  std::size_t closed = 0;
  for (const HANDLE client : flood) {
    closed += ClosedByServer(client);
    CloseHandle(client);
  }
  EXPECT_GE(closed, 4u);
}

// The lock is taken but nobody serves the pipe: a second start does not wait beyond its time.
TEST(SingleInstanceWindows, AskingWhenNobodyAnswersEndsInTime) {
  Scratch dir;
  const HANDLE lock =
      CreateFileW((dir / (UniqueName() + ".lock")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                  nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  TSingleInstance second(dir.Path(), UniqueName());
  ASSERT_EQ(second.State(), TSingleInstance::TState::Other) << second.Error();
  auto asked = std::async(std::launch::async, [&] { return second.AskRunningInstance(300ms); });
  ASSERT_EQ(asked.wait_for(5s), std::future_status::ready) << "the second start hangs";
  EXPECT_FALSE(asked.get());
  EXPECT_FALSE(second.Error().empty());
  CloseHandle(lock);
}

// ---- The private folder ---------------------------------------------------------------------

class LocalAppData {
 public:
  explicit LocalAppData(const std::optional<std::string>& value) {
    wchar_t old[32768];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 32768);
    if (length > 0) FOld = std::wstring(old, length);
    SetEnvironmentVariableW(L"LOCALAPPDATA", value ? Widen(*value).c_str() : nullptr);
  }
  ~LocalAppData() { SetEnvironmentVariableW(L"LOCALAPPDATA", FOld ? FOld->c_str() : nullptr); }

 private:
  std::optional<std::wstring> FOld;
};

TEST(PrivateFolderWindows, TheTempFolderOfLocalAppDataElseTheUsersTemporaryFolder) {
  Scratch dir;
  wchar_t buffer[MAX_PATH + 2];
  const DWORD got = GetTempPathW(MAX_PATH + 2, buffer);
  ASSERT_GT(got, 0u);
  const std::string systemTemp = Narrow(fs::path(buffer).parent_path().wstring());

  {
    LocalAppData local(dir.Path());
    std::string warning;
    EXPECT_EQ(PrivateRuntimeFolder("tirsolet", &warning), dir.Path() + "\\Temp");
    EXPECT_TRUE(fs::is_directory(dir / "Temp"));  // made when missing
    EXPECT_EQ(warning, "");
  }
  {
    LocalAppData local(std::nullopt);
    std::string warning;
    EXPECT_EQ(PrivateRuntimeFolder("tirsolet", &warning), systemTemp);
    EXPECT_EQ(warning, "");
  }
  {
    // Passed over, and said why.
    std::FILE* file = _wfopen((dir / "archivo").c_str(), L"w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    LocalAppData local(Narrow((dir / "archivo").wstring()));
    std::string warning;
    EXPECT_EQ(PrivateRuntimeFolder("tirsolet", &warning), systemTemp);
    EXPECT_NE(warning.find("archivo"), std::string::npos) << warning;
  }
}

}  // namespace
