// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/InstanceRequest.h"

namespace tirsolet::platform {

namespace {

using TClock = std::chrono::steady_clock;

using detail::kInstanceAnswer;
using detail::kInstanceRequest;
using detail::kLongestInstanceRequest;

std::string Reason(int error) { return std::strerror(error); }

// The kernel supplies the peer's effective user id, so the peer has no say in it. A failed query
// counts as another user.
bool SameUser(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == geteuid();
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// The system is out of descriptors or of memory for one more: waiting lets it recover; asking
// again at once would only fail again.
bool RefusedForLackOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Empty when `path` is a folder of this user that nobody else may enter; else why not.
std::string FolderProblem(const std::string& path) {
  struct stat status {};
  // lstat does not follow a final link, so a link is reported as one even when it leads to a
  // suitable folder.
  if (lstat(path.c_str(), &status) != 0) return path + ": " + Reason(errno);
  if (S_ISLNK(status.st_mode)) return path + " es un enlace";
  if (!S_ISDIR(status.st_mode)) return path + " no es un directorio";
  if (status.st_uid != geteuid()) return path + " pertenece a otro usuario";
  // 077 covers all the group and other bits: mode 0700 passes, 0710 does not.
  if ((status.st_mode & 077) != 0) return path + " está abierto a otros usuarios";
  return {};
}

// Rounded up, so that 0.4 ms left gives 1 and a poll still waits; 0 means that the deadline has
// come. The clamp keeps the count within an int.
int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000 * 1000));
}

}  // namespace

// Takes XDG_RUNTIME_DIR if it passes FolderProblem, else a per-user folder under TMPDIR or /tmp:
// prefix "app" and user 1000 give /tmp/app-1000. An unusable XDG_RUNTIME_DIR only sets the
// warning, while an unusable fallback throws.
std::string PrivateRuntimeFolder(const std::string& prefix, std::string* warning) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    const std::string path = runtime;
    const std::string problem =
        path.front() == '/' ? FolderProblem(path) : path + " no es una ruta absoluta";
    if (problem.empty()) return path;
    if (warning != nullptr) *warning = "XDG_RUNTIME_DIR no sirve: " + problem;
  }
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  const std::string path = base + "/" + prefix + "-" + std::to_string(geteuid());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw EPrivateFolderError("no se puede crear " + path + ": " + Reason(errno));
  }
  // mkdir accepts a name that already exists, and under a shared folder another user may have made
  // it, so owner and mode are checked even now.
  const std::string problem = FolderProblem(path);
  if (!problem.empty()) throw EPrivateFolderError(problem);
  return path;
}

// The lock file decides who is first and the socket carries requests to that instance. State stays
// Unguarded, with Error set, when something fails; it becomes Other when the lock is held
// elsewhere, and First only once Listen has finished. Serve then drives the connections, and
// AskRunningInstance is the client side.
struct TSingleInstance::TImpl {
  struct TConnection {
    TFileDescriptor Fd;
    std::string Received;
    // Set once on accepting and not moved when data arrives, so a slow sender cannot keep its
    // place by sending a byte at a time.
    TClock::time_point Deadline;
  };

  TLimits Limits;
  TState State = TState::Unguarded;
  std::string Error;
  std::string SocketPath;
  // Held as long as this object lives. The system drops a flock when its last descriptor closes,
  // even after a crash, so a leftover lock file blocks nobody.
  TFileDescriptor Lock;
  TFileDescriptor Listener;
  TFileDescriptor Events;  // epoll: the listener, the connections and the timer
  TFileDescriptor Timer;   // the next connection's deadline, or the end of a pause
  // Keyed by descriptor number, which is also what an epoll event carries back.
  std::map<int, TConnection> Connections;
  bool Accepting = false;  // the listener is watched
  TClock::time_point PausedUntil{};

  void Listen();
  bool Watch(int fd, uint32_t events, int operation);
  void SetAccepting(bool accepting);
  void Accept();
  void Read(int fd, const std::function<void()>& onRequest, unsigned& requests,
            std::exception_ptr& failure);
  void Close(int fd);
  void ExpireConnections();
  void ArmTimer();
};

TSingleInstance::TSingleInstance(const std::string& directory, const std::string& name)
    : TSingleInstance(directory, name, TLimits{}) {}

