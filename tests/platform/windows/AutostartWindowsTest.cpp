// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login on Windows: the Run value's round trip through the registry, its quoting by the
// rules the system reads command lines with, and the mark of Task Manager's startup list.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/Autostart.h"
#include "platform/windows/Utf16.h"

namespace {

namespace Autostart = tirsolet::platform::autostart;
using tirsolet::platform::Narrow;
using tirsolet::platform::Widen;

// Checks start at login from both sides of the registry: what Enable and Disable write is read
// back raw, and raw values planted by the tests are read through ReadExec. The fixture points
// HKEY_CURRENT_USER at a scratch key for the whole process, so the code under test and the raw
// helpers see the same redirected keys. Quoting is judged by the system's own command line parser
// instead of by a second copy of the rules. The tests that touch no registry value run without the
// fixture.
const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// How the system splits a command line into arguments.
std::vector<std::string> Split(const std::string& commandLine) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(Widen(commandLine).c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(Narrow(arguments[i]));
  // The array and its strings are one block, so a single LocalFree releases them all.
  LocalFree(arguments);
  return result;
}

// The current user's registry, for the test's time, is a scratch key of its own: the real Run
// key is never touched.
class AutostartRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's key.
    FScratchName = L"Software\\TirsoletTest-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, FScratchName.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &FScratch, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, FScratch), ERROR_SUCCESS);
  }
  void TearDown() override {
    // The override goes first: FScratchName is relative to the real HKEY_CURRENT_USER, and under
    // the override the delete would look inside the scratch key. TearDown also runs after a failed
    // SetUp, hence the null check.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (FScratch != nullptr) RegCloseKey(FScratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, FScratchName.c_str());
  }

  // The value as stored: its type and its text.
  static std::pair<DWORD, std::wstring> Stored(const wchar_t* key) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    // RRF_NOEXPAND returns an expandable string as it was written. The size is in bytes, both
    // ways. A missing key, a missing value and one too long for the buffer all come out as
    // REG_NONE.
    const LSTATUS result = RegGetValueW(HKEY_CURRENT_USER, key, L"Tirsolet",
                                        RRF_RT_ANY | RRF_NOEXPAND, &type, text, &size);
    if (result != ERROR_SUCCESS) return {REG_NONE, L""};
    return {type, std::wstring(text)};
  }
  static void Store(const wchar_t* key, DWORD type, const void* data, DWORD size) {
    // Creates the key when it is missing, so a test can store into the empty scratch key. A failed
    // assertion here leaves only this helper; the test goes on.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Tirsolet", type, data, size),
              ERROR_SUCCESS);
  }

  std::wstring FScratchName;
  HKEY FScratch = nullptr;
};

