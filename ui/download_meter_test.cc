/*
 * Checks the size texts and the meter with made-up times, so no test waits for a real clock. The
 * meter tests feed Start and Update and then read visibility, share and text.
 */
#include "ui/download_meter.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace update {
namespace {

using namespace std::chrono_literals;

TEST(ByteSizeText, ReadsAsPeopleWriteSizes) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},        {1024, "1.0 KB"},
      {1536, "1.5 KB"},    {5u << 20, "5.0 MB"},    {(3ull << 30) / 2, "1.50 GB"},
      {1ull << 40, "1.00 TB"}, {1ull << 50, "1024.00 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ToUtf8(ByteSizeText(bytes)), text) << bytes;
}

TEST(DownloadMeter, ShowsOnlyADownloadThatLastsASecondWithItsShareAndSpeed) {
  DownloadMeter meter;
  const auto t0 = DownloadMeter::Clock::time_point{} + 100s;
  meter.Start(t0);
  // Half a second is below kShowAfter; the next update lands exactly on the limit, which already
  // counts as visible.
  meter.Update(1 << 20, 4 << 20, t0 + 500ms);
  EXPECT_FALSE(meter.Visible(t0 + 500ms));
  meter.Update(2 << 20, 4 << 20, t0 + 1000ms);
  EXPECT_TRUE(meter.Visible(t0 + 1000ms));
  EXPECT_EQ(meter.Permille(), 500);
  // The speed runs from the 0-byte sample of Start: 2 MB in 1 second.
  EXPECT_EQ(ToUtf8(meter.Text()), "2.0 MB / 4.0 MB  2.0 MB/s");
  meter.Stop();
  EXPECT_FALSE(meter.Visible(t0 + 2s));
}

TEST(DownloadMeter, SpeedIsTheLastFewSecondsAndAnUnknownTotalHasNoShare) {
  DownloadMeter meter;
  const auto t0 = DownloadMeter::Clock::time_point{} + 100s;
  meter.Start(t0);
  meter.Update(10 << 20, std::nullopt, t0 + 1s);  // a fast start
  // At 10 s the samples from 7 s to 10 s remain: 300 KB in 3 seconds, with the fast start gone.
  // The sum is 10 MB + 900 KB, or 10.9 MB.
  for (int s = 2; s <= 10; ++s) meter.Update((10 << 20) + (s - 1) * (100 << 10), std::nullopt, t0 + s * 1s);
  EXPECT_EQ(meter.Permille(), std::nullopt);
  EXPECT_EQ(ToUtf8(meter.Text()), "10.9 MB  100.0 KB/s");
  meter.Update(5, 0, t0 + 11s);  // a server that announced nothing
  EXPECT_EQ(meter.Permille(), std::nullopt);
}

}  // namespace
}  // namespace update
