// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

namespace {

constexpr size_t kUserDirsLimit = 65536;  // a user-dirs file is a few lines

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The value of `key` in a user-dirs file: lines KEY="VALUE", where VALUE is "$HOME/..." or an
// absolute path, with shell escapes (\", \\, \$, \`). Empty when the file does not set it.
std::string UserDirsValue(const std::string& text, const std::string& key,
                          const std::string& home) {
  std::string found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    line.erase(0, at);
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    size_t i = 0;
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
      path = home;
      i = 5;
    } else if (value.empty() || value[0] != '/') {
      continue;  // neither under $HOME nor absolute: not a valid entry
    }
    for (; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      path += value[i];
    }
    found = path;  // the last line that sets the key wins, as when the shell reads the file
  }
  return found;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr && result->pw_dir != nullptr) {
    home = result->pw_dir;
  }
  return home;
}

std::string MusicFolder() {
  const std::string home = HomeFolder();
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = home.empty() ? "" : home + "/.config";
  std::string music;
  if (!config.empty())
    music = UserDirsValue(ReadSmallFile(config + "/user-dirs.dirs", kUserDirsLimit),
                          "XDG_MUSIC_DIR", home);
  if (music.empty()) music = Environment("XDG_MUSIC_DIR");
  music = WithoutTrailingSlashes(music);
  // xdg-user-dirs sets a folder that is not wanted to the home folder itself.
  if (music.empty() || music == WithoutTrailingSlashes(home) || !IsFolder(music)) return {};
  return music;
}

}  // namespace tirsolet::platform
