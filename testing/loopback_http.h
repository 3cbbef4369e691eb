#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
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
  explicit RawServer(std::function<void(int socket)> serve);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::string Url(const std::string& path) const;
  [[nodiscard]] int Connections() const { return connections_.load(); }

  // Reads one request head (up to the blank line) from the socket.
  static std::string ReadRequestHead(int socket);
  static void WriteAll(int socket, const std::string& bytes);

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::function<void(int)> serve_;
  std::thread thread_;
};

}  // namespace update::testing
