// SPDX-License-Identifier: GPL-3.0-or-later
// The part of the user's folders that every system shares; the folders themselves are found in
// posix/ and windows/.
#include "platform/UserFolders.h"

namespace tirsolet::platform {

std::string SoundsFolder() {
  std::string music = MusicFolder();
  if (!music.empty()) return music;
  return HomeFolder();
}

}  // namespace tirsolet::platform
