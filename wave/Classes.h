// SPDX-License-Identifier: GPL-3.0-or-later
// The small class library the audio units stand on: a root object type and byte streams
// (an abstract stream, a file stream over POSIX calls, a memory stream).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

// Root of every object that can be handed around as an event's sender or a stream.
class TObject {
 public:
  virtual ~TObject() = default;
};

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A stream of bytes with a position. Positions and sizes are 64-bit.
class TStream : public TObject {
 public:
  // Both return the number of bytes moved; a failed transfer moves 0 bytes (or fewer than asked).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position. Throws EStreamError when the stream cannot seek there.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Throws EStreamError on failure.
  virtual void SetSize(int64_t newSize) = 0;
  // Writes at the given position and returns the number of bytes moved, as Write does. Where the
  // stream's own position ends afterwards is unspecified. This default seeks and writes; a
  // stream that can write in place without moving (a file: pwrite) does so in one call.
  virtual int64_t WriteAt(int64_t position, const void* buffer, int64_t count);

  int64_t Position() { return Seek(0, soCurrent); }
  int64_t Size();
};

// File open modes.
constexpr uint16_t fmCreate = 0xFFFF;  // create, or empty an existing file; read and write
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;

class TFileStream : public TStream {
 public:
  // Throws EFCreateError (fmCreate) or EFOpenError naming the file and the system's reason.
  TFileStream(const std::string& fileName, uint16_t mode);
  // Takes over an already open descriptor; it is closed with the stream.
  TFileStream(int fd, std::string fileName);
  ~TFileStream() override = default;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  // One pwrite(2) (more only when the system moves fewer bytes); the file's offset stays put.
  int64_t WriteAt(int64_t position, const void* buffer, int64_t count) override;

  int Handle() const { return FHandle.Get(); }
  const std::string& FileName() const { return FFileName; }
  // The system's error number of the last transfer that moved fewer bytes than asked, or of the
  // last size change that failed (0: none), so that a caller can tell why a write came up short
  // (for example ENOSPC).
  int LastError() const { return FLastError; }

 private:
  tirsolet::platform::TFileDescriptor FHandle;
  std::string FFileName;
  int FLastError = 0;
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::vector<uint8_t>& Bytes() const { return FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};
