// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login through the XDG autostart entry. The entry is read and written with plain POSIX
// calls so that this unit needs no toolkit.
#include "platform/Autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/WriteThenRename.h"

namespace tirsolet::platform::autostart {

namespace {

// Reads, writes and removes the desktop entry that starts the program at login. Reading goes from
// ReadEntryFile, which limits the size, through ParseEntry, which checks the text and picks out
// the command and whether the entry is switched off, to ReadExec. Writing goes the other way:
// Enable builds the complete text around the quoted path, makes the folder and hands the text to
// WriteThenRename. The entry's path is worked out from the environment on each call, so nothing is
// remembered between calls. Failures are thrown as EAutostartError with a message in Spanish,
// while a missing entry is an ordinary answer.
constexpr const char* kEntryName = "tirsolet.desktop";
// An autostart entry is a few hundred bytes; anything far larger is not ours to read.
constexpr off_t kMaxEntrySize = 64 * 1024;

// Takes the code as an argument instead of reading errno, because Enable passes on codes that
// WriteThenRename returned. Being [[noreturn]], it also lets the cases in Enable's switch end
// without a break.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EAutostartError(what + " " + path + ": " + std::strerror(error));
}

// For an entry that is refused although no system call failed, so there is no errno to add.
[[noreturn]] void FailParse(const std::string& path, const std::string& reason) {
  throw EAutostartError("La entrada de inicio automático " + path + " no es válida: " + reason);
}

// An empty string fails as well, since its first character is the terminator: a variable set to
// nothing counts as unset.
bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  // getpwuid_r puts the strings of the entry in this buffer, so pw_dir has to become a std::string
  // before the buffer goes, as the return below does.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also gives 0, with `found` left null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      IsAbsolute(found->pw_dir))
    return found->pw_dir;
  throw EAutostartError("No se encontró la carpeta personal del usuario");
}

// $XDG_CONFIG_HOME when it holds an absolute path; otherwise ~/.config, as the XDG rules say.
std::string ConfigHome() {
  const char* configured = std::getenv("XDG_CONFIG_HOME");
  if (IsAbsolute(configured)) return configured;
  return HomeDirectory() + "/.config";
}

std::string AutostartDirectory() { return ConfigHome() + "/autostart"; }

// Decodes each sequence and then judges the code point, so overlong forms and surrogates are
// refused along with broken byte patterns. C3 B1 gives 3, then (3 << 6) | 0x31 = 0xF1, which is at
// least 0x80 and passes; C0 80 gives 0 and is refused.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Has to come before the continuation bytes are read, or a sequence cut short at the end would
    // lead the loop past the text.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: the lowest code that needs that many bytes. The first two places are only
    // fillers, as single bytes were dealt with above.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// ---- Reading --------------------------------------------------------------------------------

// The entry's bytes; false when there is no entry.
bool ReadEntryFile(const std::string& path, std::string& content) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. Both are then refused by the S_ISREG test.
  const TFileDescriptor entry(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!entry.IsOpen()) {
    // ENOTDIR means that something on the way is not a folder, so there can be no entry below it
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail("No se pudo abrir la entrada de inicio automático", path, errno);
  }
  const int fd = entry.Get();

  struct stat info {};
  if (fstat(fd, &info) != 0) Fail("No se pudo leer la entrada de inicio automático", path, errno);
  if (!S_ISREG(info.st_mode)) FailParse(path, "no es un archivo normal");
  if (info.st_size > kMaxEntrySize) FailParse(path, "es demasiado grande");

  content.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail("No se pudo leer la entrada de inicio automático", path, errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
    // The size was tested before reading, but the file may grow meanwhile; this keeps the limit on
    // what is really read.
    if (content.size() > static_cast<size_t>(kMaxEntrySize)) FailParse(path, "es demasiado grande");
  }
  return true;
}

// The result is a view into the same bytes and must not outlive them.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsValidKey(std::string_view key) {
  // Name, optionally followed by a locale in brackets: Name[es_ES].
  const size_t bracket = key.find('[');
  const std::string_view name = key.substr(0, bracket);
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  if (bracket == std::string_view::npos) return true;
  // For Name[es_ES] the size is 11 and the bracket is at 4, so the 5 characters from position 5
  // are searched for stray brackets. Name[] fails the size test, as 6 is not above 6.
  return key.size() > bracket + 2 && key.back() == ']' &&
         key.substr(bracket + 1, key.size() - bracket - 2).find_first_of("[]") ==
             std::string_view::npos;
}

// Undoes the string escapes of a value: \s \n \t \r \\.
std::string UnescapeValue(std::string_view value, const std::string& path) {
  std::string result;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      result += value[i];
      continue;
    }
    // Steps onto the character after the backslash, so that a pair is consumed together: in \\n
    // the second backslash belongs to the first, and the n stays a letter.
    if (++i == value.size()) FailParse(path, "termina con una barra invertida");
    switch (value[i]) {
      case 's':
        result += ' ';
        break;
      case 'n':
        result += '\n';
        break;
      case 't':
        result += '\t';
        break;
      case 'r':
        result += '\r';
        break;
      case '\\':
        result += '\\';
        break;
      default:
        FailParse(path, std::string("secuencia de escape desconocida \\") + value[i]);
    }
  }
  return result;
}

// `exec` has only the string escapes undone: the quotes, their backslashes and the doubled % that
// QuoteExecArgument writes are still in it. It stays empty when the entry has no Exec key.
struct EntryKeys {
  std::string exec;
  bool hidden = false;
};

