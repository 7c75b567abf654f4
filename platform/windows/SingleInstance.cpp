// SPDX-License-Identifier: GPL-3.0-or-later
// One instance per user session on Windows: the lock is `<directory>/<name>.lock` opened with no
// sharing (the system lets it go with the process, however it ended), and the request travels
// through the named pipe \\.\pipe\tirsolet-<user's SID>-<name>, whose access is the user's alone.
// Pipe names are shared by every session of the machine: both ends check that the process at the
// other end runs as the same user, so that a pipe made first by somebody else is never trusted.
//
// The running instance keeps one pipe instance waiting for a client while it has room; a client
// that finds none free waits for one, as a client of a full listen queue does. Every operation is
// overlapped and signals one manual-reset event, the one the event loop waits on; a pool timer
// sets it too when a connection's time is up or a pause ends.
#include "platform/SingleInstance.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <list>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/InstanceRequest.h"
#include "platform/windows/SystemMessage.h"
#include "platform/windows/Utf16.h"

namespace tirsolet::platform {

namespace {

using TClock = std::chrono::steady_clock;

using detail::kInstanceAnswer;
using detail::kInstanceRequest;
using detail::kLongestInstanceRequest;
constexpr DWORD kPipeBuffer = 512;

std::string LastReason() { return SystemMessage(GetLastError()); }

// The SID of the user that process `pid` runs as, as text; empty when it cannot be read (a
// process of somebody else is not open to this one).
std::wstring UserOfProcess(DWORD pid) {
  std::wstring text;
  const HANDLE process = pid == GetCurrentProcessId()
                             ? GetCurrentProcess()
                             : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return text;
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    wchar_t* sid = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  if (process != GetCurrentProcess()) CloseHandle(process);
  return text;
}

const std::wstring& ThisUser() {
  static const std::wstring user = UserOfProcess(GetCurrentProcessId());
  return user;
}

bool SameUser(DWORD pid) { return !ThisUser().empty() && UserOfProcess(pid) == ThisUser(); }

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000 * 1000));
}

// Waits for an overlapped operation for at most `timeoutMs`; when it has not ended by then it is
// cancelled. Gives the bytes moved, or nothing with the error in `error`.
std::optional<DWORD> Finish(HANDLE file, OVERLAPPED& operation, int timeoutMs, DWORD& error) {
  DWORD moved = 0;
  if (WaitForSingleObject(operation.hEvent, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    CancelIoEx(file, &operation);
    GetOverlappedResult(file, &operation, &moved, TRUE);
    error = WAIT_TIMEOUT;
    return std::nullopt;
  }
  if (!GetOverlappedResult(file, &operation, &moved, FALSE)) {
    error = GetLastError();
    return std::nullopt;
  }
  return moved;
}

class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE handle) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~THandle() { Close(); }
  THandle(THandle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Close();
      FHandle = std::exchange(other.FHandle, nullptr);
    }
    return *this;
  }
  HANDLE Get() const { return FHandle; }
  bool IsOpen() const { return FHandle != nullptr; }
  void Close() {
    if (FHandle != nullptr) CloseHandle(FHandle);
    FHandle = nullptr;
  }

 private:
  HANDLE FHandle = nullptr;
};

}  // namespace

std::string PrivateRuntimeFolder(const std::string& prefix, std::string* warning) {
  (void)prefix;  // the user's own temporary folder needs no folder of its own inside
  // Empty when `path` is a folder, and no link or junction; else why not.
  const auto problem = [](const std::wstring& path) -> std::string {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Narrow(path) + ": " + LastReason();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Narrow(path) + " es un enlace";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Narrow(path) + " no es un directorio";
    return {};
  };
  const auto created = [&](const std::wstring& path) -> std::string {
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return "no se puede crear " + Narrow(path) + ": " + LastReason();
    return problem(path);
  };

  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (length > 1) {
    std::wstring local(length, L'\0');
    local.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), length));
    while (!local.empty() && (local.back() == L'\\' || local.back() == L'/')) local.pop_back();
    std::string why = problem(local);
    if (why.empty()) {
      const std::wstring temporary = local + L"\\Temp";
      why = created(temporary);
      if (why.empty()) return Narrow(temporary);
    }
    if (warning != nullptr) *warning = "LOCALAPPDATA no sirve: " + why;
  }
  wchar_t buffer[MAX_PATH + 2];
  const DWORD got = GetTempPathW(MAX_PATH + 2, buffer);
  if (got == 0 || got > MAX_PATH + 1)
    throw EPrivateFolderError("no se encuentra la carpeta temporal: " + LastReason());
  std::wstring temporary(buffer, got);
  while (temporary.size() > 3 && (temporary.back() == L'\\' || temporary.back() == L'/'))
    temporary.pop_back();
  const std::string why = created(temporary);
  if (!why.empty()) throw EPrivateFolderError(why);
  return Narrow(temporary);
}

