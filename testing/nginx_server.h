#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace update::testing {

// A real nginx (/usr/sbin/nginx) serving a folder on 127.0.0.1 and a free
// port, for end-to-end tests of the built binary. The constructor returns
// once the port accepts connections and throws std::runtime_error (with
// nginx's error log) when nginx cannot start. The destructor stops nginx and
// reaps it; should the test process die without it, nginx is killed too.
//
// Create and destroy it on one thread that outlives it (a test's own thread
// does): nginx is tied to the life of the thread that started it.
class NginxServer {
 public:
  // Serving HTTPS with this certificate chain and key (PEM files), and
  // HTTP/2 to clients that offer it.
  struct Tls {
    std::string certificate;
    std::string key;
  };

  // `root` is the native path (UTF-8, '/'-separated) of the folder to serve.
  // `server_directives` go into the `server {}` block as they are, e.g.
  // "limit_rate 64k;" for a slow server.
  explicit NginxServer(const std::string& root, const std::string& server_directives = "",
                       const std::optional<Tls>& tls = std::nullopt);
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;
  ~NginxServer();

  [[nodiscard]] int Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path (already percent-encoded);
  // with TLS "https://localhost:<port>", the name its certificates are for.
  [[nodiscard]] std::string Url(const std::string& path) const;

  // The access log so far, one "<request line> <status> <body bytes>" per
  // request. Waits briefly for the log to settle, since nginx writes a
  // request's line just after its client has the response.
  [[nodiscard]] std::vector<std::string> AccessLog() const;
  // How many logged requests were "GET " followed by `path_substring`
  // (as the client sent it, percent-encoded).
  [[nodiscard]] int Requests(const std::string& path_substring) const;
  // How many connections the logged requests came on (the streams of one
  // HTTP/2 connection count once).
  [[nodiscard]] std::size_t ConnectionsUsed() const;

 private:
  enum class Start { kReady, kPortTaken, kFailed, kTimedOut };
  Start Launch();
  void Stop();
  [[nodiscard]] std::string File(const char* name) const;
  [[nodiscard]] std::vector<std::string> SettledLog(const char* name) const;

  std::optional<Tls> tls_;
  TempFolder prefix_;  // config, pid file, logs and nginx's temp folders
  std::string prefix_native_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace update::testing
