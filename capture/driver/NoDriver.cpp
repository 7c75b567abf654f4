// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/NoDriver.h"

#include "capture/driver/ResultTexts.h"

namespace {

// Answers waveIn calls for a device without a backend, holding no state but the reason text. Calls
// on a device or handle end in Fail, which reads and writes none of their arguments. The error
// text lookup alone does work, since a caller given MMSYSERR_NODRIVER turns to it for the reason.
class TNoWaveInDriver final : public TWaveInDriver {
 public:
  explicit TNoWaveInDriver(std::string reason) : FReason(std::move(reason)) {}

  uint32_t waveInGetNumDevs() override { return 0; }
  MMRESULT waveInGetDevCaps(uint32_t, WAVEINCAPS*, uint32_t) override { return Fail(); }
  MMRESULT waveInGetErrorText(MMRESULT code, char* text, uint32_t size) override {
    // The stored reason replaces the text of MMSYSERR_NODRIVER alone; with another code or an
    // empty reason, null is passed on instead.
    const bool own = code == MMSYSERR_NODRIVER && !FReason.empty();
    return CopyResultText(code, own ? FReason.c_str() : nullptr, text, size);
  }
  MMRESULT waveInOpen(HWAVEIN*, uint32_t, const WAVEFORMATEX*, TNotificationQueue*, uintptr_t,
                      uint32_t) override {
    // The caller's handle variable stays as it was, and no MM_WIM_OPEN is posted.
    return Fail();
  }
  MMRESULT waveInPrepareHeader(HWAVEIN, WAVEHDR*, uint32_t) override { return Fail(); }
  MMRESULT waveInUnprepareHeader(HWAVEIN, WAVEHDR*, uint32_t) override { return Fail(); }
  MMRESULT waveInAddBuffer(HWAVEIN, WAVEHDR*, uint32_t) override { return Fail(); }
  MMRESULT waveInStart(HWAVEIN) override { return Fail(); }
  MMRESULT waveInStop(HWAVEIN) override { return Fail(); }
  MMRESULT waveInReset(HWAVEIN) override { return Fail(); }
  MMRESULT waveInClose(HWAVEIN) override { return Fail(); }
  MMRESULT waveInGetPosition(HWAVEIN, MMTIME*, uint32_t) override { return Fail(); }
  MMRESULT waveInAbandon(HWAVEIN) override { return Fail(); }

 private:
  static MMRESULT Fail() { return MMSYSERR_NODRIVER; }
  const std::string FReason;
};

}  // namespace

std::shared_ptr<TWaveInDriver> CreateNoWaveInDriver(std::string reason) {
  return std::make_shared<TNoWaveInDriver>(std::move(reason));
}