TSingleInstance::TSingleInstance(const std::string& directory, const std::string& name,
                                 TLimits limits)
    : FImpl(std::make_unique<TImpl>()) {
  TImpl& d = *FImpl;
  d.Limits = limits;
  // With a limit of zero Accept would take nobody, and no request would ever be served.
  d.Limits.MaxConnections = std::max<std::size_t>(d.Limits.MaxConnections, 1);
  const std::string base = directory + "/" + name;
  d.SocketPath = base + ".socket";
  // The terminating zero needs a byte too, so a path as long as sun_path is already refused.
  if (d.SocketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    d.Error = "la ruta del socket es demasiado larga: " + d.SocketPath;
    return;
  }
  // The lock file is left in place on exit: if it were deleted, a later start could lock a new
  // file of the same name while another process still held the old one.
  const std::string lockPath = base + ".lock";
  d.Lock = TFileDescriptor(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!d.Lock.IsOpen()) {
    d.Error = lockPath + ": " + Reason(errno);
    return;
  }
  if (flock(d.Lock.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    d.Lock.Close();
    // Only a lock held elsewhere shows that another instance runs; any other error leaves the
    // state Unguarded.
    if (error == EWOULDBLOCK) {
      d.State = TState::Other;
    } else {
      d.Error = lockPath + ": " + Reason(error);
    }
    return;
  }
  d.Listen();
}

TSingleInstance::~TSingleInstance() {
  // The listener is open only in the instance that got through Listen, so one that found the lock
  // taken does not delete the running instance's socket. The file goes while the lock is still
  // held, before a successor can make its own.
  if (FImpl->Listener.IsOpen()) {
    FImpl->Listener.Close();
    unlink(FImpl->SocketPath.c_str());
  }
}

TSingleInstance::TState TSingleInstance::State() const { return FImpl->State; }
const std::string& TSingleInstance::Error() const { return FImpl->Error; }
const std::string& TSingleInstance::SocketPath() const { return FImpl->SocketPath; }
// One descriptor for the caller's event loop: it turns readable when the listener, a connection or
// the timer has something for Serve. It is -1 unless this instance is the first.
TWaitHandle TSingleInstance::Fd() const {
  return FImpl->Events.IsOpen() ? FImpl->Events.Get() : -1;
}
std::size_t TSingleInstance::OpenConnections() const { return FImpl->Connections.size(); }

// Runs with the lock held. On any failure it closes the three descriptors again and leaves the
// state as it was.
void TSingleInstance::TImpl::Listen() {
  const auto failed = [this](const std::string& what) {
    Error = what + ": " + Reason(errno);
    Listener.Close();
    Events.Close();
    Timer.Close();
  };
  // The lock is ours: a socket file there was left by an instance that is gone.
  if (unlink(SocketPath.c_str()) != 0 && errno != ENOENT) return failed(SocketPath);
  Listener = TFileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!Listener.IsOpen()) return failed(SocketPath);
  const sockaddr_un address = AddressOf(SocketPath);
  if (bind(Listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failed(SocketPath);
  }
  // The mode is narrowed before listen: until then connections are refused, so nobody gets in
  // under the wider mode that bind may have given the file.
  if (chmod(SocketPath.c_str(), 0600) != 0 || listen(Listener.Get(), 4) != 0) {
    // unlink may change errno, which failed() reads for its message.
    const int error = errno;
    unlink(SocketPath.c_str());
    errno = error;
    return failed(SocketPath);
  }
  Events = TFileDescriptor(epoll_create1(EPOLL_CLOEXEC));
  Timer = TFileDescriptor(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!Events.IsOpen() || !Timer.IsOpen() || !Watch(Timer.Get(), EPOLLIN, EPOLL_CTL_ADD) ||
      !Watch(Listener.Get(), EPOLLIN, EPOLL_CTL_ADD)) {
    const int error = errno;
    unlink(SocketPath.c_str());
    errno = error;
    return failed(SocketPath);
  }
  Accepting = true;
  State = TState::First;
}

bool TSingleInstance::TImpl::Watch(int fd, uint32_t events, int operation) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return epoll_ctl(Events.Get(), operation, fd, &event) == 0;
}

