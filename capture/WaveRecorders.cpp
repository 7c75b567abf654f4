// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/WaveRecorders.h"

#include <exception>
#include <memory>

#include "platform/FileDescriptor.h"

TStockAudioRecorder::TStockAudioRecorder(TComponent* Owner) : TWaveAudioIn(Owner) {}

TStockAudioRecorder::~TStockAudioRecorder() {
  BeginDestruction();
  try {
    CloseRecordingStream();
    ReportFailedFinish();
  } catch (...) {
    HandleApplicationException(this);
  }
}

bool TStockAudioRecorder::StartFileRecording(const std::string& FileName) {
  auto file = std::make_unique<TFileStream>(FileName, fmCreate);
  return StartStreamRecording(file.release(), true);
}

bool TStockAudioRecorder::StartStreamRecording(TStream* Stream, bool OwnsStream) {
  std::unique_ptr<TStream> handedOver(OwnsStream ? Stream : nullptr);
  SetActive(false);
  if (GetActive()) {
    // The running recording could not be closed (already reported): it goes on with its own
    // image and stream, and the new one is not started.
    return false;
  }
  handedOver.release();
  this->Stream = Stream;
  this->OwnsStream = OwnsStream;
  FImageFull = false;
  FWriteFailed = false;
  FLastWriteError = 0;
  if (const auto* file = dynamic_cast<const TFileStream*>(Stream);
      file != nullptr && FFlushInterval.count() > 0) {
    FFlusher = std::make_unique<TDataFlusher>(
        file->Handle(), FFlushInterval,
        FDataSync ? FDataSync : TDataFlusher::TSync(tirsolet::platform::SyncFileData));
  }
  bool opened = false;
  try {
    opened = OpenDevice();
  } catch (...) {
    CloseRecordingStream();
    throw;
  }
  if (!opened) {
    CloseRecordingStream();
    ReportFailedFinish();
  }
  return opened;
}

bool TStockAudioRecorder::StopRecording() { return CloseDevice(); }

void TStockAudioRecorder::SetStock(TCustomWaveStorage* Value) {
  if (Value == FStock) return;
  if (FStock != nullptr) FStock->RemoveFreeNotification(this);
  FStock = Value;
  if (FStock != nullptr) FStock->FreeNotification(this);
}

void TStockAudioRecorder::Notification(TComponent* AComponent, TOperation Operation) {
  TWaveAudioIn::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent != nullptr && AComponent == FStock) SetStock(nullptr);
}

void TStockAudioRecorder::ObtainWaveFormat(PWaveFormatEx& pWaveFormat, bool& FreeIt) {
  TWaveAudioIn::ObtainWaveFormat(pWaveFormat, FreeIt);
  if (pWaveFormat == nullptr) return;
  // Not tested on purpose: without a header the device still records, and every append then
  // reports its failure.
  WaveHandle = BeginWaveFile(Stream, pWaveFormat, RiffChunk, DataChunk);
}

void TStockAudioRecorder::HandleCapturedData(void* Data, uint32_t Size, bool& /*FreeIt*/) {
  // Reported once: the rest of the recording does not fit the file, or the stream failed.
  if (FImageFull || FWriteFailed) return;
  const int64_t written = mmioWrite(WaveHandle, Data, Size);
  if (written == int64_t{Size}) {
    if (FFlusher == nullptr) return;
    FFlusher->Written();
    if (const int error = FFlusher->TakeError()) EndAfterFailedAppend(error);
    return;
  }
  // A short append with no room left is the size limit of the image: the device keeps running.
  if (WaveHandle != nullptr && written >= 0 && WaveAppendRoom(WaveHandle) == 0) {
    FImageFull = true;
    CheckResult(MMSYSERR_ERROR);
    return;
  }
  EndAfterFailedAppend();
}

void TStockAudioRecorder::EndAfterFailedAppend(int error) {
  FWriteFailed = true;
  FLastWriteError = error;
  if (const auto* file = dynamic_cast<const TFileStream*>(Stream); file != nullptr && error == 0) {
    FLastWriteError = file->LastError();
  }
  EndCaptureWithError(MMSYSERR_ERROR);
}

void TStockAudioRecorder::DeviceClosed() {
  std::exception_ptr failure;
  try {
    CloseRecordingStream();
    ReportFailedFinish();
  } catch (...) {
    failure = std::current_exception();
  }
  TWaveAudioIn::DeviceClosed();
  if (failure) std::rethrow_exception(failure);
}

void TStockAudioRecorder::ReportError() {
  std::exception_ptr failure;
  if (!GetActive()) {
    try {
      CloseRecordingStream();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  TWaveAudioIn::ReportError();
  if (failure) std::rethrow_exception(failure);
  ReportFailedFinish();
}

void TStockAudioRecorder::ReportFailedFinish() {
  if (!FFinishFailed) return;
  FFinishFailed = false;
  CheckResult(MMSYSERR_ERROR);
}

void TStockAudioRecorder::CloseRecordingStream() {
  // The flushing thread stops before the image is finished; the finished image is flushed here.
  std::unique_ptr<TDataFlusher> flusher = std::move(FFlusher);
  if (WaveHandle != nullptr) {
    HMMIO handle = WaveHandle;
    WaveHandle = nullptr;
    // The sizes did not all reach the stream: the file may be unreadable, and the user is told.
    if (!FinishWaveFile(handle, RiffChunk, DataChunk)) FFinishFailed = true;
  }
  // Nor did they reach the disk when the last flush failed (told once: not again after a failed
  // append or flush ended the recording).
  if (flusher != nullptr && flusher->Finish() != 0 && !FWriteFailed) FFinishFailed = true;
  TStream* stream = Stream;
  Stream = nullptr;
  if (OwnsStream) delete stream;
}
