// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login: the XDG autostart entry $XDG_CONFIG_HOME/autostart/tirsolet.desktop (default
// ~/.config/autostart). An entry with a non-empty Exec means on; no entry, or an empty Exec,
// means off.
#pragma once

#include <stdexcept>
#include <string>

namespace tirsolet::platform::autostart {

class EAutostartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Full path of the entry.
std::string EntryPath();
// The entry's Exec text; empty when there is no entry or its Exec is empty. Throws
// EAutostartError when an entry exists but cannot be read or parsed.
std::string ReadExec();
// Writes the entry for `executable` (an absolute path), creating the directory when missing;
// written to a new file and renamed over the old. Throws EAutostartError on failure.
void Enable(const std::string& executable);
// Removes the entry; a missing entry is no error. Throws EAutostartError on other failures.
void Disable();
// `path` as one argument of an Exec key, quoted and escaped by the Desktop Entry rules.
std::string QuoteExecArgument(const std::string& path);

}  // namespace tirsolet::platform::autostart
