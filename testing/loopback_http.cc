/*
 * Runs two kinds of loopback server for tests, each on a background thread that its constructor
 * starts and its destructor joins. One leaves all HTTP work to httplib. The other polls a
 * listening socket, accepts one connection at a time and hands it to the test's function, which
 * talks through the static read and send helpers. Thin wrappers over Winsock and POSIX calls let
 * that loop be written once. The system picks the ports, so addresses come from Url after
 * construction.
 */
#include "testing/loopback_http.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <stdexcept>

namespace update::testing {
namespace {

// The few socket calls whose names or flags differ between the systems.
#ifdef _WIN32
using Length = int;
constexpr int kNoSignal = 0;
constexpr RawServer::Socket kInvalid = INVALID_SOCKET;
struct SocketsStarted {
  SocketsStarted() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
RawServer::Socket NewListener() {
  // A function-local static, so Winsock is started before the first socket is made and only once.
  static SocketsStarted started;
  return ::socket(AF_INET, SOCK_STREAM, 0);
}
RawServer::Socket Accept(RawServer::Socket listener) { return ::accept(listener, nullptr, nullptr); }
int Poll(pollfd* ready, int milliseconds) { return WSAPoll(ready, 1, milliseconds); }
void Close(RawServer::Socket socket) { ::closesocket(socket); }
#else
using Length = socklen_t;
// Sending to a client that has gone then returns an error instead of raising SIGPIPE, which would
// end the test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr RawServer::Socket kInvalid = -1;
RawServer::Socket NewListener() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
RawServer::Socket Accept(RawServer::Socket listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
int Poll(pollfd* ready, int milliseconds) { return ::poll(ready, 1, milliseconds); }
void Close(RawServer::Socket socket) { ::close(socket); }
#endif

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  // The client keeps its connections pooled for the whole process (curl's
  // shared transfer loop; Wine's WinHTTP even after its session is closed):
  // the server's stop would wait each out for the whole keep-alive.
  server_.set_keep_alive_timeout(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // listen_after_bind blocks until stop(), hence the thread. The wait below makes sure the
  // destructor finds a running server to stop.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

RawServer::RawServer(std::function<void(Socket)> serve) : serve_(std::move(serve)) {
  listener_ = NewListener();
  // The port stays 0, which asks the system for a free one; getsockname then writes the chosen
  // port back here.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Length length = sizeof address;
  if (listener_ == kInvalid || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot start the raw server");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      // The timeout lets the loop notice stopping_ within about 50 ms when no client comes; a bare
      // accept would block the destructor's join.
      if (Poll(&ready, 50) <= 0) continue;
      const Socket socket = Accept(listener_);
      if (socket == kInvalid) continue;
      ++connections_;
      serve_(socket);
      Close(socket);
    }
  });
}

RawServer::~RawServer() {
  // The thread uses listener_ until it ends, so the order is flag, join, close. The join also
  // waits for a running serve_ to return.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  Close(listener_);
}

std::string RawServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawServer::ReadRequestHead(Socket socket) {
  std::string head;
  // Reading single bytes leaves whatever follows the blank line in the socket. If the client
  // closes early, the partial head is returned.
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(socket, &c, 1, 0) == 1) head += c;
  return head;
}

bool RawServer::SendSome(Socket socket, std::string_view bytes) {
  return ::send(socket, bytes.data(), static_cast<int>(bytes.size()), kNoSignal) > 0;
}

void RawServer::WriteAll(Socket socket, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part: if 4 of 10 bytes go, the next round sends 6 from offset 4.
    const auto n = ::send(socket, bytes.data() + done, static_cast<int>(bytes.size() - done), kNoSignal);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void RawServer::ResetOnClose(Socket socket) {
  linger hard{};
  hard.l_onoff = 1;
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  hard.l_linger = 0;
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

bool RunningUnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace update::testing
