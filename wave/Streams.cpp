// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams: the size helper of the abstract stream, the file stream over the platform's file
// calls and the memory stream.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "wave/Classes.h"

// Transfers and positioning report failure differently: reads and writes return the number of
// bytes moved, while a seek or size change that cannot be done throws EStreamError. The base class
// builds its helpers on the virtual Seek and Write, which is how the memory stream gets its
// WriteAt. The file stream leaves its position to the descriptor and turns the platform's error
// numbers into FLastError or exception text. The memory stream keeps FPosition beside its bytes.
// Nothing here locks, so callers that share a stream's position must take turns.
int64_t TStream::WriteAt(int64_t position, const void* buffer, int64_t count) {
  Seek(position, soBeginning);
  return Write(buffer, count);
}

// Measures by moving to the end and back, so the stream must be seekable. From position 10 in a
// 100-byte stream the three seeks give 10, 100 and 10, and the result is 100.
int64_t TStream::Size() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

// ---- TFileStream ----------------------------------------------------------------------------

namespace {

std::string SystemReason(int error) { return std::strerror(error); }

// Every open: never inherited by a program started meanwhile, and on Windows in binary mode (text
// mode would turn the audio's newline bytes into pairs).
#ifdef _WIN32
constexpr int kEveryOpen = O_BINARY | O_NOINHERIT;
constexpr int kNoFollow = 0;  // a link is opened as the file it names
#else
constexpr int kEveryOpen = O_CLOEXEC;
// Creating also truncates, so a symbolic link as the last part of the path makes the open fail
// instead of emptying the file it points to.
constexpr int kNoFollow = O_NOFOLLOW;
#endif

// fmCreate must be compared whole before the mask: 0xFFFF & 0x000F is 15, which would end in the
// default case. Bits above the low four are otherwise ignored, and -1 marks an invalid mode.
int OpenFlags(uint16_t mode) {
  if (mode == fmCreate) return O_RDWR | O_CREAT | O_TRUNC | kNoFollow | kEveryOpen;
  switch (mode & 0x000F) {
    case fmOpenRead:
      return O_RDONLY | kEveryOpen;
    case fmOpenWrite:
      return O_WRONLY | kEveryOpen;
    case fmOpenReadWrite:
      return O_RDWR | kEveryOpen;
    default:
      return -1;
  }
}

int WhenceOf(TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      return SEEK_SET;
    case soCurrent:
      return SEEK_CUR;
    case soEnd:
      return SEEK_END;
  }
  return -1;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  const int flags = OpenFlags(mode);
  if (flags == -1) {
    throw EFOpenError("Cannot open file \"" + fileName + "\": invalid open mode " +
                      std::to_string(mode));
  }
  FHandle =
      tirsolet::platform::TFileDescriptor(tirsolet::platform::OpenFile(fileName, flags, 0666));
  if (!FHandle.IsOpen()) {
    // Taken before the message is built, because building strings may itself change errno.
    const std::string reason = SystemReason(errno);
    if (mode == fmCreate) throw EFCreateError("Cannot create file \"" + fileName + "\": " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\": " + reason);
  }
}

TFileStream::TFileStream(int fd, std::string fileName)
    : FHandle(fd), FFileName(std::move(fileName)) {
  if (!FHandle.IsOpen()) {
    // The message uses the member, since the parameter has already been moved from.
    throw EFOpenError("Cannot open file \"" + FFileName + "\": invalid file descriptor");
  }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  // Also keeps a negative count from turning into a huge size_t below.
  if (count <= 0) return 0;
  size_t done = 0;
  if (const int error =
          tirsolet::platform::ReadAll(FHandle.Get(), buffer, static_cast<size_t>(count), &done))
    FLastError = error;
  return static_cast<int64_t>(done);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  size_t written = 0;
  // A transfer without error leaves FLastError as it was, so the value is meaningful only after a
  // short count.
  if (const int error =
          tirsolet::platform::WriteAll(FHandle.Get(), buffer, static_cast<size_t>(count), &written))
    FLastError = error;
  return static_cast<int64_t>(written);
}

int64_t TFileStream::WriteAt(int64_t position, const void* buffer, int64_t count) {
  // Checked before the count, so a negative position throws even when there is nothing to write.
  if (position < 0) {
    throw EStreamError("Cannot write to file \"" + FFileName + "\" at position " +
                       std::to_string(position));
  }
  if (count <= 0) return 0;
  size_t written = 0;
  if (const int error =
          tirsolet::platform::WriteAllAt(FHandle.Get(), buffer, static_cast<size_t>(count),
                                         static_cast<off_t>(position), &written))
    FLastError = error;
  return static_cast<int64_t>(written);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = WhenceOf(origin);
  int64_t result = -1;
  const int error =
      whence == -1 ? EINVAL : tirsolet::platform::SeekFile(FHandle.Get(), offset, whence, result);
  if (error != 0) {
    throw EStreamError("Cannot seek in file \"" + FFileName + "\": " + SystemReason(error));
  }
  return result;
}

void TFileStream::SetSize(int64_t newSize) {
  const int error =
      newSize < 0 ? EINVAL
                  : tirsolet::platform::TruncateFile(FHandle.Get(), static_cast<off_t>(newSize));
  if (error != 0) {
    FLastError = error;
    throw EStreamError("Cannot set the size of file \"" + FFileName + "\": " + SystemReason(error));
  }
  // Truncating does not move the file offset. Cut to 40 bytes while at 100, the stream goes back
  // to 40; otherwise the next write would leave a gap.
  if (Seek(0, soCurrent) > newSize) Seek(newSize, soBeginning);
}

// ---- TMemoryStream --------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t size = static_cast<int64_t>(FData.size());
  // Seek allows positions past the end, so this test must come before the subtraction below.
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // The second test keeps FPosition + count from overflowing.
  if (count <= 0 || count > std::numeric_limits<int64_t>::max() - FPosition) return 0;
  try {
    const int64_t end = FPosition + count;
    // Growing comes before the copy, so a failure leaves bytes and position untouched. A gap is
    // filled with zeros: 2 bytes written at position 10 of a 4-byte stream make it 12 long, with
    // bytes 4 to 9 zero.
    if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
  } catch (const std::exception&) {  // out of memory, or larger than a vector can hold
    return 0;
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = FPosition;
      break;
    case soEnd:
      base = static_cast<int64_t>(FData.size());
      break;
    default:
      throw EStreamError("Invalid seek origin " + std::to_string(origin));
  }
  // The base is never negative, so negating it cannot overflow. From base 10, offset -10 gives 0
  // and -11 throws. Positions past the end are accepted without growing the data.
  if (offset < -base || (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset)) {
    throw EStreamError("Cannot seek in memory stream: offset " + std::to_string(offset) + " from " +
                       std::to_string(base) + " is out of range");
  }
  FPosition = base + offset;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) {
    throw EStreamError("Cannot set a memory stream's size to " + std::to_string(newSize));
  }
  try {
    FData.resize(static_cast<size_t>(newSize));
  } catch (const std::exception&) {
    throw EStreamError("Cannot set a memory stream's size to " + std::to_string(newSize) +
                       ": out of memory");
  }
  FPosition = std::min(FPosition, newSize);
}
