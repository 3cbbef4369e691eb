// delay_relay UPSTREAM_PORT ONE_WAY_MS [KBIT_PER_SECOND]: a TCP relay on a
// free loopback port (printed on stdout) to 127.0.0.1:UPSTREAM_PORT that
// holds every piece of data ONE_WAY_MS in each direction, as a link of twice
// that round trip would. With a rate, each direction is also one line of
// that many kbit/s shared by all connections: a piece leaves once the pieces
// before it (of any connection) have, at that rate, then travels ONE_WAY_MS.
// Bytes pass unchanged (TLS included), in order; it runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One direction of the link: when its line is free again. Without a rate a
// piece goes at once.
class Line {
 public:
  explicit Line(double bytes_per_second) : bytes_per_second_(bytes_per_second) {}

  // When `size` bytes that arrive now have left.
  Clock::time_point Send(std::size_t size) {
    const Clock::time_point now = Clock::now();
    if (bytes_per_second_ <= 0) return now;
    std::lock_guard lock(mutex_);
    const auto busy = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(size) / bytes_per_second_));
    free_at_ = std::max(free_at_, now) + busy;
    return free_at_;
  }

  // Pieces small enough that a rated line delivers smoothly (16 ms at
  // 8 Mbit/s), large ones where only the delay counts.
  [[nodiscard]] std::size_t PieceSize() const { return bytes_per_second_ > 0 ? 16 * 1024 : 64 * 1024; }

 private:
  const double bytes_per_second_;
  std::mutex mutex_;
  Clock::time_point free_at_{};
};

struct Piece {
  Clock::time_point due;
  std::string bytes;  // empty: the sender closed its side
};

// One direction: a reader stamps what arrives, a writer passes it on when due.
class Direction {
 public:
  Direction(int from, int to, std::chrono::milliseconds delay, Line& line)
      : from_(from), to_(to), delay_(delay), line_(line) {}

  void Start(const std::shared_ptr<Direction>& self) {
    std::thread([self] { self->Read(); }).detach();
    std::thread([self] { self->Write(); }).detach();
  }

 private:
  void Read() {
    std::string buffer(line_.PieceSize(), '\0');
    for (;;) {
      const ssize_t n = ::recv(from_, buffer.data(), buffer.size(), 0);
      const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
      const Clock::time_point due = line_.Send(size) + delay_;
      std::lock_guard lock(mutex_);
      queue_.push_back({due, buffer.substr(0, size)});
      changed_.notify_one();
      if (n <= 0) return;
    }
  }

  void Write() {
    for (;;) {
      Piece piece;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        piece = std::move(queue_.front());
        queue_.pop_front();
      }
      std::this_thread::sleep_until(piece.due);
      if (piece.bytes.empty() || !SendAll(piece.bytes)) {
        ::shutdown(to_, SHUT_WR);
        ::shutdown(from_, SHUT_RD);
        return;
      }
    }
  }

  bool SendAll(const std::string& bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(to_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  int from_;
  int to_;
  std::chrono::milliseconds delay_;
  Line& line_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> queue_;
};

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

void NoDelay(int socket) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: delay_relay UPSTREAM_PORT ONE_WAY_MS [KBIT_PER_SECOND]\n");
    return 2;
  }
  const int upstream_port = std::atoi(argv[1]);
  const std::chrono::milliseconds delay(std::atoi(argv[2]));
  const double bytes_per_second = argc == 4 ? std::atof(argv[3]) * 1000 / 8 : 0;
  // The lines live as long as the relay: every connection's pieces queue on them.
  static Line to_server(bytes_per_second);
  static Line to_client(bytes_per_second);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("delay_relay: listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in upstream = Loopback(upstream_port);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&upstream), sizeof upstream) != 0) {
      ::close(client);
      ::close(server);
      continue;
    }
    NoDelay(client);
    NoDelay(server);
    // The sockets stay open for the relay's life: a bench run is short.
    auto forth = std::make_shared<Direction>(client, server, delay, to_server);
    forth->Start(forth);
    auto back = std::make_shared<Direction>(server, client, delay, to_client);
    back->Start(back);
  }
}
