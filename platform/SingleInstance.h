// SPDX-License-Identifier: GPL-3.0-or-later
// One running instance of the program per user session: a lock file and a local socket, both in
// a directory private to the user. The instance that holds the lock listens on the socket; a
// later start finds the lock taken and asks the running one, through the socket, to show itself.
// The lock goes with the process that held it, however it ended: a socket left by a dead
// instance is simply replaced. Both ends check that the peer is the same user.
//
// The listening side never lets the socket cost the program its descriptors: at most a few
// connections are open at a time (no more are accepted until one goes), each is closed on its
// first request or when it stays silent for a short while, and a system that refuses a descriptor
// on accept (EMFILE and the like) only pauses accepting for a moment. Its whole work is behind
// one descriptor that the program's event loop watches.
//
// On Windows the lock is the same file opened with no sharing, the socket a named pipe
// (\\.\pipe\tirsolet-<user's SID>-<name>, which SocketPath() gives) open to the user alone, and
// the descriptor an event.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/WaitHandle.h"

namespace tirsolet::platform {

class EPrivateFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A folder for the instance's lock and socket that only the user can enter: $XDG_RUNTIME_DIR when
// it is an absolute path to a folder of the user with no access for others, else
// ${TMPDIR:-/tmp}/<prefix>-<uid>, created with mode 0700 when missing. A folder that is a link,
// belongs to another user or is open to others is refused. Throws EPrivateFolderError with the
// reason when none is usable; `warning`, when given, receives why $XDG_RUNTIME_DIR was passed
// over. The reasons are in the user's language: they are shown as they are. On Windows:
// %LOCALAPPDATA%\Temp, else the user's temporary folder (GetTempPathW), created when missing; a
// link or junction is refused, and `warning` says why %LOCALAPPDATA% was passed over.
std::string PrivateRuntimeFolder(const std::string& prefix, std::string* warning = nullptr);

class TSingleInstance {
 public:
  enum class TState {
    First,      // this is the running instance: it holds the lock and listens
    Other,      // another instance holds the lock
    Unguarded,  // the lock or the socket could not be set up (Error() says why)
  };

  struct TLimits {
    std::size_t MaxConnections = 8;               // open at a time
    std::chrono::milliseconds IdleTimeout{1000};  // a connection's time to say what it wants
    std::chrono::milliseconds AcceptPause{250};   // after the system refused a descriptor
  };

  // Uses `<directory>/<name>.lock` and `<directory>/<name>.socket`. `directory` must be private
  // to the user (it is not checked here).
  TSingleInstance(const std::string& directory, const std::string& name);
  TSingleInstance(const std::string& directory, const std::string& name, TLimits limits);
  // Closes every descriptor; the socket file goes too when this instance listened on it.
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  TState State() const;
  // Why the instance is Unguarded, or why the last AskRunningInstance failed.
  const std::string& Error() const;
  const std::string& SocketPath() const;

  // (First) A handle that is readable (POSIX) or signalled (Windows) while Serve() has something
  // to do: a connection to accept, a request to read, a connection whose time is up, the end of a
  // pause. -1 (POSIX) or null (Windows) otherwise.
  TWaitHandle Fd() const;
  // (First) Does that work without blocking. Each connection that asked the instance to show
  // itself runs `onRequest` and then gets its answer. Gives how many asked.
  unsigned Serve(const std::function<void()>& onRequest);
  // (First) The connections open now.
  std::size_t OpenConnections() const;

  // (Other) Asks the running instance to show itself and waits at most `wait` for its answer;
  // false, with Error() set, when none came. The running instance may be a moment away from
  // listening (it takes the lock first): until the time is up the connection is tried again.
  bool AskRunningInstance(std::chrono::milliseconds wait);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace tirsolet::platform
