// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder for one test, removed with everything in it when the object goes.
#pragma once

#include <string>

class TempFolder {
 public:
  // Made under `base`, or under $TMPDIR (/tmp when unset or empty) when `base` is empty.
  // Throws std::runtime_error when the folder cannot be made.
  explicit TempFolder(const std::string& base = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  // The path of `name` inside the folder (`name` may hold further folders).
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  std::string operator/(const std::string& name) const { return File(name); }

 private:
  std::string FPath;
};

// $TMPDIR, or /tmp when it is unset or empty.
std::string TempBase();
