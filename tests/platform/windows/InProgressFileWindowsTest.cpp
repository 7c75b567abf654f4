// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings in progress on Windows: the held handle's share mode is the lock, keeping every
// other writer, renamer and deleter out, and an orphan is a file that nobody holds so.
#include <windows.h>
// After <windows.h>:
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/InProgressFile.h"

namespace {

namespace fs = std::filesystem;
using namespace tirsolet::platform;

std::function<uint64_t(uint64_t)> Draw(uint64_t number) {
  return [number](uint64_t) { return number; };
}

// Opens `path` as another program would: 0 and the handle closed at once, or the error.
DWORD TryOpen(const std::string& path, DWORD access, DWORD share) {
  const HANDLE handle = CreateFileW(fs::u8path(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(handle);
  return 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(WindowsInProgressFile, TheHeldFileKeepsOtherWritersAndDeletersOut) {
  TempFolder dir;
  std::optional<TLockedFile> live = CreateInProgressFile(dir.Path(), Draw(4));
  ASSERT_EQ(WriteAll(live->Fd.Get(), "RIFF", 4), 0);
  const std::wstring name = fs::u8path(live->Path).wstring();

  EXPECT_EQ(TryOpen(live->Path, GENERIC_WRITE, kShareAll), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(TryOpen(live->Path, DELETE, kShareAll), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(name.c_str()));
  EXPECT_FALSE(MoveFileExW(name.c_str(), fs::u8path(dir / "moved.wav").c_str(), 0));
  // A reader that lets the holder go on (write, rename, delete) may read.
  EXPECT_EQ(TryOpen(live->Path, GENERIC_READ, kShareAll), 0u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"4.wav"});

  live.reset();
  EXPECT_EQ(ReadWholeFile(dir / "4.wav"), "RIFF");
  EXPECT_TRUE(DeleteFileW(name.c_str()));
}

// A file that another program has open for writing (a recorder of another instance, or anything
// else writing there) is not an orphan, and nothing of it is changed; once it is closed, it is.
TEST(WindowsInProgressFile, AnOrphanIsFoundOnlyWhenNobodyHoldsIt) {
  TempFolder dir;
  WriteWholeFile(dir / "9.wav", "interrupted");
  const HANDLE writer = CreateFileW(fs::u8path(dir / "9.wav").c_str(), GENERIC_WRITE, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::vector<std::string> unopened;
  EXPECT_TRUE(FindOrphans(dir.Path(), &unopened).empty());
  EXPECT_TRUE(unopened.empty());
  CloseHandle(writer);

  // A reader that shares everything does not hold it.
  const HANDLE reader = CreateFileW(fs::u8path(dir / "9.wav").c_str(), GENERIC_READ, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::vector<TLockedFile> orphans = FindOrphans(dir.Path());
  CloseHandle(reader);
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(fs::path(orphans[0].Path), fs::path(dir / "9.wav"));
  // The orphan is held now: another writer is kept out.
  EXPECT_EQ(TryOpen(orphans[0].Path, GENERIC_WRITE, kShareAll), ERROR_SHARING_VIOLATION);
}

// Oldest first, by the time of the last write.
TEST(WindowsInProgressFile, OrphansComeOldestFirst) {
  TempFolder dir;
  const char* names[] = {"1.wav", "2.wav", "3.wav"};
  // Written 3, 1 and 2 hours ago.
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG hour = 36000000000ull;
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  const ULONGLONG times[] = {ticks - 3 * hour, ticks - 1 * hour, ticks - 2 * hour};
  for (int i = 0; i < 3; ++i) {
    WriteWholeFile(dir / names[i], names[i]);
    const HANDLE file =
        CreateFileW(fs::u8path(dir / names[i]).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time{static_cast<DWORD>(times[i] & 0xffffffffu), static_cast<DWORD>(times[i] >> 32)};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
  }
  std::vector<std::string> found;
  VisitOrphans(dir.Path(), [&](TLockedFile& file) {
    found.push_back(fs::path(file.Path).filename().string());
  });
  EXPECT_EQ(found, (std::vector<std::string>{"1.wav", "3.wav", "2.wav"}));
}

// %LOCALAPPDATA% as the environment gives it is where the folder goes; a relative value is
// ignored for the shell's known folder.
TEST(WindowsInProgressFile, TheEnvironmentsLocalApplicationDataIsTakenWhenAbsolute) {
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
  const fs::path shells = fs::path(known) / "tirsolet";
  CoTaskMemFree(known);
  TempFolder local;
  {
    const EnvOverride moved("LOCALAPPDATA", local.Path());
    EXPECT_EQ(fs::u8path(InProgressFolder()), fs::u8path(local.Path()) / "tirsolet");
  }
  const EnvOverride relative("LOCALAPPDATA", "AppData\\Local");
  EXPECT_EQ(fs::u8path(InProgressFolder()), shells);
}

// The folder is %LOCALAPPDATA%\tirsolet, created when missing; a link in its place is refused,
// named, and left as it is. One test, as both change the one folder of the prefix.
TEST(WindowsInProgressFile, TheFolderIsTheUsersOwnUnderTheLocalApplicationData) {
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
  const fs::path local(known);
  CoTaskMemFree(known);
  const fs::path expected = local / "tirsolet";
  std::error_code error;
  fs::remove_all(expected, error);
  const std::string folder = InProgressFolder();
  EXPECT_EQ(fs::u8path(folder), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(InProgressFolder(), folder);  // taken as it is when there

  TempFolder elsewhere;
  ASSERT_TRUE(RemoveDirectoryW(expected.c_str()));
  // Wine answers that it made the link without making it: then there is nothing to try.
  if (!CreateSymbolicLinkW(
          expected.c_str(), fs::u8path(elsewhere.Path()).c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !fs::is_symlink(expected)) {
    std::printf("no symbolic links to folders here: a link is not tried\n");
    return;
  }
  try {
    InProgressFolder();
    ADD_FAILURE() << "a link was accepted";
  } catch (const EInProgressFileError& refused) {
    EXPECT_NE(std::string(refused.what()).find(folder), std::string::npos) << refused.what();
    EXPECT_NE(std::string(refused.what()).find("es un enlace"), std::string::npos)
        << refused.what();
  }
  EXPECT_TRUE(fs::is_symlink(expected));
  EXPECT_TRUE(RemoveDirectoryW(expected.c_str()));
  EXPECT_TRUE(fs::is_directory(fs::u8path(elsewhere.Path())));
}

}  // namespace
