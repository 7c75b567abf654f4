// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the recordings in progress that every system shares: drawing the names and
// gathering the orphans. What differs (the folder, creating and holding a file, finding the files
// nobody holds) is in posix/ and windows/.
#include "platform/InProgressFile.h"

#include <chrono>
#include <limits>
#include <random>

#include "platform/InProgressFileSystem.h"

namespace tirsolet::platform {

uint64_t DrawInProgressNumber(uint64_t largest) {
  const auto clock = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::mt19937_64 generator(static_cast<std::mt19937_64::result_type>(clock));
  return std::uniform_int_distribution<uint64_t>(0, largest)(generator);
}

TLockedFile CreateInProgressFile(const std::string& folder,
                                 const std::function<uint64_t(uint64_t)>& draw) {
  // 0 to 999 first; then each range a thousand times wider, up to every 64-bit number.
  constexpr uint64_t kWidest = std::numeric_limits<uint64_t>::max();
  TLockedFile file;
  for (uint64_t largest = 999;;) {
    for (int attempt = 0; attempt < kInProgressNameTries; ++attempt) {
      if (detail::CreateHeldFile(folder, std::to_string(draw(largest)) + ".wav", file)) return file;
    }
    if (largest == kWidest) break;
    largest = largest > (kWidest - 999) / 1000 ? kWidest : largest * 1000 + 999;
  }
  throw EInProgressFileError("No se encontró un nombre libre para el archivo temporal en " +
                             folder);
}

std::vector<TLockedFile> FindOrphans(const std::string& folder,
                                     std::vector<std::string>* unopened) {
  std::vector<TLockedFile> orphans;
  VisitOrphans(
      folder, [&orphans](TLockedFile& file) { orphans.push_back(std::move(file)); }, unopened);
  return orphans;
}

}  // namespace tirsolet::platform
