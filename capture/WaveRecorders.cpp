#include "capture/WaveRecorders.h"

#include <exception>
#include <memory>

TStockAudioRecorder::TStockAudioRecorder(TComponent* Owner) : TWaveAudioIn(Owner) {}

TStockAudioRecorder::~TStockAudioRecorder() {
  BeginDestruction();
  CloseRecordingStream();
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
  FDataBytes = 0;
  FImageFull = false;
  bool opened = false;
  try {
    opened = OpenDevice();
  } catch (...) {
    CloseRecordingStream();
    throw;
  }
  if (!opened) CloseRecordingStream();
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

bool TStockAudioRecorder::AtImageLimit(uint64_t Unwritten) const {
  return uint64_t{DataChunk.dwDataOffset} + FDataBytes + Unwritten >= 0xFFFFFFFFull;
}

void TStockAudioRecorder::HandleCapturedData(void* Data, uint32_t Size, bool& /*FreeIt*/) {
  if (FImageFull) return;  // reported once; the rest of the recording does not fit the file
  const int64_t written = mmioWrite(WaveHandle, Data, Size);
  if (written > 0) FDataBytes += static_cast<uint64_t>(written);
  if (written == int64_t{Size}) return;
  if (WaveHandle != nullptr && written >= 0 &&
      AtImageLimit(Size - static_cast<uint64_t>(written))) {
    FImageFull = true;
  }
  CheckResult(MMSYSERR_ERROR);
}

void TStockAudioRecorder::DeviceClosed() {
  std::exception_ptr failure;
  try {
    CloseRecordingStream();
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
}

void TStockAudioRecorder::CloseRecordingStream() {
  if (WaveHandle != nullptr) {
    HMMIO handle = WaveHandle;
    WaveHandle = nullptr;
    FinishWaveFile(handle, RiffChunk, DataChunk);
  }
  TStream* stream = Stream;
  Stream = nullptr;
  if (OwnsStream) delete stream;
}
