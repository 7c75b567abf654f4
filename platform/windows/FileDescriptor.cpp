// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptors of the C runtime, each owning a handle; the calls that need more than the runtime
// offers (positioned reads and writes, the end of the file) take the handle behind it.
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/windows/ErrorCodes.h"
#include "platform/windows/Handles.h"
#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

TFileDescriptor::~TFileDescriptor() {
  if (FFd >= 0) ::_close(FFd);
}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    if (FFd >= 0) ::_close(FFd);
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
  return ::_close(Release()) == 0 ? 0 : errno;
}

TFileDescriptor TFileDescriptor::Duplicate() const noexcept {
  const HANDLE handle = HandleOf(FFd);
  if (handle == nullptr) return TFileDescriptor();
  // A second handle on the same file object (one offset for both), not inherited by child
  // processes: what close-on-exec gives on POSIX.
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    errno = LastErrno();
    return TFileDescriptor();
  }
  return TFileDescriptor(AdoptHandle(copy));
}

int OpenFile(const std::string& path, int flags, int mode) noexcept {
  // Always in binary mode: text mode would turn newline bytes of the audio into pairs.
  return ::_wopen(Widen(path).c_str(), flags | _O_BINARY, mode);
}

namespace {

// A read or write at a position through a handle opened for synchronous use moves the handle's
// file pointer to the end of what it moved; the descriptor's offset is that pointer. Kept here
// and put back when the object goes, so that a positioned call leaves the offset alone, as
// pread(2) and pwrite(2) do.
class TOffsetKeeper {
 public:
  explicit TOffsetKeeper(HANDLE handle) : FHandle(handle) {
    FKept = SetFilePointerEx(handle, LARGE_INTEGER{}, &FOffset, FILE_CURRENT) != 0;
  }
  ~TOffsetKeeper() {
    if (FKept) SetFilePointerEx(FHandle, FOffset, nullptr, FILE_BEGIN);
  }
  TOffsetKeeper(const TOffsetKeeper&) = delete;
  TOffsetKeeper& operator=(const TOffsetKeeper&) = delete;

 private:
  HANDLE FHandle;
  LARGE_INTEGER FOffset{};
  bool FKept = false;
};

OVERLAPPED At(int64_t position) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
  return at;
}

// The largest piece one call moves.
constexpr size_t kLargestPiece = 1u << 30;

// One ReadFile at `position`: 0 and the bytes read (0 at the end of the file), or an errno.
int ReadPieceAt(HANDLE handle, void* data, size_t count, int64_t position, size_t& got) {
  OVERLAPPED at = At(position);
  DWORD n = 0;
  got = 0;
  if (!ReadFile(handle, data, static_cast<DWORD>(std::min(count, kLargestPiece)), &n, &at)) {
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF ? 0 : ErrnoFromWindows(error);
  }
  got = n;
  return 0;
}

}  // namespace

int WriteAll(int fd, const void* data, size_t count, size_t* written) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int error = 0;
  if (fd < 0 && count > 0) error = EBADF;
  while (error == 0 && done < count) {
    const int n =
        ::_write(fd, bytes + done, static_cast<unsigned>(std::min(count - done, kLargestPiece)));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      error = EIO;  // a file never accepts nothing; taken as a failure, not retried for ever
    } else {
      error = errno != 0 ? errno : EIO;
    }
  }
  if (written != nullptr) *written = done;
  return error;
}

int WriteAllAt(int fd, const void* data, size_t count, off_t position, size_t* written) noexcept {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int error = 0;
  if (count > 0) {
    const HANDLE handle = HandleOf(fd);
    if (handle == nullptr) {
      error = EBADF;
    } else {
      const TOffsetKeeper keeper(handle);
      while (done < count) {
        OVERLAPPED at = At(static_cast<int64_t>(position) + static_cast<int64_t>(done));
        DWORD n = 0;
        if (!WriteFile(handle, bytes + done,
                       static_cast<DWORD>(std::min(count - done, kLargestPiece)), &n, &at)) {
          // A handle not open for writing: EBADF, as write(2) and the runtime's _write say.
          const DWORD failure = GetLastError();
          error = failure == ERROR_ACCESS_DENIED ? EBADF : ErrnoFromWindows(failure);
          break;
        }
        if (n == 0) {
          error = EIO;
          break;
        }
        done += n;
      }
    }
  }
  if (written != nullptr) *written = done;
  return error;
}

int ReadAll(int fd, void* data, size_t count, size_t* read) noexcept {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  int error = 0;
  while (done < count) {
    const int n =
        ::_read(fd, bytes + done, static_cast<unsigned>(std::min(count - done, kLargestPiece)));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;  // the end of the file
    } else {
      error = errno != 0 ? errno : EIO;
      break;
    }
  }
  if (read != nullptr) *read = done;
  return error;
}

int ReadAllAt(int fd, void* data, size_t count, off_t position, size_t* read) noexcept {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t done = 0;
  int error = 0;
  if (count > 0) {
    const HANDLE handle = HandleOf(fd);
    if (handle == nullptr) {
      error = EBADF;
    } else {
      const TOffsetKeeper keeper(handle);
      while (done < count) {
        size_t got = 0;
        error = ReadPieceAt(handle, bytes + done, count - done,
                            static_cast<int64_t>(position) + static_cast<int64_t>(done), got);
        if (error != 0 || got == 0) break;  // a failure, or the end of the file
        done += got;
      }
    }
  }
  if (read != nullptr) *read = done;
  return error;
}

int TruncateFile(int fd, off_t size) noexcept {
  if (size < 0) return EINVAL;
  const HANDLE handle = HandleOf(fd);
  if (handle == nullptr) return EBADF;
  // Sets the end without moving the offset, as ftruncate(2) does.
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 0 : LastErrno();
}

int SyncFileData(int fd) noexcept {
  const HANDLE handle = HandleOf(fd);
  if (handle == nullptr) return EBADF;
  return FlushFileBuffers(handle) ? 0 : LastErrno();
}

int SyncFolder(const std::string&) noexcept { return 0; }

int SeekFile(int fd, int64_t offset, int whence, int64_t& position) noexcept {
  const int64_t result = ::_lseeki64(fd, offset, whence);
  if (result == -1) return errno != 0 ? errno : EINVAL;
  position = result;
  return 0;
}

int DescribeFile(int fd, TFileFacts& facts) noexcept {
  struct _stat64 info {};
  if (::_fstat64(fd, &info) != 0) return errno != 0 ? errno : EBADF;
  facts.Regular = (info.st_mode & _S_IFMT) == _S_IFREG;
  facts.Size = info.st_size;
  return 0;
}

int CopyFromStart(int from, int to) noexcept {
  const HANDLE handle = HandleOf(from);
  if (handle == nullptr) return EBADF;
  const TOffsetKeeper keeper(handle);
  constexpr size_t kBlock = 1 << 16;
  char block[kBlock];
  for (int64_t position = 0;;) {
    size_t got = 0;
    if (const int error = ReadPieceAt(handle, block, kBlock, position, got)) return error;
    if (got == 0) return 0;
    if (const int error = WriteAll(to, block, got)) return error;
    position += static_cast<int64_t>(got);
  }
}

std::string ReadSmallFile(const std::string& path, size_t limit) {
  std::string text;
  const TFileDescriptor file(::_wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  if (!file.IsOpen()) return text;
  char buffer[4096];
  while (text.size() < limit) {
    const int got = ::_read(file.Get(), buffer,
                            static_cast<unsigned>(std::min(sizeof buffer, limit - text.size())));
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace tirsolet::platform
