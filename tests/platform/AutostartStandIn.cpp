// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in for the recorder in launcher tests: records how it was started. The record (argc,
// then every argument, then the resolved executable path, each ended by a NUL byte) goes to the
// file named by TIRSOLET_STAND_IN_RECORD, written whole and renamed into place.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("TIRSOLET_STAND_IN_RECORD");
  if (record == nullptr || *record == '\0') {
    std::fputs("TIRSOLET_STAND_IN_RECORD is not set\n", stderr);
    return 2;
  }
  std::string text = std::to_string(argc);
  text += '\0';
  for (int i = 0; i < argc; ++i) {
    text += argv[i];
    text += '\0';
  }
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
  if (length < 0) {
    std::perror("readlink /proc/self/exe");
    return 2;
  }
  text.append(exe, static_cast<size_t>(length));
  text += '\0';

  const std::string partial = std::string(record) + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) {
    std::perror(partial.c_str());
    return 2;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written || std::rename(partial.c_str(), record) != 0) {
    std::perror(record);
    return 2;
  }
  return 0;
}
