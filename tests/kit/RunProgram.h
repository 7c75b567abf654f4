// SPDX-License-Identifier: GPL-3.0-or-later
// Runs an outside program (a WAV reader, a desktop tool) without a shell, and waits for it; or
// starts one in the background (a player, a recorder) and stops it later.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

struct ProgramResult {
  int ExitCode = -1;   // -1 when it could not start or did not exit normally
  std::string Output;  // standard output and standard error together
  bool Succeeded() const { return ExitCode == 0; }
};

// argv[0] is looked up in PATH when it holds no slash. The child gets this process's
// environment and an empty standard input.
ProgramResult RunProgram(const std::vector<std::string>& argv);

// How a background program is started. Its standard input is empty and its standard error is
// discarded.
struct BackgroundOptions {
  bool OwnGroup = false;  // in a process group of its own, which Stop signals as a whole
  int OutputFd = -1;      // where its standard output goes; -1: discarded
};

// A program running in the background. Start it, then Wait for its end or Stop it; a program
// still running when this is destroyed is stopped (SIGTERM) and waited for.
class BackgroundProgram {
 public:
  BackgroundProgram() = default;
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram();

  // argv[0] is looked up in PATH when it holds no slash. False when it could not start (Error
  // tells why) or when one is already running.
  bool Start(const std::vector<std::string>& argv, const BackgroundOptions& options = {});
  bool Running() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  const std::string& Error() const { return FError; }

  // Waits for its end: its exit code, -1 when it did not exit normally (a signal ended it) or
  // none was running. With `usage`, what it and its waited-for children used.
  int Wait(rusage* usage = nullptr);
  // Sends `signal` to it (to its whole group when it has one) and waits for its end, as Wait;
  // -1 without waiting when the signal cannot be sent (Error tells why).
  int Stop(int signal = SIGTERM);

 private:
  pid_t FPid = -1;
  bool FOwnGroup = false;
  std::string FError;
};
