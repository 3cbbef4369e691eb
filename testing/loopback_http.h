#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace update::testing {

// A real HTTP server on 127.0.0.1 and a free port, one handler per route,
// running on its own thread for the life of the object. Register routes on
// Routes() before the first request.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  [[nodiscard]] httplib::Server& Routes() { return server_; }
  [[nodiscard]] int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  [[nodiscard]] std::string Url(const std::string& path) const;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A bare TCP server on 127.0.0.1 for answers no HTTP server gives: every
// accepted connection is handed to `serve` (with the socket), on the
// server's thread, one after another.
class RawServer {
 public:
  // The system's socket handle.
#ifdef _WIN32
  using Socket = std::uintptr_t;
#else
  using Socket = int;
#endif

  explicit RawServer(std::function<void(Socket socket)> serve);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::string Url(const std::string& path) const;
  [[nodiscard]] int Connections() const { return connections_.load(); }

  // Reads one request head (up to the blank line) from the socket.
  static std::string ReadRequestHead(Socket socket);
  static void WriteAll(Socket socket, const std::string& bytes);
  // One send; false once the client has gone.
  [[nodiscard]] static bool SendSome(Socket socket, std::string_view bytes);
  // Makes the coming close a reset instead of an orderly end.
  static void ResetOnClose(Socket socket);

 private:
  Socket listener_{};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::function<void(Socket)> serve_;
  std::thread thread_;
};

// Whether the tests run under Wine, whose WinHTTP differs from Windows' in
// ways a test has to allow for.
[[nodiscard]] bool RunningUnderWine();

}  // namespace update::testing
