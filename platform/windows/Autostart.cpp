// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login through the current user's Run key: its value "Tirsolet" holds the command line
// that Windows runs at logon. A non-empty value means on; no value, or an empty one, means off.
// Task Manager's startup list turns an entry off without removing it, by a mark under
// Explorer\StartupApproved\Run: such an entry counts as off, as a hidden desktop entry does, and
// enabling clears the mark.
#include "platform/Autostart.h"

#include <windows.h>

#include <cwctype>
#include <vector>

#include "platform/windows/SystemMessage.h"
#include "platform/windows/Utf16.h"

namespace tirsolet::platform::autostart {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kValueName = L"Tirsolet";
// A command line is at most 32767 characters; anything larger is not ours to read.
constexpr DWORD kMaxValueBytes = 32768 * sizeof(wchar_t);

std::string KeyText(const wchar_t* key) { return "HKEY_CURRENT_USER\\" + Narrow(key); }

[[noreturn]] void Fail(const std::string& what, LSTATUS error) {
  throw EAutostartError(what + " " + EntryPath() + ": " + SystemMessage(error));
}

[[noreturn]] void FailParse(const std::string& reason) {
  throw EAutostartError("La entrada de inicio automático " + EntryPath() +
                        " no es válida: " + reason);
}

// The value's raw bytes and type; false when the key or the value is missing.
bool ReadValue(const wchar_t* key, std::vector<BYTE>& data, DWORD& type, const std::string& what) {
  const auto read = [&](DWORD& size) {
    return RegGetValueW(HKEY_CURRENT_USER, key, kValueName, RRF_RT_ANY | RRF_NOEXPAND, &type,
                        data.empty() ? nullptr : data.data(), &size);
  };
  data.clear();
  DWORD size = 0;
  LSTATUS result = read(size);
  for (;;) {
    if (result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) return false;
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) Fail(what, result);
    if (size > kMaxValueBytes) FailParse("es demasiado grande");
    if (result == ERROR_SUCCESS && size <= data.size()) break;
    data.resize(size);
    result = read(size);  // the value may have grown in between: then again
  }
  data.resize(size);
  return true;
}

// Task Manager keeps 12 bytes per entry: the first one's low bit set means turned off.
bool TurnedOffInTaskManager() {
  std::vector<BYTE> data;
  DWORD type = 0;
  if (!ReadValue(kApprovedKey, data, type, "No se pudo leer la aprobación de inicio de"))
    return false;
  return type == REG_BINARY && !data.empty() && (data[0] & 1) != 0;
}

void DeleteValue(const wchar_t* key, const std::string& what) {
  const LSTATUS result = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, kValueName);
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND && result != ERROR_PATH_NOT_FOUND)
    Fail(what, result);
}

// A drive path (C:\...) or a UNC path (\\server\share\...).
bool IsAbsolute(const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && std::iswalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      separator(path[2]))
    return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace

std::string EntryPath() { return KeyText(kRunKey) + "\\" + Narrow(kValueName); }

std::string ReadExec() {
  std::vector<BYTE> data;
  DWORD type = 0;
  if (!ReadValue(kRunKey, data, type, "No se pudo leer la entrada de inicio automático")) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) FailParse("no es un texto");
  if (data.size() % sizeof(wchar_t) != 0) FailParse("no es un texto UTF-16");
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // The stored terminator, when there is one, is not part of the text.
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (text.find(L'\0') != std::wstring::npos) FailParse("contiene un carácter nulo");
  if (text.empty() || TurnedOffInTaskManager()) return {};
  return Narrow(text);
}

void Enable(const std::string& executable) {
  if (!IsAbsolute(executable))
    throw EAutostartError("La ruta del programa no es absoluta: " + executable);
  // A file name cannot hold a double quote, and the program's name on a command line is read
  // from quote to quote with no escapes.
  if (executable.find('"') != std::string::npos)
    throw EAutostartError("La ruta del programa no es válida: " + executable);
  const std::wstring command = Widen(QuoteExecArgument(executable));

  HKEY key = nullptr;
  LSTATUS result = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) Fail("No se pudo abrir la clave de", result);
  result =
      RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) Fail("No se pudo escribir la entrada de inicio automático", result);
  DeleteValue(kApprovedKey, "No se pudo borrar la marca de desactivado de");
}

void Disable() { DeleteValue(kRunKey, "No se pudo borrar la entrada de inicio automático"); }

std::string QuoteExecArgument(const std::string& path) {
  if (!IsUtf8(path)) throw EAutostartError("La ruta no está codificada en UTF-8: " + path);
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw EAutostartError("La ruta contiene caracteres de control: " + path);
  // CommandLineToArgvW's rules: backslashes are literal except before a double quote, where 2n
  // of them stand for n and 2n+1 for n and a literal quote. So the backslashes before a quote,
  // and those before the closing quote, are doubled.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : path) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(2 * backslashes + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace tirsolet::platform::autostart
