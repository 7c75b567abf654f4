// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders as the Windows shell names them, and the system's errors as errno values.
#include <windows.h>
// After <windows.h>:
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "Environment.h"
#include "TempFolder.h"
#include "platform/UserFolders.h"
#include "platform/windows/ErrorCodes.h"
#include "platform/windows/Utf16.h"

namespace {

namespace fs = std::filesystem;
namespace platform = tirsolet::platform;

// Gives an empty path when the shell has no answer, which the callers' checks then see as no
// folder.
fs::path Known(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  // The caller must free the string even when the call fails; freeing null does nothing.
  CoTaskMemFree(path);
  return folder;
}

TEST(WindowsUserFolders, HomeIsTheProfileAndMusicTheShellsFolder) {
  const std::string profile = platform::HomeFolder();
  // u8path reads the bytes as UTF-8; a plain path would take them in the ANSI code page.
  EXPECT_EQ(fs::u8path(profile), Known(FOLDERID_Profile));
  {
    TempFolder other;
    const EnvOverride home("USERPROFILE", other.Path());
    // Fails if the first call's answer were kept.
    EXPECT_EQ(platform::HomeFolder(), other.Path());
  }
  const fs::path music = Known(FOLDERID_Music);
  // False for an empty path too, so a failed lookup takes the else branch.
  if (fs::is_directory(music)) {
    EXPECT_EQ(fs::u8path(platform::MusicFolder()), music);
    EXPECT_EQ(platform::SoundsFolder(), platform::MusicFolder());
  } else {
    EXPECT_EQ(platform::MusicFolder(), "");
    EXPECT_EQ(platform::SoundsFolder(), profile);
  }
}

TEST(WindowsErrorCodes, SystemErrorsBecomeErrnoValues) {
  // Several codes share one errno, so the mapping cannot be reversed.
  const struct {
    unsigned long Windows;
    int Errno;
  } cases[] = {{ERROR_FILE_NOT_FOUND, ENOENT},   {ERROR_PATH_NOT_FOUND, ENOENT},
               {ERROR_ACCESS_DENIED, EACCES},    {ERROR_ALREADY_EXISTS, EEXIST},
               {ERROR_FILE_EXISTS, EEXIST},      {ERROR_DISK_FULL, ENOSPC},
               {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_NOT_SAME_DEVICE, EXDEV},
               {ERROR_SHARING_VIOLATION, EBUSY}, {ERROR_LOCK_VIOLATION, EBUSY},
               {ERROR_GEN_FAILURE, EIO},         {0xFFFFu, EIO}};
  for (const auto& c : cases)
    EXPECT_EQ(platform::ErrnoFromWindows(c.Windows), c.Errno) << c.Windows;
}

TEST(WindowsUtf16, RoundTripsEveryLetter) {
  // The clef, U+1D11E, needs two UTF-16 units, D834 DD1E, and four UTF-8 bytes.
  const std::string text = "Grabación ñ €𝄞";
  EXPECT_EQ(platform::Narrow(platform::Widen(text)), text);
  // A round trip alone would miss errors that cancel out: C3 B1 must give F1.
  EXPECT_EQ(platform::Widen("a\xc3\xb1"), L"a\u00f1");
  EXPECT_EQ(platform::Widen(""), L"");
}

}  // namespace
