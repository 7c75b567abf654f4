// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/WinmmCalls.h"

// WIN32_LEAN_AND_MEAN and NOMINMAX come from the build.
#include <windows.h>
// windows.h first.
#include <mmsystem.h>

namespace winmm {

// Forwards each wave-in call to winmm, casting the untyped handles and records to the system's
// types and passing result codes back unchanged. It keeps no state, so the order of calls and the
// lifetime of records and events rest with the caller. A record whose layout differs from these
// constants stops the build, because the casts would otherwise misread its bytes.
static_assert(sizeof(WAVEHDR) == kHeaderSize);
static_assert(offsetof(WAVEHDR, dwBytesRecorded) == kHeaderBytesRecordedAt);
static_assert(offsetof(WAVEHDR, dwFlags) == kHeaderFlagsAt);
static_assert(offsetof(WAVEHDR, lpNext) == kHeaderNextAt);
static_assert(sizeof(WAVEFORMATEX) == kFormatSize);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == kFormatBlockAlignAt);
static_assert(sizeof(MMTIME) == kTimeSize);
static_assert(offsetof(MMTIME, u) == kTimeValueAt);
static_assert(sizeof(THandle) == sizeof(HWAVEIN) && sizeof(TEvent) == sizeof(HANDLE));

namespace {

HWAVEIN Device(THandle handle) { return static_cast<HWAVEIN>(handle); }

// Length -1 makes both conversions count the terminating zero: "Mic" measures 4 and is cut back to
// 3. A measure of 1 (empty text) or 0 (failure) gives an empty string.
std::string Utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  result.resize(static_cast<size_t>(length - 1));
  return result;
}

}  // namespace

uint32_t DeviceCount() { return waveInGetNumDevs(); }

// On failure caps is left untouched.
uint32_t DeviceCaps(uint32_t device, TDeviceCaps& caps) {
  WAVEINCAPSW described{};
  const MMRESULT result = waveInGetDevCapsW(device, &described, sizeof described);
  if (result != MMSYSERR_NOERROR) return result;
  caps.Manufacturer = described.wMid;
  caps.Product = described.wPid;
  caps.DriverVersion = described.vDriverVersion;
  caps.Name = Utf8(described.szPname);
  caps.Formats = described.dwFormats;
  caps.Channels = described.wChannels;
  return MMSYSERR_NOERROR;
}

uint32_t Query(uint32_t device, const void* format) {
  return waveInOpen(nullptr, device, static_cast<const WAVEFORMATEX*>(format), 0, 0,
                    WAVE_FORMAT_QUERY);
}

// On failure *handle becomes null, so the caller can tell from it whether there is a device to
// close.
uint32_t Open(THandle* handle, uint32_t device, const void* format, TEvent event) {
  HWAVEIN opened = nullptr;
  const MMRESULT result = waveInOpen(&opened, device, static_cast<const WAVEFORMATEX*>(format),
                                     reinterpret_cast<DWORD_PTR>(event), 0, CALLBACK_EVENT);
  *handle = result == MMSYSERR_NOERROR ? opened : nullptr;
  return result;
}

// The header and its buffer must stay in place until Unprepare, since winmm works on the caller's
// memory.
uint32_t Prepare(THandle handle, void* header) {
  return waveInPrepareHeader(Device(handle), static_cast<WAVEHDR*>(header), sizeof(WAVEHDR));
}

uint32_t Unprepare(THandle handle, void* header) {
  return waveInUnprepareHeader(Device(handle), static_cast<WAVEHDR*>(header), sizeof(WAVEHDR));
}

uint32_t Add(THandle handle, void* header) {
  return waveInAddBuffer(Device(handle), static_cast<WAVEHDR*>(header), sizeof(WAVEHDR));
}

uint32_t Start(THandle handle) { return waveInStart(Device(handle)); }
uint32_t Stop(THandle handle) { return waveInStop(Device(handle)); }
uint32_t Reset(THandle handle) { return waveInReset(Device(handle)); }
uint32_t Close(THandle handle) { return waveInClose(Device(handle)); }

// winmm may answer in another type than asked for, so the caller must read the type field again
// afterwards.
uint32_t Position(THandle handle, void* time) {
  return waveInGetPosition(Device(handle), static_cast<MMTIME*>(time), sizeof(MMTIME));
}

// Signals do not add up: three buffers returned before a wait may wake it once, so the caller
// checks every header's done flag.
TEvent MakeEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void CloseEvent(TEvent event) {
  if (event != nullptr) CloseHandle(event);
}

void SignalEvent(TEvent event) { SetEvent(event); }

// A failed wait also gives false, just like a timeout.
bool WaitEvent(TEvent event, uint32_t timeoutMs) {
  return WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}

}  // namespace winmm