// The listener stays registered; while it is not watched for input it reports nothing (a
// listening socket has no error or hang-up to report).
void TSingleInstance::TImpl::SetAccepting(bool accepting) {
  if (accepting == Accepting) return;
  const uint32_t events = accepting ? uint32_t{EPOLLIN} : 0u;
  // Accepting changes only if epoll took the change, so a failed switch is tried again by the next
  // call.
  if (Watch(Listener.Get(), events, EPOLL_CTL_MOD)) Accepting = accepting;
}

// Handles what is ready without waiting, so it is to be called when Fd() is readable. Events
// beyond the 16 taken here stay pending and make Fd() readable again.
unsigned TSingleInstance::Serve(const std::function<void()>& onRequest) {
  TImpl& d = *FImpl;
  if (d.State != TState::First) return 0;
  unsigned requests = 0;
  // A request whose handling failed: the rest of the work is done first, then it goes on.
  std::exception_ptr failure;
  epoll_event events[16];
  const int ready = epoll_wait(d.Events.Get(), events, 16, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == d.Timer.Get()) {
      // Reading the count clears the timer's readiness; left unread, it would wake the caller's
      // loop without end.
      uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t got = read(fd, &expirations, sizeof expirations);
    } else if (fd == d.Listener.Get()) {
      d.Accept();
    } else if (d.Connections.count(fd) != 0) {
      d.Read(fd, onRequest, requests, failure);
    }
  }
  // Before the check below, so that the places of expired connections count as free.
  d.ExpireConnections();
  if (!d.Accepting && TClock::now() >= d.PausedUntil &&
      d.Connections.size() < d.Limits.MaxConnections) {
    d.SetAccepting(true);
    // Takes at once whoever queued while the listener was not watched.
    d.Accept();
  }
  // After every change to the connections and the pause, and before the rethrow, so that a failed
  // request does not leave the timer out of date.
  d.ArmTimer();
  if (failure) std::rethrow_exception(failure);
  return requests;
}

