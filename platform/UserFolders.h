// SPDX-License-Identifier: GPL-3.0-or-later
// The user's own folders: home, and the music folder that the desktop's user-dirs name. On
// Windows: the profile (%USERPROFILE%) and the shell's music folder (FOLDERID_Music).
#pragma once

#include <string>

namespace tirsolet::platform {

// $HOME, else the home folder of the user's entry in the password database; empty when neither
// is known.
std::string HomeFolder();

// The music folder as `xdg-user-dir MUSIC` gives it: XDG_MUSIC_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else of the environment. Empty when
// neither names one, when it names the home folder itself, or when it is not an existing folder.
std::string MusicFolder();

// Where a person keeps sounds: the music folder, else the home folder.
std::string SoundsFolder();

}  // namespace tirsolet::platform