// Lines in groups that do not matter here are checked too, so one malformed line anywhere refuses
// the whole entry.
EntryKeys ParseEntry(const std::string& content, const std::string& path) {
  if (!IsValidUtf8(content)) FailParse(path, "no está codificada en UTF-8");
  EntryKeys keys;
  bool seenGroup = false;
  bool inDesktopEntry = false;
  size_t start = 0;
  int lineNumber = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    // The last line may lack its newline; `start` then lands one past the size, which ends the
    // loop.
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    // Trim leaves a carriage return alone, so without this a value from a file with CR LF endings
    // would not compare equal to "true".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = "línea " + std::to_string(lineNumber);

    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']' || trimmed.size() < 3)
        FailParse(path, where + ": cabecera de grupo incorrecta");
      const std::string_view group = trimmed.substr(1, trimmed.size() - 2);
      if (!seenGroup && group != "Desktop Entry")
        FailParse(path, "el primer grupo no es [Desktop Entry]");
      seenGroup = true;
      inDesktopEntry = group == "Desktop Entry";
      continue;
    }
    // The first = separates, so a value may contain more of them, as in Exec=program --option=1.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !IsValidKey(Trim(line.substr(0, equals))))
      FailParse(path, where + ": no es una línea clave=valor");
    if (!seenGroup) FailParse(path, where + ": clave fuera de un grupo");
    // An Exec in a later group, such as that of a desktop action, must not replace the entry's
    // own.
    if (!inDesktopEntry) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key == "Exec") keys.exec = UnescapeValue(value, path);
    if (key == "Hidden") keys.hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled" && value == "false") keys.hidden = true;
  }
  if (!seenGroup) FailParse(path, "falta el grupo [Desktop Entry]");
  return keys;
}

// ---- Writing --------------------------------------------------------------------------------

// Creates `directory` and its missing parents (mode 0700, as the XDG rules ask).
void MakeDirectories(const std::string& directory) {
  size_t slash = 0;
  do {
    // Starting at slash + 1 passes over the root's slash. For /a/b the prefixes are /a and then,
    // with `slash` at npos, the whole of /a/b. The `continue`s below still go through the loop's
    // condition, so they end it after the last prefix.
    slash = directory.find('/', slash + 1);
    const std::string prefix = directory.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // EEXIST gets here when the name is taken by something other than a folder; "not a directory"
    // tells the user more than "exists".
    Fail("No se pudo crear la carpeta", prefix, error == EEXIST ? ENOTDIR : error);
  } while (slash != std::string::npos);
}

// QuoteExecArgument throws on a path that it cannot express. Enable calls this before touching the
// disk, so such a path leaves an old entry as it was.
std::string BuildEntry(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.4\n"
         "Name=Tirsolet\n"
         "Comment=Graba sonido desde la bandeja del sistema\n"
         "Exec=" +
         QuoteExecArgument(executable) +
         "\n"
         "Icon=tirsolet\n"
         "Terminal=false\n";
}

}  // namespace

std::string EntryPath() { return AutostartDirectory() + "/" + kEntryName; }

// Empty when there is no entry, when it is hidden or when it has no command; a malformed entry
// throws instead.
std::string ReadExec() {
  const std::string path = EntryPath();
  std::string content;
  if (!ReadEntryFile(path, content)) return {};
  const EntryKeys keys = ParseEntry(content, path);
  // A hidden entry counts as deleted: the desktop does not start it.
  return keys.hidden ? std::string() : keys.exec;
}

void Enable(const std::string& executable) {
  if (!IsAbsolute(executable.c_str()))
    throw EAutostartError("La ruta del programa no es absoluta: " + executable);
  const std::string content = BuildEntry(executable);
  const std::string directory = AutostartDirectory();
  MakeDirectories(directory);
  const std::string target = directory + "/" + kEntryName;
  // The whole file is replaced, so a Hidden=true in the old entry goes with it.
  const TReplaceResult result = WriteThenRename(target, 0644, content);
  switch (result.Step) {
    case TReplaceStep::Done:
      return;
    case TReplaceStep::Create:
      Fail("No se pudo crear un archivo en", directory, result.Error);
    case TReplaceStep::Write:
      Fail("No se pudo escribir", result.NewFilePath, result.Error);
    case TReplaceStep::Rename:
      Fail("No se pudo reemplazar", target, result.Error);
    // The target already holds the new entry here, although Enable throws.
    case TReplaceStep::SyncFolder:
      Fail("No se pudo asegurar en disco la carpeta", directory, result.Error);
  }
}

void Disable() {
  const std::string path = EntryPath();
  if (unlink(path.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    Fail("No se pudo borrar la entrada de inicio automático", path, errno);
}

std::string QuoteExecArgument(const std::string& path) {
  // ParseEntry refuses anything but UTF-8, so a path in another encoding must not get into the
  // entry.
  if (!IsValidUtf8(path))
    throw EAutostartError(
        "La ruta no está codificada en UTF-8 y no cabe en una entrada de "
        "escritorio: " +
        path);
  // Two layers: inside the double quotes, " ` $ and \ take a backslash; then the value's own
  // string escapes double every backslash and spell out the control characters. A literal %
  // is %% (field codes are expanded before the quotes are read).
  std::string quoted = "\"";
  for (char c : path) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Two backslashes reach the file. A folder a$b is written a\\$b, becomes a\$b once the
        // string escapes are undone, and a$b once the quotes are read.
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        // Four backslashes reach the file: the string escapes halve them to two, and the quotes to
        // one.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
        // A raw newline would end the Exec line and leave the rest of the path to be read as a
        // line of its own.
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        // Where char is signed, the bytes of a non-ASCII letter are negative; without the cast
        // they would count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          throw EAutostartError("La ruta contiene caracteres de control: " + path);
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace tirsolet::platform::autostart
