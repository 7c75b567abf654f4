// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/driver/HeaderQueue.h"

#include <cstring>

// Fills queued headers with captured audio in the order they were added and posts each one to the
// target queue as it is given back. Add touches only a locked list of its own, which TakeAddedNow
// moves behind the headers being filled. Audio held in the store goes into headers through Flush,
// and lost audio is posted with its length and its place in the kept audio. Stopped, Reset and End
// flush before they give headers back, so stored audio is used first.
THeaderQueue::THeaderQueue(HWAVEIN Handle, const WAVEFORMATEX& Format, TNotificationQueue* Target,
                           uint64_t StoreLimit)
    : FHandle(Handle),
      FTarget(Target),
      FBlock(std::max<uint32_t>(Format.nBlockAlign, 1)),
      FSilence(static_cast<char>(Format.wBitsPerSample == 8 ? 0x80 : 0)),
      FStoreLimit(StoreLimit - StoreLimit % FBlock) {}

// Once End has set the refusing code, the header is returned untouched with that code. Otherwise
// its count and flags are reset, so a header that came back full can be added again.
MMRESULT THeaderQueue::Add(WAVEHDR* Header) {
  std::lock_guard<std::mutex> lock(FAddedLock);
  if (FRefuseCode != MMSYSERR_NOERROR) return FRefuseCode;
  Header->dwBytesRecorded = 0;
  Header->dwFlags = (Header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  FAdded.push_back(Header);
  FHasAdded = true;
  return MMSYSERR_NOERROR;
}

// Includes headers that were added but not yet taken over.
size_t THeaderQueue::Count() const {
  std::lock_guard<std::mutex> lock(FAddedLock);
  return FHeaders.size() + FAdded.size();
}

// Inserting and clearing under one lock keeps a header from being in both lists or in neither;
// appending keeps the order of adding.
void THeaderQueue::TakeAddedNow() {
  std::lock_guard<std::mutex> lock(FAddedLock);
  FHeaders.insert(FHeaders.end(), FAdded.begin(), FAdded.end());
  FAdded.clear();
  FHasAdded = false;
}

uint64_t THeaderQueue::FrontRoom() const {
  if (FHeaders.empty()) return 0;
  return FHeaders.front()->dwBufferLength - FHeaders.front()->dwBytesRecorded;
}

THeaderQueue::TDelivered THeaderQueue::Deliver(const void* Data, uint64_t Length) {
  const char* bytes = static_cast<const char*>(Data);
  // Audio can be split over several headers, so the source pointer moves on with each piece. Null
  // data writes silence instead.
  return Deliver(Length, [&](char* target, size_t count) {
    if (bytes != nullptr) {
      std::memcpy(target, bytes, count);
      bytes += count;
    } else {
      std::memset(target, FSilence, count);
    }
  });
}

// The whole length counts as stored at once, so the caller has to fill the returned memory before
// the next Flush.
char* THeaderQueue::StoreBlock(uint64_t Length) {
  FStore.emplace_back(static_cast<size_t>(Length));
  FStoreBytes += Length;
  FWaiting = true;
  return FStore.back().data();
}

void THeaderQueue::Flush() {
  TakeAdded();
  while (!FStore.empty() && !FHeaders.empty()) {
    const std::vector<char>& block = FStore.front();
    WAVEHDR* header = FHeaders.front();
    // The smaller of what the block still holds and what the header can take. A block of 10 bytes
    // meeting a header with 4 left gives it 4 and returns it; the next header gets the other 6 and
    // the block is dropped.
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(
        block.size() - FStoreOffset, header->dwBufferLength - header->dwBytesRecorded));
    std::memcpy(header->lpData + header->dwBytesRecorded, block.data() + FStoreOffset, count);
    header->dwBytesRecorded += count;
    FPositionBytes += count;
    FStoreOffset += count;
    FStoreBytes -= count;
    if (FStoreOffset == block.size()) {
      FStore.pop_front();
      FStoreOffset = 0;
    }
    if (header->dwBytesRecorded == header->dwBufferLength) ReturnFront();
  }
  FWaiting = FStoreBytes > 0;
}

