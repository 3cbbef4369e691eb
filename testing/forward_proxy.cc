/*
 * Accepts connections on a loopback port and handles each on its own thread, which reads a
 * request, records it, checks its credentials and then opens a tunnel or forwards it to the named
 * server. Accept() starts these threads, Serve() works through the requests, and Relay() copies
 * bytes both ways until one side ends. Waits for input also watch the stop pipe, so the destructor
 * can end them with one byte. mutex_ guards seen_ and connections_, which several threads use.
 */
#include "testing/forward_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace update::testing {
namespace {

// Turns each three bytes into four digits and pads a shorter last group with "=": five bytes give
// seven digits and one "=".
std::string Base64(const std::string& bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts a byte above 127 could be negative as a char, and its sign bits would
    // spill into the other digits.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], kDigits[n & 63]};
  }
  if (i + 1 == bytes.size()) {
    // One byte left over: its 8 bits fill one digit and two bits of the next, and "==" completes
    // the four.
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kDigits[(n >> 18) & 63], kDigits[(n >> 12) & 63], kDigits[(n >> 6) & 63], '='};
  }
  return out;
}

// The lambda takes an unsigned char because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take less than it was given: if 4 of 10 bytes go, the next round sends the other 6.
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE could end the test
    // process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// An IPv4 connection to "host:port"; -1 when none can be made.
int ConnectTo(const std::string& host_port) {
  const std::size_t colon = host_port.rfind(':');
  if (colon == std::string::npos) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host_port.substr(0, colon).c_str(), host_port.substr(colon + 1).c_str(), &hints, &found) != 0) {
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  // Gives the first header of that name, which must be passed in lower case. An absent header and
  // an empty one both give an empty string.
  [[nodiscard]] std::string Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return {};
  }
};

// Expects the head with the line end of its last header but without the blank line, as Serve()
// cuts it.
RequestHead ParseHead(const std::string& head) {
  RequestHead parsed;
  std::size_t end = head.find("\r\n");
  const std::string line = head.substr(0, end);
  const std::size_t a = line.find(' ');
  const std::size_t b = line.rfind(' ');
  parsed.method = line.substr(0, a);
  parsed.target = a == std::string::npos || b <= a ? "" : line.substr(a + 1, b - a - 1);
  parsed.version = b == std::string::npos ? "" : line.substr(b + 1);
  while (end != std::string::npos && end + 2 < head.size()) {
    const std::size_t start = end + 2;
    end = head.find("\r\n", start);
    const std::string header = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string value = header.substr(colon + 1);
    // For a value of blanks alone the search gives npos, and erase then clears it all.
    value.erase(0, value.find_first_not_of(' '));
    parsed.headers.emplace_back(Lower(header.substr(0, colon)), value);
  }
  return parsed;
}

}  // namespace

ForwardProxy::ForwardProxy(std::optional<Credentials> credentials) {
  if (credentials) expected_authorization_ = "Basic " + Base64(credentials->user + ":" + credentials->password);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in address is still 0, which asks the system for a free one; getsockname then writes
  // the chosen port back into address.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because Accept() uses the pipe and the listener at once.
  acceptor_ = std::thread([this] { Accept(); });
}

// The byte in the stop pipe is never read, so the pipe stays readable and wakes every waiting
// thread, not just the first. The acceptor is joined before the connections so that no new one can
// be added after the swap.
ForwardProxy::~ForwardProxy() {
  (void)::write(stop_pipe_[1], "x", 1);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // Joined without the lock, since a connection thread may still need mutex_ to record its
  // request.
  for (std::thread& connection : connections) connection.join();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string ForwardProxy::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<ForwardProxy::Seen> ForwardProxy::Requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<std::string> ForwardProxy::Forwarded() const {
  std::vector<std::string> lines;
  // Includes authorized requests that were later answered 400 or 502, as they are recorded before
  // a server is contacted.
  for (const Seen& seen : Requests()) {
    if (seen.authorized) lines.push_back(seen.request_line);
  }
  return lines;
}

int ForwardProxy::Refused() const {
  const auto seen = Requests();
  return static_cast<int>(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return !s.authorized; }));
}

