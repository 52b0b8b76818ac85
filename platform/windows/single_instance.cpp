// Windows single instance: a named mutex says whether one runs; a named pipe of the
// same name carries a later start's message to it. Both live in the session's own
// namespace, and the pipe refuses remote clients.
#include "single_instance.hpp"

#include "token_user.hpp"
#include "wide.hpp"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "forwarded_start.hpp"

namespace tarn::platform {
namespace {

using namespace std::chrono_literals;

// The first instance of the pipe is made only if none stands under the name:
// another user's program could otherwise have made the name its own first, and
// later starts might hand it our links.
HANDLE make_pipe(const std::wstring& name, bool first) {
  return ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
}

// A later start hands its link only to the program of the same user: the link
// may carry a sign-in code.
bool runs_as_our_user(ULONG process_id) {
  win::Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)};
  if (process.h == nullptr) return false;
  auto theirs = win::user_of(process.h);
  return !theirs.empty() && theirs == win::user_of(::GetCurrentProcess());
}

bool write_all(HANDLE pipe, const std::string& data) {
  DWORD written = 0;
  return ::WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
         written == data.size();
}

// One line, waiting at most `patience` for each piece of it to arrive.
std::string read_line(HANDLE pipe, std::size_t limit, std::chrono::milliseconds patience) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (line.size() < limit) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(5ms);
      continue;
    }
    char c;
    DWORD n = 0;
    if (!::ReadFile(pipe, &c, 1, &n, nullptr) || n == 0 || c == '\n') break;
    line += c;
    deadline = std::chrono::steady_clock::now() + patience;
  }
  return line;
}

class WindowsInstanceGuard final : public InstanceGuard {
 public:
  WindowsInstanceGuard(HANDLE mutex, std::wstring pipe_name, HANDLE first_pipe)
      : pipe_name_(std::move(pipe_name)), first_pipe_(first_pipe) {
    mutex_.h = mutex;
  }

  ~WindowsInstanceGuard() override {
    stopping_ = true;
    if (thread_.joinable()) {
      // Wakes the listener that waits for a client.
      win::Handle wake{::CreateFileW(pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                     nullptr)};
      thread_.join();
    } else if (first_pipe_ != INVALID_HANDLE_VALUE) {
      ::CloseHandle(first_pipe_);
    }
  }

  void listen(std::function<void(ForwardedStart)> receive) override {
    thread_ = std::thread([this, receive = std::move(receive)] {
      HANDLE pipe = first_pipe_;
      for (;;) {
        if (pipe == INVALID_HANDLE_VALUE) return;
        win::Handle current{pipe};
        bool connected = ::ConnectNamedPipe(pipe, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
        if (stopping_) return;
        if (connected) {
          if (auto start = decode_forwarded_start(read_line(pipe, 1 << 20, 10'000ms))) {
            receive(std::move(*start));
            write_all(pipe, "ok\n");
            ::FlushFileBuffers(pipe);
          }
          ::DisconnectNamedPipe(pipe);
        }
        pipe = make_pipe(pipe_name_, false);
      }
    });
  }

 private:
  win::Handle mutex_;
  std::wstring pipe_name_;
  HANDLE first_pipe_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

Forwarded forward(const std::wstring& pipe_name, const ForwardedStart& self) {
  // The running instance may still be starting: look for it for up to 1000 ms.
  for (int attempt = 0; attempt < 40; ++attempt) {
    win::Handle pipe{::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr)};
    if (pipe.h != INVALID_HANDLE_VALUE) {
      ULONG server = 0;
      if (!::GetNamedPipeServerProcessId(pipe.h, &server) || !runs_as_our_user(server)) {
        std::cerr << "single_instance found the program's pipe served by another user's process\n";
        return Forwarded::target_not_found;
      }
      // Windows lets the running instance come to the front only when the start the
      // user made hands it that right.
      ::AllowSetForegroundWindow(server);
      if (write_all(pipe.h, encode_forwarded_start(self))) read_line(pipe.h, 16, 10'000ms);
      return Forwarded::delivered;
    }
    if (::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(pipe_name.c_str(), 25);
    else std::this_thread::sleep_for(25ms);
  }
  std::cerr << "single_instance detected an existing instance mutex, but the target window was not found within 1000ms\n";
  return Forwarded::target_not_found;
}

}  // namespace

std::expected<InstanceClaim, std::string> claim_single_instance(const std::string& name, const ForwardedStart& self) {
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  const std::wstring wide = win::widen(name);
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + wide + L"-" + std::to_wstring(session);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + wide).c_str());
  if (!mutex) return std::unexpected(win::last_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return InstanceClaim{forward(pipe_name, self)};
  }
  // The first pipe exists before we return, so an early later start finds it.
  HANDLE first = make_pipe(pipe_name, true);
  if (first == INVALID_HANDLE_VALUE) {
    auto text = win::last_error_text();
    ::CloseHandle(mutex);
    return std::unexpected(text);
  }
  return InstanceClaim{std::make_unique<WindowsInstanceGuard>(mutex, pipe_name, first)};
}

}  // namespace tarn::platform
