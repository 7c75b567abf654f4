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
#include <cstdlib>
#include <cstring>

#include "platform/InProgressFileSystem.h"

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

// Sets the folder named by the descriptor `folder` (opened with O_PATH) to 0700: through its entry
// in /proc, which leads to that very folder; where /proc is missing, through the folder opened for
// reading, which its mode may allow. Returns 0 or the errno.
int MakePrivate(int folder) {
  const std::string itself = "/proc/self/fd/" + std::to_string(folder);
  if (chmod(itself.c_str(), 0700) == 0) return 0;
  const int error = errno;
  const TFileDescriptor readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable.IsOpen()) return error;
  return fchmod(readable.Get(), 0700) == 0 ? 0 : errno;
}

// Checks a folder of recordings (or a parent created for it): a folder of the user's own, not a
// link; one with a wider mode is made private (0700). Throws naming the folder and what is wrong.
void CheckOwnFolder(const std::string& path) {
  const auto refuse = [&path](const std::string& problem) {
    return EInProgressFileError("No se puede grabar en la carpeta " + path + ": " + problem);
  };
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) throw refuse("no se pudo examinar (" + Reason(errno) + ")");
  if (S_ISLNK(named.st_mode)) throw refuse("es un enlace, no una carpeta");
  if (!S_ISDIR(named.st_mode)) throw refuse("no es una carpeta");
  if (named.st_uid != geteuid())
    throw refuse("es de otro usuario (uid " + std::to_string(named.st_uid) + ")");
  // Made private through a descriptor of that very folder, never through a link put in its place;
  // a descriptor that only names it, so that a folder its owner may not read (mode 0000) is
  // repaired as well.
  const TFileDescriptor folder(open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!folder.IsOpen() || fstat(folder.Get(), &opened) != 0)
    throw refuse("no se pudo abrir (" + Reason(errno) + ")");
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || opened.st_uid != geteuid())
    throw refuse("cambió mientras se examinaba");
  if ((opened.st_mode & 07777) == 0700) return;
  if (const int error = MakePrivate(folder.Get())) {
    throw refuse((opened.st_mode & 0077) != 0
                     ? "otros usuarios pueden entrar en ella y no se pudo hacer privada (" +
                           Reason(error) + ")"
                     : "no se pudo dar permiso a su dueño para usarla (" + Reason(error) + ")");
  }
}

// mkdir -p with mode 0700 for every folder it creates; the folder itself and each one created are
// then checked as the user's own and private.
void CreateFolders(const std::string& path) {
  std::vector<std::string> created;
  for (size_t end = 1; end != std::string::npos;) {
    end = path.find('/', end + 1);
    const std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0700) == 0) {
      created.push_back(part);
    } else if (errno != EEXIST) {
      throw EInProgressFileError("No se pudo crear la carpeta de las grabaciones " + path + ": " +
                                 Reason(errno));
    }
  }
  for (const std::string& folder : created) CheckOwnFolder(folder);
  if (created.empty() || created.back() != path) CheckOwnFolder(path);
}

}  // namespace

std::string InProgressFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state != nullptr && *state == '/' ? state : HomeFolder() + "/.local/state";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = (base == "/" ? "" : base) + "/tirsolet";
  CreateFolders(folder);
  return folder;
}

namespace detail {

bool CreateHeldFile(const std::string& folder, const std::string& name, TLockedFile& file) {
  const std::string path = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + name;
  TFileDescriptor fd(open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) {
    if (errno == EEXIST) return false;
    throw EInProgressFileError("No se pudo crear el archivo temporal " + path + ": " +
                               Reason(errno));
  }
  // Held from now until the recording is saved or discarded. Another program may be looking at
  // the new, empty file for an instant (its search for interrupted recordings): wait.
  int locked;
  do {
    locked = flock(fd.Get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    RemoveNameOf(path, fd.Get());
    throw EInProgressFileError("No se pudo bloquear el archivo temporal " + path + ": " +
                               Reason(error));
  }
  // The new name reaches the disk now, so that a power cut during the recording cannot lose the
  // file's entry with the audio that its own flushes brought to the disk.
  if (const int error = SyncFolder(folder)) {
    RemoveNameOf(path, fd.Get());
    throw EInProgressFileError("No se pudo asegurar en el disco el archivo temporal " + path +
                               ": " + Reason(error));
  }
  file = {path, std::move(fd)};
  return true;
}

}  // namespace detail

void VisitOrphans(const std::string& folder, const std::function<void(TLockedFile&)>& visit,
                  std::vector<std::string>* unopened) {
  const auto note = [unopened](const std::string& problem) {
    if (unopened != nullptr) unopened->push_back(problem);
  };
  struct TFound {
    std::string Path;
    struct timespec Changed;
  };
  std::vector<TFound> found;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    if (errno != ENOENT) note(folder + ": " + Reason(errno));
    return;
  }
  // Listed first, by their own entries (no link followed), so that the files are then opened one
  // at a time, oldest first.
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) note(path + ": " + Reason(errno));
      continue;
    }
    // A link, a folder or a special file is nothing of ours.
    if (!S_ISREG(info.st_mode)) continue;
    if (info.st_uid != geteuid()) {
      note(path + ": es de otro usuario");
      continue;
    }
    found.push_back({path, info.st_mtim});
  }
  closedir(listing);
  std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
    if (a.Changed.tv_sec != b.Changed.tv_sec) return a.Changed.tv_sec < b.Changed.tv_sec;
    if (a.Changed.tv_nsec != b.Changed.tv_nsec) return a.Changed.tv_nsec < b.Changed.tv_nsec;
    return a.Path < b.Path;
  });
  for (const TFound& item : found) {
    // O_NONBLOCK: a FIFO put there meanwhile must not hang the start.
    TLockedFile file{item.Path,
                     TFileDescriptor(open(item.Path.c_str(),
                                          O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)),
                     item.Changed.tv_sec};
    if (!file.Fd.IsOpen()) {
      if (errno != ENOENT && errno != ELOOP) note(item.Path + ": " + Reason(errno));
      continue;
    }
    // What was opened is checked again: the name may lead elsewhere by now.
    struct stat info {};
    if (fstat(file.Fd.Get(), &info) != 0) {
      note(item.Path + ": " + Reason(errno));
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    if (info.st_uid != geteuid()) {
      note(item.Path + ": es de otro usuario");
      continue;
    }
    if (flock(file.Fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a recording going on
    visit(file);
  }
}

bool IsNameOf(const std::string& path, int fd) {
  struct stat named {};
  struct stat held {};
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &held) == 0 && S_ISREG(named.st_mode) &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

int KeepLastWritten(const TLockedFile& file) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(file.LastWritten), 0}};
  return futimens(file.Fd.Get(), times) == 0 ? 0 : errno;
}

int RemoveNameOf(const std::string& path, int fd) {
  if (!IsNameOf(path, fd)) return 0;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

TLockedFile CopyIntoNewInProgressFile(int fd, const std::string& folder) {
  TLockedFile copy = CreateInProgressFile(folder);
  int error = CopyFromStart(fd, copy.Fd.Get());
  if (error == 0 && fsync(copy.Fd.Get()) != 0) error = errno;
  if (error != 0) {
    RemoveNameOf(copy.Path, copy.Fd.Get());
    throw EInProgressFileError("No se pudo copiar la grabación en " + copy.Path + ": " +
                               Reason(error));
  }
  return copy;
}

}  // namespace tirsolet::platform
