// SPDX-License-Identifier: GPL-3.0-or-later
// The stock recorder: a wave input device that writes every captured buffer into a RIFF WAVE
// image on a stream. The image is begun when the device obtains its format, grows by one append
// per filled buffer and is finished when the device reports that it has closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/DataFlusher.h"
#include "capture/WaveIn.h"
#include "capture/WaveStorage.h"

class TStockAudioRecorder : public TWaveAudioIn {
 public:
  explicit TStockAudioRecorder(TComponent* Owner = nullptr);
  ~TStockAudioRecorder() override;

  // Creates (or empties) the file and records into it. A file that cannot be created throws
  // EFCreateError and leaves the recorder as it was.
  bool StartFileRecording(const std::string& FileName);
  // Records into Stream. With OwnsStream the recorder takes the stream over and deletes it when
  // the image is finished, also when the start fails; without it the caller keeps it alive until
  // the recording has ended.
  virtual bool StartStreamRecording(TStream* Stream, bool OwnsStream);
  // Closes the device; by the time it returns the image is finished and an owned stream deleted.
  bool StopRecording();

  // The first append of a recording that fails (not the image's size limit) is reported once
  // through CheckResult/OnError (code MMSYSERR_ERROR); nothing more is appended and the device
  // closes by itself, as when capture ends on its own: the image is finished with every whole
  // block that reached the stream, and OnDeactivate follows.
  // True once an append of the current (or last) recording has failed.
  bool WriteFailed() const { return FWriteFailed; }
  // The system's reason for that failure (errno: ENOSPC, EFBIG, EDQUOT, EIO...), or 0 when there
  // was none, or the stream is not a file or gave no reason. Kept until the next start.
  int LastWriteError() const { return FLastWriteError; }

  // A recording into a file is brought to the disk as it goes: what was appended, and the header
  // that describes it, are flushed once every FlushInterval (1000 ms unless set; 0 turns it off)
  // by a thread of their own, and once more when the image is finished. A flush that fails ends
  // the recording as a failed append does (WriteFailed, LastWriteError); a failed last flush is
  // reported as a finish that did not reach the file. Takes effect at the next start.
  std::chrono::milliseconds FlushInterval() const { return FFlushInterval; }
  void SetFlushInterval(std::chrono::milliseconds Value) { FFlushInterval = Value; }
  // What flushes the file (tests count and fail flushes with it); the platform's SyncFileData by
  // default. Called on the flushing thread.
  void SetDataSync(TDataFlusher::TSync Value) { FDataSync = std::move(Value); }

  TCustomWaveStorage* Stock() const { return FStock; }
  void SetStock(TCustomWaveStorage* Value);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DeviceClosed() override;
  void ObtainWaveFormat(PWaveFormatEx& pWaveFormat, bool& FreeIt) override;
  void ReportError() override;
  void HandleCapturedData(void* Data, uint32_t Size, bool& FreeIt) override;
  // Finishes the image and lets go of the stream; further calls do nothing.
  virtual void CloseRecordingStream();

  HMMIO WaveHandle = nullptr;
  MMCKINFO RiffChunk{};
  MMCKINFO DataChunk{};
  TStream* Stream = nullptr;
  bool OwnsStream = false;

 private:
  // Reports a finish whose sizes did not all reach the stream, once the device's state allows.
  void ReportFailedFinish();
  // An append or a flush failed: remembered with the system's reason (`error`, else the file
  // stream's), reported, and capture ended.
  void EndAfterFailedAppend(int error = 0);

  TCustomWaveStorage* FStock = nullptr;
  bool FImageFull = false;    // the image reached its size limit; nothing more is appended
  bool FWriteFailed = false;  // an append failed; nothing more is appended
  int FLastWriteError = 0;
  bool FFinishFailed = false;  // the last image could not be finished completely
  std::chrono::milliseconds FFlushInterval{1000};
  TDataFlusher::TSync FDataSync;
  std::unique_ptr<TDataFlusher> FFlusher;  // while a file is recorded into
};
