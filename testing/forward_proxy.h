#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace update::testing {

// A real forwarding proxy on 127.0.0.1 and a free port, for the tests of
// requests that go through one. A request in absolute form ("GET
// http://host:port/path HTTP/1.1") is sent on to its server and the answer
// relayed back, one request per connection to the server; CONNECT opens a
// tunnel. Given credentials, a request without their Basic
// Proxy-Authorization is answered 407 (and the connection kept for the next
// try). It records every request it saw. Upstream servers are reached over
// IPv4.
class ForwardProxy {
 public:
  struct Credentials {
    std::string user;
    std::string password;
  };
  struct Seen {
    std::string request_line;  // "GET http://localhost:8080/a HTTP/1.1", "CONNECT localhost:443 HTTP/1.1"
    bool authorized = true;    // false: answered 407
  };

  explicit ForwardProxy(std::optional<Credentials> credentials = std::nullopt);
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;
  ~ForwardProxy();

  [[nodiscard]] int Port() const { return port_; }
  // "127.0.0.1:<port>".
  [[nodiscard]] std::string HostPort() const;
  [[nodiscard]] std::vector<Seen> Requests() const;
  // The request lines that were let through.
  [[nodiscard]] std::vector<std::string> Forwarded() const;
  // How many were answered 407.
  [[nodiscard]] int Refused() const;

 private:
  void Accept();
  void Serve(int client);
  // Waits until `fd` can be read; false when the proxy stops first.
  [[nodiscard]] bool WaitReadable(int fd) const;
  void Relay(int a, int b) const;

  std::optional<std::string> expected_authorization_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace update::testing
