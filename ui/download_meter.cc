/*
 * Turns download reports into a bar position and a text with a recent speed. Start resets the
 * state, Update adds a sample and drops old ones, and the const methods read the result. The
 * caller passes the time in, so no clock is read here.
 */
#include "ui/download_meter.h"

#include <cstdio>

#include "platform/text/utf.h"

namespace update {
namespace {

constexpr auto kSpeedWindow = std::chrono::seconds(3);

}  // namespace

void DownloadMeter::Start(Clock::time_point now) {
  running_ = true;
  started_ = now;
  received_ = 0;
  total_.reset();
  samples_.clear();
  samples_.push_back({now, 0});
}

void DownloadMeter::Update(std::uint64_t received, std::optional<std::uint64_t> total, Clock::time_point now) {
  if (!running_) Start(now);
  received_ = received;
  total_ = total;
  // The oldest sample goes once the second is 3 seconds old, so the rest still span the window:
  // with one sample a second, at 4 s the one from 0 s goes and 1 s to 4 s stay.
  samples_.push_back({now, received});
  while (samples_.size() > 2 && now - samples_[1].when >= kSpeedWindow) samples_.pop_front();
}

void DownloadMeter::Stop() { running_ = false; }

bool DownloadMeter::Visible(Clock::time_point now) const { return running_ && now - started_ >= kShowAfter; }

std::optional<int> DownloadMeter::Permille() const {
  if (!total_ || *total_ == 0) return std::nullopt;
  // More bytes than announced still give a full bar, not one beyond its end.
  if (received_ >= *total_) return 1000;
  return static_cast<int>(received_ * 1000 / *total_);
}

std::u16string DownloadMeter::Text() const {
  std::u16string text = ByteSizeText(received_);
  if (total_) text += u" / " + ByteSizeText(*total_);
  // Needs at least one sample, so Start or Update must have run before.
  const Sample& first = samples_.front();
  const Sample& last = samples_.back();
  const double seconds = std::chrono::duration<double>(last.when - first.when).count();
  if (seconds > 0.2) {
    // If the count went back, the unsigned difference would wrap to a huge speed; 0 is shown
    // instead.
    const double moved = last.received >= first.received ? static_cast<double>(last.received - first.received) : 0;
    const double per_second = moved / seconds;
    text += u"  " + ByteSizeText(static_cast<std::uint64_t>(per_second)) + u"/s";
  }
  return text;
}

std::u16string ByteSizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return FromUtf8(std::to_string(bytes) + " B");
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Stops at TB, the last unit, so larger values just grow in number.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit >= 2 ? "%.2f %s" : "%.1f %s", value, kUnits[unit]);
  return FromUtf8(text);
}

}  // namespace update
