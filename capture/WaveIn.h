// SPDX-License-Identifier: GPL-3.0-or-later
// The wave input device: captures PCM audio through the wave-in driver into the buffer pool of
// TWaveAudioIO and hands every filled buffer to the level and data events and to
// HandleCapturedData.
#pragma once

#include "capture/WaveIO.h"

class TWaveAudioIn : public TWaveAudioIO {
 public:
  explicit TWaveAudioIn(TComponent* Owner = nullptr);
  ~TWaveAudioIn() override;

  TPCMFormat PCMFormat() const { return FPCMFormat; }
  // Refused with EWaveAudioInvalidOperation while the device is open (unless unchanged).
  void SetPCMFormat(TPCMFormat Value);
  TWaveAudioGetFormatEvent OnFormat;

  // A stretch of audio that the driver could not record; each is reported through CheckResult
  // (WAVERR_DATALOST, so OnError), with its length and its place in the recording here.
  struct TLostAudio {
    uint32_t Ms = 0;    // how long
    uint32_t AtMs = 0;  // the recorded time before it
  };
  // The stretch reported last, and the time lost in the whole recording; kept until the next
  // open.
  TLostAudio LastLostAudio() const { return FLastLost; }
  uint32_t LostAudioMs() const { return FLostMs; }

 protected:
  uint32_t QueryDeviceCount() override;
  bool GetActive() override { return FDeviceHandle != 0; }
  bool GetPaused() override { return FPaused; }
  std::string QueryDeviceName() override;
  TPCMFormatSet QueryDeviceFormats() override;
  uint32_t QueryPosition() override;
  std::string QueryErrorText(MMRESULT Code) override;
  void ObtainWaveFormat(PWaveFormatEx& pWaveFormat, bool& FreeIt) override;
  MMRESULT ProbeDevice() override;
  bool OpenDevice() override;
  bool CloseDevice() override;
  bool PauseDevice() override;
  bool ResumeDevice() override;
  void FillBufferQueue() override;
  bool IsFormatSupported(const WAVEFORMATEX* pWaveFormat) override;

  void DeviceOpened() override;
  void DeviceClosed() override;
  void DeviceBufferDone(PWaveHdr H) override;
  void DeviceError(MMRESULT Code, bool Ended) override;
  void DeviceDataLost(uint64_t Bytes, uint64_t AtBytes) override;
  void AbandonDevice() override;

  // Ends capture from the device's own side, the way a driver failure that ends capture does:
  // reports Code once through CheckResult, has the driver give every queued buffer back (each
  // still passes through HandleCapturedData) and, after the last one, closes the device; the
  // close notification then runs DeviceClosed and OnDeactivate. Nothing here waits, so it may be
  // called while a notification is being handled. When a close is already on its way only the
  // report is made; when the driver refuses to give the buffers back, capture goes on (that
  // refusal is reported too) and the device can be closed as usual.
  void EndCaptureWithError(MMRESULT Code);

  virtual bool QueueBuffer(PWaveHdr H);
  // Queues a caller's block (or, with Data null, a block of the device's own). An Owned block is
  // freed with std::free together with its header.
  virtual bool QueueExternalBuffer(void* Data, uint32_t Size, bool Owned);
  virtual void HandleCapturedData(void* Data, uint32_t Size, bool& FreeIt);

  HWAVEIN FDeviceHandle = 0;
  bool FPaused = false;

 private:
  // After the last header of a close has come back: the driver's close.
  void CloseAfterLastBuffer();
  // The same while another failure is on its way: a second one goes to the application's hook.
  void CloseAfterLastBufferReporting() noexcept;

  TPCMFormat FPCMFormat = Mono16bit8000Hz;
  bool FDataLostReported = false;
  bool FWaitingForClose = false;
  TLostAudio FLastLost;
  uint32_t FLostMs = 0;
};
