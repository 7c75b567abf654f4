// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/ResultTexts.h"

#include <algorithm>
#include <cstring>

// Turns wave-in result codes into texts and copies text into fixed-size fields. CopyResultText
// prefers the backend's own text, falls back to GenericResultText, and hands the choice to
// CopyCutToFit, which cuts it to fit. A code outside the table yields nullptr here, which
// CopyResultText turns into an empty string and an error.
const char* GenericResultText(MMRESULT code) {
  switch (code) {
    case MMSYSERR_NOERROR:
      return "No error.";
    case MMSYSERR_ERROR:
      return "The audio driver reported an unspecified error.";
    case MMSYSERR_BADDEVICEID:
      return "There is no audio input device with that identifier.";
    case MMSYSERR_NOTENABLED:
      return "The audio driver failed to start.";
    case MMSYSERR_ALLOCATED:
      return "The audio input device is in use.";
    case MMSYSERR_INVALHANDLE:
      return "The audio input handle is not valid.";
    case MMSYSERR_NODRIVER:
      return "No audio capture driver is available.";
    case MMSYSERR_NOMEM:
      return "Not enough memory for the audio buffers.";
    case MMSYSERR_NOTSUPPORTED:
      return "The audio driver does not support this operation.";
    case MMSYSERR_INVALFLAG:
      return "An invalid flag was passed to the audio driver.";
    case MMSYSERR_INVALPARAM:
      return "An invalid parameter was passed to the audio driver.";
    case WAVERR_BADFORMAT:
      return "The audio input device cannot record in this format.";
    case WAVERR_STILLPLAYING:
      return "Audio buffers are still queued at the device.";
    case WAVERR_UNPREPARED:
      return "The audio buffer was not prepared.";
    case WAVERR_DATALOST:
      return "Part of the recorded audio was lost: the recording has gaps.";
    case WAVERR_DEVICELOST:
      return "The audio input device was lost during recording.";
    case WAVERR_CLOSETIMEOUT:
      return "The audio input device did not close in time.";
    default:
      return nullptr;
  }
}

MMRESULT CopyResultText(MMRESULT code, const char* specific, char* text, uint32_t size) {
  // Checked before anything is written: the branch for a code without a text stores a terminator
  // in text[0], which needs at least one byte.
  if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
  const char* message = specific != nullptr ? specific : GenericResultText(code);
  if (message == nullptr) {
    text[0] = '\0';
    return MMSYSERR_INVALPARAM;
  }
  CopyCutToFit(message, text, size);
  return MMSYSERR_NOERROR;
}

void CopyCutToFit(const std::string& text, char* field, size_t size) {
  if (size == 0) return;
  // One byte is kept for the terminator. With "aé" (bytes 61 C3 A9) and size 3, length starts at
  // 2; text[2] is the continuation byte A9, so it drops to 1, where the lead byte C3 stops the
  // loop, and the field gets "a".
  size_t length = std::min(text.size(), size - 1);
  // Back off over continuation bytes (10xxxxxx) so the cut falls before a lead byte.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}
