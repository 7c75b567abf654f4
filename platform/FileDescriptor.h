// SPDX-License-Identifier: GPL-3.0-or-later
// An open file descriptor that is closed with its owner, and the write loops that every writer of
// the program shares: all bytes or the system's reason, never a silent short write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tirsolet::platform {

class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) noexcept : FFd(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const noexcept { return FFd; }
  bool IsOpen() const noexcept { return FFd >= 0; }
  // Gives up the descriptor without closing it.
  int Release() noexcept;
  // Closes now and reports the result (a delayed write error shows up here): 0 or an errno. The
  // descriptor is given up whatever close(2) says.
  int Close() noexcept;
  // A second descriptor on the same open file (same offset, same locks' owner), close-on-exec.
  // Returns a closed object and sets errno on failure.
  TFileDescriptor Duplicate() const noexcept;

 private:
  int FFd = -1;
};

// open(2) of a UTF-8 `path` (on Windows through the wide-character call, so that every name can
// be opened): the descriptor, or -1 with errno set.
int OpenFile(const std::string& path, int flags, int mode = 0) noexcept;

// Writes all `count` bytes at the file's offset, retrying after a signal. Returns 0, or the errno
// of the failure that stopped it (EIO when the system accepted nothing). `written`, when given,
// receives the bytes written either way.
int WriteAll(int fd, const void* data, size_t count, size_t* written = nullptr) noexcept;
// The same at `position` (pwrite(2)); the file's offset stays put.
int WriteAllAt(int fd, const void* data, size_t count, off_t position,
               size_t* written = nullptr) noexcept;

// Reads up to `count` bytes at the file's offset, which moves past them (read(2)), retrying after
// a signal, and stops early only at the file's end. Returns 0 or the errno of the failure;
// `read`, when given, receives the bytes read either way.
int ReadAll(int fd, void* data, size_t count, size_t* read = nullptr) noexcept;
// Reads up to `count` bytes at `position` (pread(2)), retrying after a signal, and stops early
// only at the file's end; the file's offset stays put. Returns 0 or the errno of the failure;
// `read`, when given, receives the bytes read either way.
int ReadAllAt(int fd, void* data, size_t count, off_t position, size_t* read = nullptr) noexcept;
// Sets the file's size to `size` (ftruncate(2)): 0 or the errno.
int TruncateFile(int fd, off_t size) noexcept;
// Moves the file's offset (lseek(2)) by `offset` from SEEK_SET, SEEK_CUR or SEEK_END, with 64
// bits on every system: 0 and the new offset in `position`, or the errno.
int SeekFile(int fd, int64_t offset, int whence, int64_t& position) noexcept;

// What the system says of an open file (fstat(2)).
struct TFileFacts {
  bool Regular = false;  // a regular file, not a folder, device or pipe
  int64_t Size = 0;      // in bytes
};
int DescribeFile(int fd, TFileFacts& facts) noexcept;

// Brings what was written to the file open as `fd`, and its size, to the disk (fdatasync(2);
// FlushFileBuffers on Windows), so that a power cut keeps it: 0 or the errno.
int SyncFileData(int fd) noexcept;
// Brings the entries of `folder` (a file just created in it) to the disk: fsync(2) of the folder,
// 0 where its file system has nothing to bring (EINVAL). On Windows 0: NTFS logs a new file's
// entry, and a folder cannot be flushed without the rights of an administrator.
int SyncFolder(const std::string& folder) noexcept;

// Copies every byte of the file open as `from`, read from its start with pread(2) (its offset is
// neither used nor moved), to `to` at `to`'s offset. Returns 0 or the errno of the failure.
int CopyFromStart(int from, int to) noexcept;

// The first `limit` bytes of a small file (a /proc entry, a settings file), read with plain
// calls; empty when it cannot be opened or read.
std::string ReadSmallFile(const std::string& path, size_t limit);

}  // namespace tirsolet::platform
