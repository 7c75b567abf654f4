// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>

namespace tirsolet::platform {

// Holds a descriptor for as long as its owner lives, and wraps the system calls that the program
// makes on files. A negative number means that nothing is held; Release leaves the object so, and
// both Close and move assignment go through it, so that one descriptor is not closed by two
// owners. The free functions work on a descriptor they do not own or on a path, and most return 0
// or an errno. Whole reads and writes share two loops, which take the actual system call as a
// parameter.
TFileDescriptor::~TFileDescriptor() {
  if (FFd >= 0) ::close(FFd);
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  // Without this test, moving an object onto itself would close the descriptor and go on holding
  // its number.
  if (this != &other) {
    if (FFd >= 0) ::close(FFd);
    FFd = other.Release();
  }
  return *this;
}

int TFileDescriptor::Release() noexcept {
  const int fd = FFd;
  FFd = -1;
  return fd;
}

int TFileDescriptor::Close() noexcept {
  if (FFd < 0) return 0;
  // Released before the call, so the destructor does not close it again whatever the outcome.
  // EINTR is not retried: on Linux the number is already free by then and may belong to a file
  // that another thread has just opened.
  return ::close(Release()) == 0 ? 0 : errno;
}

TFileDescriptor TFileDescriptor::Duplicate() const noexcept {
  if (FFd < 0) {
    // Set by hand so that the caller finds a reason in errno, just as after a failed fcntl.
    errno = EBADF;
    return TFileDescriptor();
  }
  // The copy shares the file offset with the original, so reading or seeking through one moves the
  // other.
  return TFileDescriptor(::fcntl(FFd, F_DUPFD_CLOEXEC, 0));
}

namespace {

// The loop of both writes: `put(bytes, chunk, done)` is one write(2) or pwrite(2).
template <class TPut>
int WriteLoop(const void* data, size_t count, size_t* written, TPut put) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int error = 0;
  while (done < count) {
    const size_t chunk =
        std::min<size_t>(count - done, static_cast<size_t>(std::numeric_limits<ssize_t>::max()));
    const ssize_t n = put(bytes + done, chunk, done);
    // A short write is no failure. If 4 of 10 bytes go out, the next turn gets bytes + 4 and a
    // chunk of 6.
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      error = EIO;  // a file never accepts nothing; taken as a failure, not retried for ever
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  // Filled in after an error too, so the caller knows how much went out before it.
  if (written != nullptr) *written = done;
  return error;
}

}  // namespace

int WriteAll(int fd, const void* data, size_t count, size_t* written) noexcept {
  return WriteLoop(data, count, written, [fd](const uint8_t* bytes, size_t chunk, size_t) {
    return ::write(fd, bytes, chunk);
  });
}

int WriteAllAt(int fd, const void* data, size_t count, off_t position, size_t* written) noexcept {
  return WriteLoop(data, count, written,
                   [fd, position](const uint8_t* bytes, size_t chunk, size_t done) {
                     // `done` is added because pwrite neither uses nor moves the file's own
                     // offset.
                     return ::pwrite(fd, bytes, chunk, position + static_cast<off_t>(done));
                   });
}

// Unlike its neighbours, gives the descriptor itself, which the caller must close, or -1 with the
// reason in errno.
int OpenFile(const std::string& path, int flags, int mode) noexcept {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

namespace {

// Reads up to `count` bytes with `readSome(buffer, most, done)` (read(2) or pread(2) of the next
// piece), retrying after a signal and stopping early only at the file's end: 0 or the errno.
template <typename TReadSome>
int ReadUntilEnd(void* data, size_t count, size_t* read, TReadSome readSome) noexcept {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  int error = 0;
  while (done < count) {
    const size_t chunk =
        std::min<size_t>(count - done, static_cast<size_t>(std::numeric_limits<ssize_t>::max()));
    const ssize_t n = readSome(bytes + done, chunk, done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      // The error stays 0 at the end of the file, so a caller that needs all `count` bytes has to
      // compare them with *read.
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (read != nullptr) *read = done;
  return error;
}

}  // namespace

int ReadAll(int fd, void* data, size_t count, size_t* read) noexcept {
  return ReadUntilEnd(data, count, read,
                      [fd](uint8_t* to, size_t most, size_t) { return ::read(fd, to, most); });
}

int ReadAllAt(int fd, void* data, size_t count, off_t position, size_t* read) noexcept {
  return ReadUntilEnd(data, count, read, [fd, position](uint8_t* to, size_t most, size_t done) {
    return ::pread(fd, to, most, position + static_cast<off_t>(done));
  });
}

// A size beyond the end extends the file with zeros; the descriptor's offset stays where it was
// either way.
int TruncateFile(int fd, off_t size) noexcept {
  int result;
  do {
    result = ::ftruncate(fd, size);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// fdatasync also flushes a changed size, which is needed to read the data back, but may leave out
// the timestamps.
int SyncFileData(int fd) noexcept {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

int SyncFolder(const std::string& folder) noexcept {
  TFileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.IsOpen()) return errno;
  int result;
  do {
    result = ::fsync(fd.Get());
  } while (result != 0 && errno == EINTR);
  // EINVAL is what a filesystem that cannot flush a folder answers; it counts as success.
  if (result != 0 && errno != EINVAL) return errno;
  return fd.Close();
}

int SeekFile(int fd, int64_t offset, int whence, int64_t& position) noexcept {
  static_assert(sizeof(off_t) == sizeof(int64_t), "built with 64-bit file offsets");
  const off_t result = ::lseek(fd, static_cast<off_t>(offset), whence);
  // `position` keeps its old value on failure.
  if (result == -1) return errno;
  position = result;
  return 0;
}

int DescribeFile(int fd, TFileFacts& facts) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  facts.Regular = S_ISREG(info.st_mode);
  facts.Size = info.st_size;
  return 0;
}

// The source is read by position, so its offset neither matters nor moves; the target is written
// from its current offset. With full reads, 150000 bytes go as 65536, 65536 and 18928, and the
// read that gives 0 ends the copy.
int CopyFromStart(int from, int to) noexcept {
  constexpr size_t kBlock = 1 << 16;
  char block[kBlock];
  for (off_t position = 0;;) {
    const ssize_t got = ::pread(from, block, kBlock, position);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int error = WriteAll(to, block, static_cast<size_t>(got))) return error;
    position += got;
  }
}

// A file that cannot be opened gives an empty text, and a failed read gives what came before it,
// so the caller cannot tell either from a short file.
std::string ReadSmallFile(const std::string& path, size_t limit) {
  std::string text;
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.IsOpen()) return text;
  char buffer[4096];
  while (text.size() < limit) {
    // Never asks for more than is left of the limit: with a limit of 5000, at most 4096 bytes and
    // then 904.
    const ssize_t got = ::read(file.Get(), buffer, std::min(sizeof buffer, limit - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace tirsolet::platform
