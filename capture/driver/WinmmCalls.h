// SPDX-License-Identifier: GPL-3.0-or-later
// The wave-in calls of the system's winmm, for the winmm backend (WinmmDriver.h). The system's
// headers declare the same names as our driver layer (WaveInDriver.h, WaveUtils.h), so this is
// the one unit that includes them; its interface has types of its own and hands the records
// through as bytes. The records are byte-identical to ours: the header of 48 bytes, the format of
// 18 and the position of 12, at the offsets below (both sides check them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace winmm {

using THandle = void*;  // an open wave-in device
using TEvent = void*;   // an event that the device signals when a header comes back

constexpr uint32_t kMapper = 0xFFFFFFFFu;

// The layout of the records handed through, on 64-bit Windows.
constexpr size_t kHeaderSize = 48;
constexpr size_t kHeaderBytesRecordedAt = 12;
constexpr size_t kHeaderFlagsAt = 24;
constexpr size_t kHeaderNextAt = 32;
constexpr size_t kFormatSize = 18;
constexpr size_t kFormatBlockAlignAt = 12;
constexpr size_t kTimeSize = 12;
constexpr size_t kTimeValueAt = 4;

struct TDeviceCaps {
  uint16_t Manufacturer = 0;
  uint16_t Product = 0;
  uint32_t DriverVersion = 0;
  std::string Name;  // UTF-8
  uint32_t Formats = 0;
  uint16_t Channels = 0;
};

// The calls answer winmm's result codes (0: done).
uint32_t DeviceCount();
uint32_t DeviceCaps(uint32_t device, TDeviceCaps& caps);
// Whether the device can record `format` (a format record), opening nothing.
uint32_t Query(uint32_t device, const void* format);
// Opens the device; the event is signalled whenever a header comes back.
uint32_t Open(THandle* handle, uint32_t device, const void* format, TEvent event);
uint32_t Prepare(THandle handle, void* header);
uint32_t Unprepare(THandle handle, void* header);
uint32_t Add(THandle handle, void* header);
uint32_t Start(THandle handle);
uint32_t Stop(THandle handle);
uint32_t Reset(THandle handle);
uint32_t Close(THandle handle);
// Fills a position record; its type field says which type is asked for.
uint32_t Position(THandle handle, void* time);

// An auto-reset event; nullptr when it cannot be made.
TEvent MakeEvent();
void CloseEvent(TEvent event);
void SignalEvent(TEvent event);
// Waits until the event is signalled (true) or timeoutMs have passed (false).
bool WaitEvent(TEvent event, uint32_t timeoutMs);

}  // namespace winmm