// Takes connections until the queue is empty, the limit is reached or resources run out. Those of
// other users are dropped without using up a place.
void TSingleInstance::TImpl::Accept() {
  while (Connections.size() < Limits.MaxConnections) {
    TFileDescriptor connection(
        accept4(Listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection.IsOpen()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (RefusedForLackOfResources(errno)) {
        // The connection stays in the listener's queue: it is taken after the pause.
        PausedUntil = TClock::now() + Limits.AcceptPause;
        SetAccepting(false);
      }
      return;  // none left (EAGAIN), or paused
    }
    if (!SameUser(connection.Get())) continue;  // closed here
    // Read out first: inside emplace the number and the move of its owner would be evaluated in no
    // fixed order.
    const int fd = connection.Get();
    if (!Watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) {
      // This connection has already left the queue, so it is closed on return; only those behind
      // it wait for the pause to end.
      if (RefusedForLackOfResources(errno)) {
        PausedUntil = TClock::now() + Limits.AcceptPause;
        SetAccepting(false);
        return;
      }
      continue;
    }
    Connections.emplace(fd,
                        TConnection{std::move(connection), {}, TClock::now() + Limits.IdleTimeout});
  }
  // Full: no more until one goes.
  SetAccepting(false);
}

// Reads once per event; epoll reports again while data remains. The text gathers in Received
// across calls, because a request may arrive in pieces.
void TSingleInstance::TImpl::Read(int fd, const std::function<void()>& onRequest,
                                  unsigned& requests, std::exception_ptr& failure) {
  TConnection& connection = Connections.at(fd);
  char block[kLongestInstanceRequest];
  const ssize_t got = read(fd, block, sizeof block);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Zero means that the other side closed before its request was complete.
  if (got <= 0) return Close(fd);
  connection.Received.append(block, static_cast<std::size_t>(got));
  switch (detail::ReadInstanceRequest(connection.Received)) {
    case detail::TInstanceRequest::Incomplete:
      return;
    case detail::TInstanceRequest::Show: {
      // An exception from onRequest is kept in failure for Serve to rethrow, so the answer is
      // still sent and the connection still closed.
      detail::RunInstanceRequest(onRequest, requests, failure);
      [[maybe_unused]] const ssize_t sent =
          send(fd, kInstanceAnswer, std::strlen(kInstanceAnswer), MSG_NOSIGNAL);
      break;
    }
    case detail::TInstanceRequest::Refused:
      break;
  }
  Close(fd);
}

void TSingleInstance::TImpl::Close(int fd) {
  // Taken out of epoll while the descriptor is still open, since epoll_ctl refuses a closed one.
  epoll_ctl(Events.Get(), EPOLL_CTL_DEL, fd, nullptr);
  Connections.erase(fd);  // closes it
}

void TSingleInstance::TImpl::ExpireConnections() {
  const auto now = TClock::now();
  for (auto it = Connections.begin(); it != Connections.end();) {
    if (it->second.Deadline <= now) {
      epoll_ctl(Events.Get(), EPOLL_CTL_DEL, it->first, nullptr);
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      it = Connections.erase(it);
    } else {
      ++it;
    }
  }
}

// Sets the timer to the nearest moment that needs Serve: with deadlines in 5 s and 2 s and a pause
// that ends in 1 s, it fires in 1 s. With nothing to wait for, the zero setting disarms it.
void TSingleInstance::TImpl::ArmTimer() {
  std::optional<TClock::time_point> next;
  for (const auto& [fd, connection] : Connections) {
    if (!next || connection.Deadline < *next) next = connection.Deadline;
  }
  // The end of a pause matters only if a place is free; when full, Serve reopens the listener
  // after a connection closes or expires.
  if (!Accepting && Connections.size() < Limits.MaxConnections && (!next || PausedUntil < *next)) {
    next = PausedUntil;
  }
  itimerspec setting{};
  if (next) {
    // At least a nanosecond: an all-zero setting disarms the timer.
    const auto left =
        std::max<std::chrono::nanoseconds>(*next - TClock::now(), std::chrono::nanoseconds(1));
    // The nanosecond field must stay below one second: 1.5 s becomes 1 and 500000000.
    setting.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    setting.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
  }
  timerfd_settime(Timer.Get(), 0, &setting, nullptr);
}

// Connects, checks the owner, sends the request and waits for the answer, all against one
// deadline. True only for the exact expected answer; otherwise false, with the reason in Error.
bool TSingleInstance::AskRunningInstance(std::chrono::milliseconds wait) {
  TImpl& d = *FImpl;
  const auto deadline = TClock::now() + wait;
  const sockaddr_un address = AddressOf(d.SocketPath);
  TFileDescriptor connection;
  // Not blocking: a running instance that accepts nobody (stopped, or flooded) must not hold this
  // start beyond its time.
  for (;;) {
    connection = TFileDescriptor(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection.IsOpen()) {
      d.Error = Reason(errno);
      return false;
    }
    if (connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        0) {
      break;
    }
    const int error = errno;
    connection.Close();
    // Every connect error is retried until the deadline, as the other instance may hold the lock
    // but not listen yet. The check follows the attempt, so even a wait of zero tries once.
    if (MillisecondsLeft(deadline) == 0) {
      d.Error = d.SocketPath + ": " + Reason(error);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto failure = [&](const std::string& reason) {
    d.Error = reason;
    return false;
  };
  if (!SameUser(connection.Get()))
    return failure("el socket " + d.SocketPath + " es de otro usuario");
  // The request is a few bytes on a fresh connection, so a partial send is treated as a failure
  // rather than continued.
  if (send(connection.Get(), kInstanceRequest, std::strlen(kInstanceRequest), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(std::strlen(kInstanceRequest))) {
    return failure(Reason(errno));
  }
  std::string answer;
  // The answer ends with a line break and may arrive in pieces, so blocks are added until one
  // brings it.
  while (answer.find('\n') == std::string::npos) {
    pollfd readable{connection.Get(), POLLIN, 0};
    const int ready = poll(&readable, 1, MillisecondsLeft(deadline));
    if (ready == 0) return failure("no contestó");
    char block[16];
    // When poll itself fails, got is -1 and errno is still poll's, so an interrupted poll is
    // retried like an interrupted read.
    const ssize_t got = ready > 0 ? read(connection.Get(), block, sizeof block) : -1;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return failure(Reason(errno));
    if (got == 0) return failure("cerró la conexión sin contestar");
    answer.append(block, static_cast<std::size_t>(got));
  }
  // Compares everything received, so extra bytes after the line break also make the answer
  // unexpected.
  if (answer != kInstanceAnswer) return failure("contestó algo inesperado");
  return true;
}

}  // namespace tirsolet::platform
