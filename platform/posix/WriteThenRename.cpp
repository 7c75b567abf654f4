// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WriteThenRename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

// Replaces a file so that its name leads to either the old content or the complete new one.
// WriteThenRename fills a new file in the target's own folder, sets its mode, syncs and closes it,
// renames it over the target and then syncs the folder. Where the system allows, the new file has
// no name until it is complete; otherwise it has a temporary one from the start. The result's Step
// and Error tell where a failure stopped it.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncFolderOf(const std::string& path) {
  TFileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen() || ::fsync(folder.Get()) != 0) return errno;
  return folder.Close();
}

namespace {

constexpr const char* kNewFilePrefix = "/.tirsolet-";

// A new file without a name in `folder` (O_TMPFILE), or a closed descriptor with errno set.
// Unnamed files need the kernel's and the filesystem's support, and /proc to be linked later.
TFileDescriptor CreateUnnamed(const std::string& folder) {
  // LinkNewName goes through /proc/self/fd, so without it this fails up front, with an errno that
  // WriteThenRename answers by creating a named file.
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return TFileDescriptor();
  }
  return TFileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

}  // namespace

int LinkNewName(int fd, const std::string& folder, std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid()));
  // sizeof counts the terminating NUL: 63 - 2 = 61, the index of the last of the 62 characters.
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  const std::string fromProc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + kNewFilePrefix;
    for (int i = 0; i < 6; ++i) name += kLetters[letter(generator)];
    // The /proc entry is a symbolic link, and following it links the open file itself. linkat
    // never replaces an existing name, so EEXIST just leads to another random one.
    if (::linkat(AT_FDCWD, fromProc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

TReplaceResult WriteThenRename(const std::string& target, mode_t mode,
                               const std::function<int(int fd)>& fill) {
  TReplaceResult result;
  const std::string folder = FolderOf(target);
  std::string newFile;
  TFileDescriptor fd = CreateUnnamed(folder);
  const bool unnamed = fd.IsOpen();
  // These three lead to the named file below; any other error, such as EACCES, ends the call.
  if (!unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    result.Step = TReplaceStep::Create;
    result.Error = errno;
    return result;
  }
  if (!unnamed) {
    // No unnamed files here: a named one from the start.
    newFile = folder + kNewFilePrefix + "XXXXXX";
    fd = TFileDescriptor(::mkostemp(newFile.data(), O_CLOEXEC));
    if (!fd.IsOpen()) {
      result.Step = TReplaceStep::Create;
      result.Error = errno;
      return result;
    }
    result.NewFilePath = newFile;
  }
  int error = fill(fd.Get());
  if (error == 0 && ::fchmod(fd.Get(), mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
  if (error == 0 && unnamed) {
    // Complete and on disk: only now does it appear in the folder, for the rename.
    error = LinkNewName(fd.Get(), folder, newFile);
    if (error == 0) result.NewFilePath = newFile;
  }
  if (error == 0) error = fd.Close();
  if (error != 0) {
    // Empty while the file has no name: closing the descriptor is then enough to discard it.
    if (!result.NewFilePath.empty()) ::unlink(newFile.c_str());
    result.Step = TReplaceStep::Write;
    result.Error = error;
    return result;
  }
  if (::rename(newFile.c_str(), target.c_str()) != 0) {
    result.Error = errno;
    result.Step = TReplaceStep::Rename;
    ::unlink(newFile.c_str());
    return result;
  }
  // The target is already replaced here: an error means that the rename may not survive a crash.
  result.Error = SyncFolderOf(target);
  if (result.Error != 0) result.Step = TReplaceStep::SyncFolder;
  return result;
}

TReplaceResult WriteThenRename(const std::string& target, mode_t mode, const std::string& content) {
  return WriteThenRename(
      target, mode, [&content](int fd) { return WriteAll(fd, content.data(), content.size()); });
}

}  // namespace tirsolet::platform