struct TSingleInstance::TImpl {
  // A pipe instance with its operation under way: waiting for a client, or reading its request.
  struct TConnection {
    THandle Pipe;
    OVERLAPPED Operation{};
    char Block[kLongestInstanceRequest];
    std::string Received;
    TClock::time_point Deadline;
    bool Pending = false;  // an operation is under way and owns Operation and Block
  };

  TLimits Limits;
  TState State = TState::Unguarded;
  std::string Error;
  std::string PipeName;
  THandle Lock;
  THandle Work;  // signalled while Serve() has something to do
  PTP_TIMER Timer = nullptr;
  std::unique_ptr<TConnection> Waiting;  // the instance waiting for a client
  std::list<TConnection> Connections;    // stable addresses: the system writes into them
  TClock::time_point PausedUntil{};
  bool MadeFirst = false;  // the first pipe instance has been made

  ~TImpl();
  void Listen();
  bool StartWaiting();
  bool TakeClient();
  bool StartRead(TConnection& connection);
  void Read(TConnection& connection, const std::function<void()>& onRequest, unsigned& requests,
            std::exception_ptr& failure);
  static void Stop(TConnection& connection);
  void ArmTimer();
};

TSingleInstance::TImpl::~TImpl() {
  if (Timer != nullptr) {
    SetThreadpoolTimer(Timer, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(Timer, TRUE);
    CloseThreadpoolTimer(Timer);
  }
  if (Waiting) Stop(*Waiting);
  for (TConnection& connection : Connections) Stop(connection);
}

TSingleInstance::TSingleInstance(const std::string& directory, const std::string& name)
    : TSingleInstance(directory, name, TLimits{}) {}

TSingleInstance::TSingleInstance(const std::string& directory, const std::string& name,
                                 TLimits limits)
    : FImpl(std::make_unique<TImpl>()) {
  TImpl& d = *FImpl;
  d.Limits = limits;
  d.Limits.MaxConnections = std::max<std::size_t>(d.Limits.MaxConnections, 1);
  if (ThisUser().empty()) {
    d.Error = "no se sabe qué usuario es este: " + LastReason();
    return;
  }
  d.PipeName = "\\\\.\\pipe\\tirsolet-" + Narrow(ThisUser()) + "-" + name;
  const std::string lockPath = directory + "\\" + name + ".lock";
  // No sharing: while this handle is open, nobody else opens the file. A link in its place is
  // opened as itself, never followed.
  d.Lock = THandle(CreateFileW(Widen(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
  if (!d.Lock.IsOpen()) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      d.State = TState::Other;
    } else {
      d.Error = lockPath + ": " + SystemMessage(error);
    }
    return;
  }
  d.Listen();
}

TSingleInstance::~TSingleInstance() = default;

TSingleInstance::TState TSingleInstance::State() const { return FImpl->State; }
const std::string& TSingleInstance::Error() const { return FImpl->Error; }
const std::string& TSingleInstance::SocketPath() const { return FImpl->PipeName; }
TWaitHandle TSingleInstance::Fd() const {
  return FImpl->State == TState::First ? FImpl->Work.Get() : nullptr;
}
std::size_t TSingleInstance::OpenConnections() const { return FImpl->Connections.size(); }

void TSingleInstance::TImpl::Listen() {
  Work = THandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!Work.IsOpen()) {
    Error = "no se puede crear un evento: " + LastReason();
    return;
  }
  Timer = CreateThreadpoolTimer(
      [](PTP_CALLBACK_INSTANCE, void* work, PTP_TIMER) { SetEvent(static_cast<HANDLE>(work)); },
      Work.Get(), nullptr);
  if (Timer == nullptr) {
    Error = "no se puede crear un temporizador: " + LastReason();
    return;
  }
  if (!StartWaiting()) return;  // Error says why
  State = TState::First;
}

// A new pipe instance waiting for a client. The first one claims the name: a pipe of that name
// made by anybody else makes this fail.
bool TSingleInstance::TImpl::StartWaiting() {
  const std::wstring user = ThisUser();
  // The user alone, with no inherited entries: nobody else may even open the pipe to read.
  const std::wstring descriptorText = L"D:P(A;;GA;;;" + user + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    Error = PipeName + ": " + LastReason();
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  auto connection = std::make_unique<TConnection>();
  const DWORD openMode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (MadeFirst ? 0 : FILE_FLAG_FIRST_PIPE_INSTANCE);
  connection->Pipe = THandle(
      CreateNamedPipeW(Widen(PipeName).c_str(), openMode,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &security));
  const DWORD createError = GetLastError();
  LocalFree(descriptor);
  if (!connection->Pipe.IsOpen()) {
    Error = PipeName + ": " + SystemMessage(createError);
    // Once listening, a refusal (short of memory or handles, most likely) pauses taking clients
    // for a moment: asking again at once would only fail again.
    if (MadeFirst) PausedUntil = TClock::now() + Limits.AcceptPause;
    return false;
  }
  MadeFirst = true;
  connection->Operation.hEvent = Work.Get();
  if (ConnectNamedPipe(connection->Pipe.Get(), &connection->Operation)) {
    connection->Pending = true;  // done already: the event is set
  } else {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      connection->Pending = true;
    } else if (error == ERROR_PIPE_CONNECTED) {
      // A client came between making the instance and waiting: nothing sets the event for it.
      connection->Operation.Internal = 0;
      SetEvent(Work.Get());
    } else {
      Error = PipeName + ": " + SystemMessage(error);
      PausedUntil = TClock::now() + Limits.AcceptPause;
      return false;
    }
  }
  Waiting = std::move(connection);
  return true;
}