bool ForwardProxy::WaitReadable(int fd) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  // Stopping wins when both are ready. A hang-up on fd also counts as readable, and the caller's
  // recv then reports it.
  return (fds[1].revents & POLLIN) == 0;
}

void ForwardProxy::Accept() {
  while (WaitReadable(listener_)) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    // A finished thread stays in connections_ until the destructor joins it.
    connections_.emplace_back([this, client] {
      Serve(client);
      ::close(client);
    });
  }
}

void ForwardProxy::Relay(int a, int b) const {
  char buffer[16384];
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) return;
    for (int i = 0; i < 2; ++i) {
      // Errors and hang-ups are let through as well, so that recv returns 0 or less and ends the
      // relay.
      if (!fds[i].revents) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !WriteAll(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

// The loop goes round again only after a 407; every other outcome returns and closes the client.
// pending carries bytes received beyond the current request into the next step.
void ForwardProxy::Serve(int client) {
  std::string pending;
  char buffer[16384];
  for (;;) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(client)) return;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const RequestHead head = ParseHead(pending.substr(0, end + 2));
    pending.erase(0, end + 4);
    std::size_t body_size = 0;
    if (const std::string length = head.Header("content-length"); !length.empty()) body_size = std::stoul(length);
    // The body is read even for a request about to be refused; otherwise its bytes would be taken
    // for the start of the next request.
    while (pending.size() < body_size) {
      if (!WaitReadable(client)) return;
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string body = pending.substr(0, body_size);
    pending.erase(0, body_size);

    const bool authorized = !expected_authorization_ || head.Header("proxy-authorization") == *expected_authorization_;
    {
      std::lock_guard lock(mutex_);
      // Recorded before any answer is sent, so a test that has its answer also finds the request
      // in Requests().
      seen_.push_back({head.method + " " + head.target + " " + head.version, authorized});
    }
    if (!authorized) {
      if (!WriteAll(client,
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                    "Content-Length: 0\r\n\r\n")) {
        return;
      }
      continue;
    }

    if (head.method == "CONNECT") {
      const int server = ConnectTo(head.target);
      if (server < 0) {
        (void)WriteAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      // The client may have sent its first tunnel bytes along with the CONNECT. They are in
      // pending already, so they go to the server before the relay starts.
      if (WriteAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") && (pending.empty() || WriteAll(server, pending))) {
        Relay(client, server);
      }
      ::close(server);
      return;
    }

    // "http://host[:port]/path": to the server as "/path", on a connection
    // of its own that the server closes after its answer.
    const std::string prefix = "http://";
    if (head.target.rfind(prefix, 0) != 0) {
      (void)WriteAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::size_t path = head.target.find('/', prefix.size());
    std::string authority = head.target.substr(prefix.size(), path - prefix.size());
    if (authority.find(':') == std::string::npos) authority += ":80";
    const int server = ConnectTo(authority);
    if (server < 0) {
      (void)WriteAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::string request = head.method + " " + (path == std::string::npos ? "/" : head.target.substr(path)) + " " +
                          head.version + "\r\n";
    for (const auto& [name, value] : head.headers) {
      // These headers concern the client's connection to the proxy, and the credentials are meant
      // for the proxy alone.
      if (name == "proxy-authorization" || name == "proxy-connection" || name == "connection" ||
          name == "keep-alive") {
        continue;
      }
      request += name + ": " + value + "\r\n";
    }
    request += "connection: close\r\n\r\n" + body;
    // Relay() ends when the server closes, which is why the request asks for that.
    if (WriteAll(server, request)) Relay(client, server);
    ::close(server);
    return;
  }
}

}  // namespace update::testing
