// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files in and out, for checks and fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// Replaces the file's content; throws std::runtime_error when that fails.
void WriteWholeFile(const std::string& path, const std::string& content);
// Whether something (a link included, followed or not) is at `path`.
bool Exists(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> Names(const std::string& folder);