// The waiting instance's client, when one has come: checked and kept as a connection. False
// when none came yet.
bool TSingleInstance::TImpl::TakeClient() {
  TConnection& waiting = *Waiting;
  DWORD ignored = 0;
  if (waiting.Pending) {
    if (!HasOverlappedIoCompleted(&waiting.Operation)) return false;
    waiting.Pending = false;
    if (!GetOverlappedResult(waiting.Pipe.Get(), &waiting.Operation, &ignored, FALSE) &&
        GetLastError() != ERROR_PIPE_CONNECTED) {
      Waiting.reset();  // the client went at once: the instance goes too
      return true;
    }
  }
  std::unique_ptr<TConnection> taken = std::move(Waiting);
  ULONG client = 0;
  if (!GetNamedPipeClientProcessId(taken->Pipe.Get(), &client) || !SameUser(client))
    return true;  // closed here
  taken->Deadline = TClock::now() + Limits.IdleTimeout;
  Connections.push_back(std::move(*taken));
  // The system writes into the connection's own OVERLAPPED from now on: it is set up in place.
  TConnection& connection = Connections.back();
  connection.Operation = OVERLAPPED{};
  connection.Operation.hEvent = Work.Get();
  if (!StartRead(connection)) Connections.pop_back();
  return true;
}

bool TSingleInstance::TImpl::StartRead(TConnection& connection) {
  connection.Operation.Internal = 0;
  connection.Operation.InternalHigh = 0;
  if (!ReadFile(connection.Pipe.Get(), connection.Block, sizeof connection.Block, nullptr,
                &connection.Operation) &&
      GetLastError() != ERROR_IO_PENDING)
    return false;
  connection.Pending = true;  // under way, or done already with the event set
  return true;
}

void TSingleInstance::TImpl::Stop(TConnection& connection) {
  if (connection.Pending) {
    DWORD ignored = 0;
    CancelIoEx(connection.Pipe.Get(), &connection.Operation);
    GetOverlappedResult(connection.Pipe.Get(), &connection.Operation, &ignored, TRUE);
    connection.Pending = false;
  }
  connection.Pipe.Close();
}

unsigned TSingleInstance::Serve(const std::function<void()>& onRequest) {
  TImpl& d = *FImpl;
  if (d.State != TState::First) return 0;
  // Lowered first: whatever ends from here on sets it again.
  ResetEvent(d.Work.Get());
  unsigned requests = 0;
  // A request whose handling failed: the rest of the work is done first, then it goes on.
  std::exception_ptr failure;
  for (auto it = d.Connections.begin(); it != d.Connections.end();) {
    auto next = std::next(it);
    if (it->Pending && HasOverlappedIoCompleted(&it->Operation)) {
      d.Read(*it, onRequest, requests, failure);
      if (!it->Pipe.IsOpen()) d.Connections.erase(it);
    }
    it = next;
  }
  const auto now = TClock::now();
  for (auto it = d.Connections.begin(); it != d.Connections.end();) {
    if (it->Deadline <= now) {
      TImpl::Stop(*it);
      it = d.Connections.erase(it);
    } else {
      ++it;
    }
  }
  // Clients that came, then a new instance for the next while there is room.
  for (;;) {
    if (d.Waiting && !d.TakeClient()) break;
    if (d.Waiting || d.Connections.size() >= d.Limits.MaxConnections ||
        TClock::now() < d.PausedUntil || !d.StartWaiting())
      break;
  }
  d.ArmTimer();
  if (failure) std::rethrow_exception(failure);
  return requests;
}

