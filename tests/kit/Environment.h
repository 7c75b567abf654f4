// SPDX-License-Identifier: GPL-3.0-or-later
// Sets (or, with nullopt, unsets) one environment variable and restores it afterwards.
#pragma once

#include <optional>
#include <string>

class EnvOverride {
 public:
  EnvOverride(std::string name, const std::optional<std::string>& value);
  ~EnvOverride();
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) const;
  std::string FName;
  std::optional<std::string> FOld;
};
