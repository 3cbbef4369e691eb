#include "testing/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace update::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kNginx[] = "/usr/sbin/nginx";
// Another process may take the port between our probe and nginx's bind.
constexpr int kAttempts = 3;
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kQuitTimeout = std::chrono::seconds(5);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (probe >= 0) ::close(probe);
  if (!bound) throw std::runtime_error("cannot find a free loopback port");
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

// A path as an nginx config string. `root` and `access_log` expand
// variables, and nginx has no escape for '$', so such a path is refused.
std::string Quoted(const std::string& path) {
  if (path.find('$') != std::string::npos) {
    throw std::runtime_error("nginx cannot be given a path holding '$': " + path);
  }
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string Config(const std::string& prefix, const std::string& root, const std::string& server_directives,
                   const std::optional<NginxServer::Tls>& tls, int port) {
  const auto in_prefix = [&](const char* name) { return Quoted(prefix + "/" + name); };
  std::ostringstream conf;
  conf << "daemon off;\n"
       // One process: a killed master would leave its workers holding the
       // port, and the parent-death signal reaches only the process we start.
       << "master_process off;\n";
  // A root nginx's workers would run as nobody, who may not read the tests'
  // folders; kept should workers be turned on.
  if (::geteuid() == 0) conf << "user root root;\n";
  conf << "pid " << in_prefix("nginx.pid") << ";\n"
       << "error_log " << in_prefix("error.log") << ";\n"
       << "events {}\n"
       << "http {\n"
       // Nothing from /etc/nginx: the tests see the same answers on every machine.
       << "  types { text/html html; }\n"
       << "  default_type application/octet-stream;\n"
       << "  charset off;\n"
       << "  sendfile on;\n"
       << "  log_format plain '$request $status $body_bytes_sent';\n"
       << "  access_log " << in_prefix("access.log") << " plain;\n"
       << "  log_format connection '$connection';\n"
       << "  access_log " << in_prefix("connections.log") << " connection;\n"
       << "  client_body_temp_path " << in_prefix("client_body") << ";\n"
       << "  proxy_temp_path " << in_prefix("proxy") << ";\n"
       << "  fastcgi_temp_path " << in_prefix("fastcgi") << ";\n"
       << "  uwsgi_temp_path " << in_prefix("uwsgi") << ";\n"
       << "  scgi_temp_path " << in_prefix("scgi") << ";\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << (tls ? " ssl http2" : "") << ";\n";
  if (tls) {
    conf << "    ssl_certificate " << Quoted(tls->certificate) << ";\n"
         << "    ssl_certificate_key " << Quoted(tls->key) << ";\n"
         << "    ssl_protocols TLSv1.2 TLSv1.3;\n";
  }
  conf << "    root " << Quoted(root) << ";\n"
       << "    " << server_directives << "\n"
       << "  }\n"
       << "}\n";
  return conf.str();
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& server_directives,
                         const std::optional<Tls>& tls)
    : tls_(tls), prefix_native_(prefix_.Native()) {
  if (::access(kNginx, X_OK) != 0) {
    throw std::runtime_error(std::string(kNginx) + " is missing: install the Debian package nginx (./dev build does)");
  }
  for (int attempt = 1;; ++attempt) {
    port_ = FreePort();
    std::ofstream conf(prefix_native_ + "/nginx.conf", std::ios::trunc);
    conf << Config(prefix_native_, root, server_directives, tls_, port_);
    conf.close();
    if (!conf) throw std::runtime_error("cannot write the nginx config in " + prefix_native_);
    const Start start = Launch();
    if (start == Start::kReady) return;
    if (start == Start::kPortTaken && attempt < kAttempts) continue;
    // What nginx says before reading its config goes to stderr only.
    std::string log = File("error.log");
    if (log.empty()) log = File("nginx.out");
    throw std::runtime_error("nginx did not start serving " + root + " on 127.0.0.1:" + std::to_string(port_) +
                             (start == Start::kTimedOut ? " within 10 s" : "") + "; its error log:\n" + log);
  }
}

NginxServer::~NginxServer() { Stop(); }

NginxServer::Start NginxServer::Launch() {
  const std::string error_log = prefix_native_ + "/error.log";
  const std::size_t log_before = ReadAll(error_log).size();
  // Everything the child needs is made before fork: only exec-safe calls after it.
  const std::string out = prefix_native_ + "/nginx.out";
  std::vector<std::string> argv = {kNginx, "-p", prefix_native_ + "/", "-c", prefix_native_ + "/nginx.conf",
                                   "-e", error_log};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for nginx");
  if (pid_ == 0) {
    // Killed with us, even when the test process dies without unwinding.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int in = ::open("/dev/null", O_RDONLY);
    const int log = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || log < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    // An inherited socket of another test server would stay open in nginx.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }

  for (const auto deadline = Clock::now() + kStartTimeout; Clock::now() < deadline;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const std::string log = ReadAll(error_log);
      const bool port_taken = log.find("Address already in use", log_before) != std::string::npos;
      return port_taken ? Start::kPortTaken : Start::kFailed;
    }
    // nginx writes its pid file only after it has bound its port, so a
    // connection then reaches nginx and not whoever else took the port.
    if (std::atoi(File("nginx.pid").c_str()) == pid_ && Accepts(port_)) return Start::kReady;
    std::this_thread::sleep_for(milliseconds(10));
  }
  Stop();
  return Start::kTimedOut;
}

void NginxServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGQUIT);
  for (const auto deadline = Clock::now() + kQuitTimeout; Clock::now() < deadline;) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string NginxServer::File(const char* name) const { return ReadAll(prefix_native_ + "/" + name); }

std::string NginxServer::Url(const std::string& path) const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<std::string> NginxServer::SettledLog(const char* name) const {
  // Settled once it has not changed for two polls in a row.
  constexpr auto kPoll = milliseconds(25);
  constexpr int kMaxPolls = 8;
  std::string text = File(name);
  for (int polls = 0, unchanged = 0; unchanged < 2 && polls < kMaxPolls; ++polls) {
    std::this_thread::sleep_for(kPoll);
    std::string again = File(name);
    unchanged = again == text ? unchanged + 1 : 0;
    text = std::move(again);
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> NginxServer::AccessLog() const { return SettledLog("access.log"); }

std::size_t NginxServer::ConnectionsUsed() const {
  const std::vector<std::string> lines = SettledLog("connections.log");
  return std::set<std::string>(lines.begin(), lines.end()).size();
}

int NginxServer::Requests(const std::string& path_substring) const {
  const std::string needle = "GET " + path_substring;
  int count = 0;
  for (const auto& line : AccessLog()) {
    if (line.find(needle) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace update::testing
