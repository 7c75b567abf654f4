// SPDX-License-Identifier: GPL-3.0-or-later
// The queue of headers of one open handle, the same for every backend (WaveInDriver.h): headers
// join at the back, captured audio fills the front one, a full header goes back through
// MM_WIM_DATA; a stop gives back the partly filled front header, a reset every header; a capture
// that ends gives them all back after MM_WIM_ERROR. Audio that finds no header waits in a store
// of bounded length (none unless asked for); what has nowhere to go is lost, and each lost
// stretch is posted as MM_WIM_DATALOST with its length and place once it is over.
//
// Two threads meet here. The device's thread adds headers (Add) and reads the position at any
// time. Everything else runs where the backend produces its audio, one caller at a time (its
// capture thread, or under its lock): the owner. An added header is only handed over; the owner
// takes it (TakeAdded) before it fills or gives back headers, so adding wakes nobody.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/driver/WaveInDriver.h"

class THeaderQueue {
 public:
  // Told of every notification before it is posted (a backend's log).
  using TObserver = std::function<void(uint32_t Msg, uintptr_t WParam, uintptr_t LParam)>;
  struct TDelivered {
    uint64_t Placed = 0;  // into headers
    uint64_t Stored = 0;  // into the store, for the next headers
    uint64_t Lost = 0;    // nowhere to go
  };

  // StoreLimit: how many bytes of audio may wait for headers (rounded down to whole blocks).
  THeaderQueue(HWAVEIN Handle, const WAVEFORMATEX& Format, TNotificationQueue* Target,
               uint64_t StoreLimit = 0);
  THeaderQueue(const THeaderQueue&) = delete;
  THeaderQueue& operator=(const THeaderQueue&) = delete;

  // ---- Any thread ----
  // Marks a checked, prepared header queued and hands it to the owner; refused with the code
  // that ended capture once it has ended.
  MMRESULT Add(WAVEHDR* Header);
  // Bytes placed into headers since open or the last reset.
  uint64_t PositionBytes() const { return FPositionBytes.load(); }
  // Audio waits in the store for a header: an added header is wanted at once.
  bool Waiting() const { return FWaiting.load(); }
  // Headers queued, those not yet taken by the owner included.
  size_t Count() const;

  // ---- The owner ----
  void SetObserver(TObserver Observer) { FObserver = std::move(Observer); }
  void TakeAdded() {
    if (FHasAdded.load()) TakeAddedNow();
  }
  bool Empty() const { return FHeaders.empty(); }
  // Room left in the front header, and its length (0 when none is queued).
  uint64_t FrontRoom() const;
  uint32_t FrontLength() const { return FHeaders.empty() ? 0 : FHeaders.front()->dwBufferLength; }
  bool Ended() const { return FEndCode != MMSYSERR_NOERROR; }
  MMRESULT EndCode() const { return FEndCode; }
  uint64_t KeptBytes() const { return FKeptBytes; }  // placed or stored, since open

  // Captured audio, in order: behind what waits in the store, into the queued headers, front
  // first; what they do not take into the store, and what does not fit there is lost. Write(dst,
  // n) writes the next n bytes of the audio; it is not called for bytes that are lost.
  template <typename TWrite>
  TDelivered Deliver(uint64_t Length, TWrite&& Write);
  // The same from bytes in memory; null Data is a hole in the stream, delivered as silence.
  TDelivered Deliver(const void* Data, uint64_t Length);
  // Moves what waits in the store into the queued headers, as far as they take it.
  void Flush();
  // Audio lost outside the queue (the server dropped it), posted at once: at the present place,
  // or at place At, where the gap lies among what is kept (audio kept before it may still be on
  // its way, or audio after it may have come before the gap was found).
  void Lose(uint64_t Bytes);
  void Lose(uint64_t Bytes, uint64_t At);
  // Posts the stretch being lost, if any.
  void PostLost();

  // After capture halted: the store goes into the queued headers (what they do not take stays
  // for the next ones), and the partly filled front header goes back.
  void Stopped();
  // Every header goes back, in order; what waits in the store is lost; the position restarts.
  void Reset();
  // Capture has ended for good with Code: MM_WIM_ERROR (Code, 1), then every header goes back;
  // later headers are refused with Code.
  void End(MMRESULT Code);
  // Forgets every header and the store, and posts nothing more.
  void Forget();

  void Post(uint32_t Msg, uintptr_t WParam = 0, uintptr_t LParam = 0);

 private:
  void TakeAddedNow();
  void Kept(uint64_t Bytes);
  void ReturnFront();
  void ReturnAll();
  void DropStore();
  char* StoreBlock(uint64_t Length);

  const HWAVEIN FHandle;
  TNotificationQueue* const FTarget;
  const uint32_t FBlock;
  const char FSilence;
  uint64_t FStoreLimit;
  TObserver FObserver;
  bool FSilent = false;
  MMRESULT FEndCode = MMSYSERR_NOERROR;

  // Handed over by Add, guarded by FAddedLock; FHasAdded spares the owner the lock when empty.
  mutable std::mutex FAddedLock;
  std::vector<WAVEHDR*> FAdded;
  MMRESULT FRefuseCode = MMSYSERR_NOERROR;
  std::atomic<bool> FHasAdded{false};

  std::deque<WAVEHDR*> FHeaders;
  // Audio waiting for headers, in order: the front block is used from FStoreOffset on.
  std::deque<std::vector<char>> FStore;
  size_t FStoreOffset = 0;
  uint64_t FStoreBytes = 0;
  std::atomic<bool> FWaiting{false};
  uint64_t FKeptBytes = 0;
  uint64_t FLostPending = 0;  // a stretch being lost, not posted yet: its length and place
  uint64_t FLostAt = 0;
  std::atomic<uint64_t> FPositionBytes{0};
};

template <typename TWrite>
THeaderQueue::TDelivered THeaderQueue::Deliver(uint64_t Length, TWrite&& Write) {
  TDelivered result;
  Flush();
  if (FStoreBytes == 0 && Length > 0 && !FHeaders.empty()) {
    // Audio is kept again: a stretch being lost is over, before the audio that follows it.
    PostLost();
    while (Length > 0 && !FHeaders.empty()) {
      WAVEHDR* header = FHeaders.front();
      const auto count = static_cast<uint32_t>(
          std::min<uint64_t>(Length, header->dwBufferLength - header->dwBytesRecorded));
      Write(header->lpData + header->dwBytesRecorded, count);
      header->dwBytesRecorded += count;
      FPositionBytes += count;
      result.Placed += count;
      Length -= count;
      if (header->dwBytesRecorded == header->dwBufferLength) ReturnFront();
    }
    FKeptBytes += result.Placed;
  }
  if (Length == 0) return result;
  uint64_t room = FStoreLimit > FStoreBytes ? FStoreLimit - FStoreBytes : 0;
  room -= room % FBlock;
  result.Stored = std::min(room, Length);
  if (result.Stored > 0) {
    Write(StoreBlock(result.Stored), static_cast<size_t>(result.Stored));
    Kept(result.Stored);
  }
  result.Lost = Length - result.Stored;
  if (result.Lost > 0) {
    // Nowhere to go: lost, and told once the stretch is over.
    if (FLostPending == 0) FLostAt = FKeptBytes;
    FLostPending += result.Lost;
  }
  return result;
}