void TSingleInstance::TImpl::Read(TConnection& connection, const std::function<void()>& onRequest,
                                  unsigned& requests, std::exception_ptr& failure) {
  connection.Pending = false;
  DWORD got = 0;
  if (!GetOverlappedResult(connection.Pipe.Get(), &connection.Operation, &got, FALSE) || got == 0)
    return connection.Pipe.Close();  // the client went
  connection.Received.append(connection.Block, got);
  switch (detail::ReadInstanceRequest(connection.Received)) {
    case detail::TInstanceRequest::Incomplete:
      if (!StartRead(connection)) connection.Pipe.Close();
      return;
    case detail::TInstanceRequest::Show: {
      detail::RunInstanceRequest(onRequest, requests, failure);
      // A few bytes into an empty pipe buffer: written at once, and still there for the client
      // to read after the close (no disconnect, which would throw them away).
      OVERLAPPED write{};
      write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (write.hEvent != nullptr) {
        DWORD error = 0;
        if (WriteFile(connection.Pipe.Get(), kInstanceAnswer, std::strlen(kInstanceAnswer), nullptr,
                      &write) ||
            GetLastError() == ERROR_IO_PENDING)
          Finish(connection.Pipe.Get(), write, 0, error);
        CloseHandle(write.hEvent);
      }
      break;
    }
    case detail::TInstanceRequest::Refused:
      break;
  }
  connection.Pipe.Close();
}

void TSingleInstance::TImpl::ArmTimer() {
  std::optional<TClock::time_point> next;
  for (const TConnection& connection : Connections) {
    if (!next || connection.Deadline < *next) next = connection.Deadline;
  }
  if (!Waiting && Connections.size() < Limits.MaxConnections && (!next || PausedUntil < *next)) {
    next = PausedUntil;
  }
  if (!next) {
    SetThreadpoolTimer(Timer, nullptr, 0, 0);
    return;
  }
  // Relative, in units of 100 ns, and at least one: the time is never in the past.
  const auto left = std::max<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(*next - TClock::now()).count() / 100, 1);
  ULARGE_INTEGER due;
  due.QuadPart = static_cast<ULONGLONG>(-left);
  FILETIME dueTime{due.LowPart, due.HighPart};
  SetThreadpoolTimer(Timer, &dueTime, 0, 0);
}

bool TSingleInstance::AskRunningInstance(std::chrono::milliseconds wait) {
  TImpl& d = *FImpl;
  const auto deadline = TClock::now() + wait;
  const auto failure = [&](const std::string& reason) {
    d.Error = reason;
    return false;
  };
  if (d.PipeName.empty()) return failure("no se sabe qué usuario es este");
  const std::wstring pipeName = Widen(d.PipeName);
  THandle pipe;
  // The running instance may not have made its pipe yet, or have none free now: tried again
  // until the time is up.
  for (;;) {
    // Identification only: a server at the other end learns who asks, and can act as nobody.
    pipe = THandle(CreateFileW(
        pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe.IsOpen()) break;
    const DWORD error = GetLastError();
    const int left = MillisecondsLeft(deadline);
    if (left == 0) return failure(d.PipeName + ": " + SystemMessage(error));
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(pipeName.c_str(), static_cast<DWORD>(std::min(left, 50)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 50)));
    }
  }
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe.Get(), &server) || !SameUser(server))
    return failure("la tubería " + d.PipeName + " es de otro usuario");

  THandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done.IsOpen()) return failure(LastReason());
  OVERLAPPED operation{};
  operation.hEvent = done.Get();
  DWORD error = 0;
  const DWORD requestLength = static_cast<DWORD>(std::strlen(kInstanceRequest));
  if (!WriteFile(pipe.Get(), kInstanceRequest, requestLength, nullptr, &operation) &&
      GetLastError() != ERROR_IO_PENDING)
    return failure(LastReason());
  const std::optional<DWORD> sent =
      Finish(pipe.Get(), operation, MillisecondsLeft(deadline), error);
  if (!sent || *sent != requestLength)
    return failure(error == WAIT_TIMEOUT ? "no contestó" : SystemMessage(error));

  std::string answer;
  while (answer.find('\n') == std::string::npos) {
    char block[16];
    operation = OVERLAPPED{};
    operation.hEvent = done.Get();
    ResetEvent(done.Get());
    if (!ReadFile(pipe.Get(), block, sizeof block, nullptr, &operation) &&
        GetLastError() != ERROR_IO_PENDING) {
      error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return failure("cerró la conexión sin contestar");
      return failure(SystemMessage(error));
    }
    const std::optional<DWORD> got =
        Finish(pipe.Get(), operation, MillisecondsLeft(deadline), error);
    if (!got) {
      if (error == WAIT_TIMEOUT) return failure("no contestó");
      if (error == ERROR_BROKEN_PIPE) return failure("cerró la conexión sin contestar");
      return failure(SystemMessage(error));
    }
    answer.append(block, *got);
  }
  if (answer != kInstanceAnswer) return failure("contestó algo inesperado");
  return true;
}

}  // namespace tirsolet::platform