TEST_F(AutostartRegistry, ThePathWithSpacesAndAccentsGoesThereAndBackQuoted) {
  const std::string executable = "C:\\Program Files\\Grabación ñandú\\tirsolet.exe";
  EXPECT_EQ(Autostart::ReadExec(), "");  // not even the key exists
  Autostart::Enable(executable);

  const auto [type, text] = Stored(kRunKey);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(text, L"\"C:\\Program Files\\Grabaci\u00f3n \u00f1and\u00fa\\tirsolet.exe\"");
  EXPECT_EQ(Autostart::ReadExec(), "\"" + executable + "\"");
  EXPECT_EQ(Split(Autostart::ReadExec()), std::vector<std::string>{executable});

  Autostart::Enable("D:\\otro\\tirsolet.exe");  // replaces it
  EXPECT_EQ(Autostart::ReadExec(), "\"D:\\otro\\tirsolet.exe\"");
  Autostart::Disable();
  EXPECT_EQ(Stored(kRunKey).first, static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(Autostart::ReadExec(), "");
  EXPECT_NO_THROW(Autostart::Disable());  // nothing left to remove is no error
}

TEST_F(AutostartRegistry, TurnedOffInTaskManagerIsOffUntilEnabledAgain) {
  Autostart::Enable("C:\\t\\tirsolet.exe");
  // The eleven bytes not given are zero.
  const BYTE off[12] = {0x03};
  Store(kApprovedKey, REG_BINARY, off, sizeof off);
  EXPECT_EQ(Autostart::ReadExec(), "");
  const BYTE on[12] = {0x02};
  Store(kApprovedKey, REG_BINARY, on, sizeof on);
  // The command is back without another Enable: the mark hid the Run value but did not remove it.
  EXPECT_EQ(Autostart::ReadExec(), "\"C:\\t\\tirsolet.exe\"");

  Store(kApprovedKey, REG_BINARY, off, sizeof off);
  Autostart::Enable("C:\\t\\tirsolet.exe");
  // Enable removes the mark altogether; it does not rewrite it as on.
  EXPECT_EQ(Stored(kApprovedKey).first, static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(Autostart::ReadExec(), "\"C:\\t\\tirsolet.exe\"");
}

TEST_F(AutostartRegistry, ValuesThatAreNoCommandLineAndPathsThatAreNoProgramAreErrors) {
  const DWORD number = 1;
  Store(kRunKey, REG_DWORD, &number, sizeof number);
  try {
    Autostart::ReadExec();
    ADD_FAILURE() << "a number was read as a command line";
  } catch (const Autostart::EAutostartError& error) {
    EXPECT_NE(std::string(error.what()).find(Autostart::EntryPath()), std::string::npos)
        << error.what();
  }
  // Two bytes, the terminator alone. This also replaces the number, so the refusals below start
  // from an empty value.
  Store(kRunKey, REG_SZ, L"", sizeof(wchar_t));
  EXPECT_EQ(Autostart::ReadExec(), "");  // empty is off

  // In turn: a bare name, a relative path, a root without a drive, a drive without a root, and a
  // quote inside the path.
  for (const char* refused : {"tirsolet.exe", "programas\\tirsolet.exe", "\\sin\\unidad.exe",
                              "C:sin-barra.exe", "C:\\con\"comillas\\t.exe"})
    EXPECT_THROW(Autostart::Enable(refused), Autostart::EAutostartError) << refused;
  // Still empty, so no refused path was written.
  EXPECT_EQ(Autostart::ReadExec(), "");
  EXPECT_NO_THROW(Autostart::Enable("\\\\servidor\\recurso\\tirsolet.exe"));
}

TEST(AutostartWindows, TheEntryNamesTheCurrentUsersRunKeyAndValue) {
  EXPECT_EQ(Autostart::EntryPath(),
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tirsolet");
}

// Whatever the argument holds, the system's splitting gives it back whole.
TEST(AutostartWindows, QuotedArgumentsComeBackWholeFromTheCommandLine) {
  for (const std::string argument :
       {"C:\\Program Files\\t.exe", "", "sin espacios", "termina en barra\\", "termina en dos\\\\",
        "comilla\"dentro", "barras antes\\\\\"de comilla", "\\\\servidor\\r", "ñandú grabación €",
        "tab\tdentro"}) {
    if (argument.find('\t') != std::string::npos) {
      EXPECT_THROW(Autostart::QuoteExecArgument(argument), Autostart::EAutostartError);
      continue;
    }
    const std::string quoted = Autostart::QuoteExecArgument(argument);
    // The argument stands between two plain words: in first place it would be read by the program
    // name's simpler rules, and a quote left open would swallow the last word.
    EXPECT_EQ(Split("programa " + quoted + " siguiente"),
              (std::vector<std::string>{"programa", argument, "siguiente"}))
        << quoted;
  }
  // The one trailing backslash becomes two; single, it would escape the closing quote.
  EXPECT_EQ(Autostart::QuoteExecArgument("C:\\a b\\"), "\"C:\\a b\\\\\"");
  // The byte 0xFF never occurs in UTF-8.
  EXPECT_THROW(Autostart::QuoteExecArgument("C:\\mal\xff"), Autostart::EAutostartError);
}

}  // namespace
