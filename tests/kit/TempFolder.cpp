// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

std::string TempBase() {
#ifdef _WIN32
  // The user's temporary folder, with forward slashes as the tests join names with them.
  std::string base = std::filesystem::temp_directory_path().generic_string();
  while (base.size() > 3 && base.back() == '/') base.pop_back();
  return base;
#else
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
#endif
}

TempFolder::TempFolder(const std::string& base) {
  std::string pattern = (base.empty() ? TempBase() : base) + "/tirsolet-test-XXXXXX";
#ifdef _WIN32
  // No mkdtemp: draw names until one can be made (creation fails on a name that exists).
  std::random_device seed;
  std::mt19937 draw(seed());
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i) pattern[i] = letters[draw() % 36];
    if (std::filesystem::create_directory(pattern, error)) {
      FPath = pattern;
      return;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot make a folder like " + pattern + ": " + error.message());
#else
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
  }
  FPath = pattern;
#endif
}

TempFolder::~TempFolder() {
  namespace fs = std::filesystem;
  // A test may have taken rights away from folders inside: give them back so that all goes.
  std::error_code ignored;
  fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(FPath, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(FPath, ignored);
}
