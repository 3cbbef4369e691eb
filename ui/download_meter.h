#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace update {

// What the windows show of a download below lbprogress: a bar and a line
// with bytes and speed. Toolkit-free, so both windows show the same and
// tests need no display.
class DownloadMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // A download that ends sooner is never shown: the bar would only flicker.
  static constexpr auto kShowAfter = std::chrono::milliseconds(1000);

  // A download begins (told with 0 bytes).
  void Start(Clock::time_point now);
  // Bytes so far and the total the server announced, when it did.
  void Update(std::uint64_t received, std::optional<std::uint64_t> total, Clock::time_point now);
  // The download ended, whatever its outcome.
  void Stop();

  // True while a download runs that began at least kShowAfter ago.
  [[nodiscard]] bool Visible(Clock::time_point now) const;
  // The bar's position in thousandths; nothing when the total is unknown.
  [[nodiscard]] std::optional<int> Permille() const;
  // "12.3 MB / 300.0 MB  4.5 MB/s"; without a total "12.3 MB  4.5 MB/s".
  [[nodiscard]] std::u16string Text() const;

 private:
  struct Sample {
    Clock::time_point when;
    std::uint64_t received;
  };
  bool running_ = false;
  Clock::time_point started_;
  std::uint64_t received_ = 0;
  std::optional<std::uint64_t> total_;
  // The last few seconds of samples: the speed is their average.
  std::deque<Sample> samples_;
};

// A byte count as people read it: "512 B", "4.0 KB", "12.3 MB", "1.50 GB"
// (units of 1024).
[[nodiscard]] std::u16string ByteSizeText(std::uint64_t bytes);

}  // namespace update
