// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/WaveRecorders.h"

#include <exception>
#include <memory>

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
  if (written == int64_t{Size}) return;
  // A short append with no room left is the size limit of the image: the device keeps running.
  if (WaveHandle != nullptr && written >= 0 && WaveAppendRoom(WaveHandle) == 0) {
    FImageFull = true;
    CheckResult(MMSYSERR_ERROR);
    return;
  }
  EndAfterFailedAppend();
}

void TStockAudioRecorder::EndAfterFailedAppend() {
  FWriteFailed = true;
  if (const auto* file = dynamic_cast<const TFileStream*>(Stream)) {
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
  if (WaveHandle != nullptr) {
    HMMIO handle = WaveHandle;
    WaveHandle = nullptr;
    // The sizes did not all reach the stream: the file may be unreadable, and the user is told.
    if (!FinishWaveFile(handle, RiffChunk, DataChunk)) FFinishFailed = true;
  }
  TStream* stream = Stream;
  Stream = nullptr;
  if (OwnsStream) delete stream;
}
