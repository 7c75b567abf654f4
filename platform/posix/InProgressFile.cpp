// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/InProgressFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tirsolet::platform {

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return home;
  const passwd* user = getpwuid(getuid());
  if (user != nullptr && user->pw_dir != nullptr && *user->pw_dir == '/') return user->pw_dir;
  throw EInProgressFileError(
      "No se sabe cuál es la carpeta personal del usuario (HOME no está definido)");
}

// mkdir -p with mode 0700 for every folder it creates.
void CreateFolders(const std::string& path) {
  for (size_t end = 1; end != std::string::npos;) {
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw EInProgressFileError("No se pudo crear la carpeta de las grabaciones " + path + ": " +
                                 Reason(errno));
    }
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw EInProgressFileError("No se pudo crear la carpeta de las grabaciones " + path + ": " +
                               Reason(errno != 0 ? errno : ENOTDIR));
  }
}

}  // namespace

std::string InProgressFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state != nullptr && *state == '/' ? state : HomeFolder() + "/.local/state";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = (base == "/" ? "" : base) + "/tirsolet";
  errno = 0;
  CreateFolders(folder);
  return folder;
}

int DrawInProgressNumber() {
  const auto clock = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::mt19937 generator(static_cast<std::mt19937::result_type>(clock));
  return std::uniform_int_distribution<int>(0, 999)(generator);
}

TLockedFile CreateInProgressFile(const std::string& folder, const std::function<int()>& draw) {
  const std::string base = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  for (int attempt = 0; attempt < kInProgressNameTries; ++attempt) {
    const std::string path = base + std::to_string(draw()) + ".wav";
    TFileDescriptor fd(
        open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
    if (fd.IsOpen()) {
      // Held from now until the recording is saved or discarded. Another program may be looking
      // at the new, empty file for an instant (its search for interrupted recordings): wait.
      int locked;
      do {
        locked = flock(fd.Get(), LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      if (locked != 0) {
        const int error = errno;
        unlink(path.c_str());
        throw EInProgressFileError("No se pudo bloquear el archivo temporal " + path + ": " +
                                   Reason(error));
      }
      return {path, std::move(fd)};
    }
    if (errno != EEXIST) {
      throw EInProgressFileError("No se pudo crear el archivo temporal " + path + ": " +
                                 Reason(errno));
    }
  }
  throw EInProgressFileError("No se encontró un nombre libre para el archivo temporal en " +
                             folder + " tras " + std::to_string(kInProgressNameTries) +
                             " intentos");
}

std::vector<TLockedFile> FindOrphans(const std::string& folder,
                                     std::vector<std::string>* unopened) {
  struct TFound {
    TLockedFile File;
    struct timespec Changed;
  };
  std::vector<TFound> found;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    if (errno != ENOENT && unopened != nullptr) unopened->push_back(folder + ": " + Reason(errno));
    return {};
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    // O_NONBLOCK: a planted FIFO must not hang the start.
    TFileDescriptor fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.IsOpen()) {
      // A link or a folder is nothing of ours; anything else is worth saying.
      if (errno != ELOOP && errno != EISDIR && unopened != nullptr)
        unopened->push_back(path + ": " + Reason(errno));
      continue;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a recording going on
    found.push_back({{path, std::move(fd)}, info.st_mtim});
  }
  closedir(listing);
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    if (a.Changed.tv_sec != b.Changed.tv_sec) return a.Changed.tv_sec < b.Changed.tv_sec;
    if (a.Changed.tv_nsec != b.Changed.tv_nsec) return a.Changed.tv_nsec < b.Changed.tv_nsec;
    return a.File.Path < b.File.Path;
  });
  std::vector<TLockedFile> orphans;
  for (TFound& item : found) orphans.push_back(std::move(item.File));
  return orphans;
}

}  // namespace tirsolet::platform