void THeaderQueue::Kept(uint64_t Bytes) {
  if (Bytes == 0) return;
  // Audio is kept again: a stretch being lost is over.
  PostLost();
  FKeptBytes += Bytes;
}

void THeaderQueue::Lose(uint64_t Bytes) { Lose(Bytes, FKeptBytes); }

void THeaderQueue::Lose(uint64_t Bytes, uint64_t At) {
  if (Bytes == 0) return;
  PostLost();
  // The place is rounded down to a whole sample block: with blocks of 4 bytes, 10 becomes 8.
  Post(MM_WIM_DATALOST, static_cast<uintptr_t>(Bytes), static_cast<uintptr_t>(At - At % FBlock));
}

void THeaderQueue::PostLost() {
  if (FLostPending == 0) return;
  const uint64_t bytes = FLostPending;
  FLostPending = 0;
  Post(MM_WIM_DATALOST, static_cast<uintptr_t>(bytes), static_cast<uintptr_t>(FLostAt));
}

void THeaderQueue::DropStore() {
  if (FStoreBytes == 0) return;
  // What waits in the store was kept at its place: it is lost there.
  PostLost();
  // The stored bytes are the last of those kept: with 1000 kept and 200 still stored, the loss is
  // placed at 800.
  Post(MM_WIM_DATALOST, static_cast<uintptr_t>(FStoreBytes),
       static_cast<uintptr_t>(FKeptBytes - FStoreBytes));
  FStore.clear();
  FStoreOffset = 0;
  FStoreBytes = 0;
  FWaiting = false;
}

// Unlinked and marked done before the post, because the receiver may add the header again as soon
// as it gets the message.
void THeaderQueue::ReturnFront() {
  WAVEHDR* header = FHeaders.front();
  FHeaders.pop_front();
  header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  Post(MM_WIM_DATA, FHandle, reinterpret_cast<uintptr_t>(header));
}

void THeaderQueue::ReturnAll() {
  while (!FHeaders.empty()) ReturnFront();
}

// Gives back only a partly filled front header; empty ones stay queued for when capture goes on.
void THeaderQueue::Stopped() {
  Flush();
  PostLost();
  if (!FHeaders.empty() && FHeaders.front()->dwBytesRecorded > 0) ReturnFront();
}

// After Flush, stored bytes remain only if the headers ran out, so DropStore reports just what
// found no room.
void THeaderQueue::Reset() {
  Flush();
  DropStore();
  PostLost();
  ReturnAll();
  FPositionBytes = 0;
}

void THeaderQueue::End(MMRESULT Code) {
  {
    // From now on an added header is refused; those added before come back with the others.
    std::lock_guard<std::mutex> lock(FAddedLock);
    FRefuseCode = Code;
  }
  FEndCode = Code;
  Flush();
  DropStore();
  PostLost();
  // Posted ahead of the remaining headers, so the receiver learns of the failure before they come
  // back.
  Post(MM_WIM_ERROR, Code, 1);
  ReturnAll();
}

// Lets go of the headers without posting them or changing their flags; from here on Post sends
// nothing.
void THeaderQueue::Forget() {
  FSilent = true;
  TakeAdded();
  FHeaders.clear();
  FStore.clear();
  FStoreOffset = 0;
  FStoreBytes = 0;
  FWaiting = false;
}

void THeaderQueue::Post(uint32_t Msg, uintptr_t WParam, uintptr_t LParam) {
  if (FSilent || FTarget == nullptr) return;
  // The observer sees a message before the target can act on it.
  if (FObserver) FObserver(Msg, WParam, LParam);
  FTarget->Post(Msg, WParam, LParam);
}
