// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WriteThenRename.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileDescriptor.h"

namespace tirsolet::platform {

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

TReplaceResult WriteThenRename(const std::string& target, mode_t mode,
                               const std::function<int(int fd)>& fill) {
  TReplaceResult result;
  std::string newFile = FolderOf(target) + "/.tirsolet-XXXXXX";
  TFileDescriptor fd(::mkostemp(newFile.data(), O_CLOEXEC));
  if (!fd.IsOpen()) {
    result.Step = TReplaceStep::Create;
    result.Error = errno;
    return result;
  }
  result.NewFilePath = newFile;
  int error = fill(fd.Get());
  if (error == 0 && ::fchmod(fd.Get(), mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
  if (error == 0) error = fd.Close();
  if (error != 0) {
    ::unlink(newFile.c_str());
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
  result.Error = SyncFolderOf(target);
  if (result.Error != 0) result.Step = TReplaceStep::SyncFolder;
  return result;
}

TReplaceResult WriteThenRename(const std::string& target, mode_t mode, const std::string& content) {
  return WriteThenRename(
      target, mode, [&content](int fd) { return WriteAll(fd, content.data(), content.size()); });
}

}  // namespace tirsolet::platform
