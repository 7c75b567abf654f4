// SPDX-License-Identifier: GPL-3.0-or-later
#include "RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts programs with posix_spawnp, passing this process's environment on. RunProgram collects
// the output through a pipe until it ends and then reaps the child. BackgroundProgram keeps the
// pid between calls: Start sets it, Wait reaps the child and clears it, and Stop signals and then
// waits. A positive FPid means a child that has not been reaped yet, and the other methods rely on
// that.
extern char** environ;

ProgramResult RunProgram(const std::vector<std::string>& argv) {
  ProgramResult result;
  if (argv.empty()) {
    result.Output = "no program given";
    return result;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.Output = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lose close-on-exec, so descriptors 1 and 2 survive while the pipe's
  // own ends close in the child.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the spawn.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // posix_spawnp returns its error number, so the message uses that and not errno.
  if (spawned != 0) {
    ::close(pipeFds[0]);
    result.Output = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  char buffer[4096];
  // Reading comes before waiting: a child that prints more than the pipe holds would block, and
  // waitpid with it.
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.Output.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

BackgroundProgram::~BackgroundProgram() {
  if (Running()) Stop();
}

bool BackgroundProgram::Start(const std::vector<std::string>& argv,
                              const BackgroundOptions& options) {
  if (Running()) {
    FError = "a program is already running";
    return false;
  }
  if (argv.empty()) {
    FError = "no program given";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.OutputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.OutputFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.OwnGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the child a group numbered as its own pid, which is why Stop can address it as
    // -FPid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    FError = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return false;
  }
  // The state changes only after a successful spawn, so a failed Start leaves Running false.
  FPid = pid;
  FOwnGroup = options.OwnGroup;
  FError.clear();
  return true;
}

int BackgroundProgram::Wait(rusage* usage) {
  if (!Running()) return -1;
  int status = 0;
  pid_t waited;
  while ((waited = ::wait4(FPid, &status, 0, usage)) < 0 && errno == EINTR) {
  }
  // Cleared whatever the result: once reaped, the pid may pass to another process, which a later
  // Stop must not hit.
  FPid = -1;
  if (waited < 0) {
    FError = std::string("wait: ") + std::strerror(errno);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int BackgroundProgram::Stop(int signal) {
  // This guard matters: with FPid at -1, kill would signal every process it may reach.
  if (!Running()) return -1;
  // A program that has just ended is still there to be waited for: the signal reaches it, or
  // finds its group empty, which is as good.
  if (::kill(FOwnGroup ? -FPid : FPid, signal) != 0 && errno != ESRCH) {
    FError = std::string("kill: ") + std::strerror(errno);
    return -1;  // still running: waiting would not end
  }
  return Wait();
}
