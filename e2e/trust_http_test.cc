// The built `update --json` against servers that answer with anything but a
// manifest: each run must end in "更新异常:" with its reason, keep
// update.txt, and stay within its memory whatever the server sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/checksum.h"
#include "platform/file_system.h"
#include "platform/text_stream.h"
#include "platform/utf.h"
#include "testing/compression.h"
#include "testing/update_binary.h"
#include "testing/files.h"
#include "testing/loopback_http.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "updater/main_window.h"
#include "updater/manifest.h"

namespace update {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::LoopbackHttpServer;
using testing::ProcessResult;
using testing::RawServer;
using testing::TempFolder;

constexpr long kPeakRssLimitKib = 300 * 1024;

std::string FailureMessage(const std::string& reason) {
  return R"({"event":"message","text":"更新异常:)" + reason + R"(","detail":")" + reason + "\"}";
}

// A gzip body of `gibibytes` of zeros: about a thousandth of that on the wire.
std::string GzipBomb(double gibibytes) {
  testing::Deflater deflater(testing::kGzipWindow);
  const testing::Bytes zeros(1 << 20, 0);
  for (int mib = 0; mib < static_cast<int>(gibibytes * 1024); ++mib) deflater.Write(zeros, Z_NO_FLUSH);
  const testing::Bytes& body = deflater.Write({}, Z_FINISH).Output();
  return {body.begin(), body.end()};
}

void EndlessChunks(int socket) {
  (void)RawServer::ReadRequestHead(socket);
  RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "10000\r\n" + std::string(0x10000, '<') + "\r\n";
  while (::send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
  }
}

class TrustHttpE2e : public ::testing::Test {
 protected:
  TrustHttpE2e() { CreateFolder(program_core_); }

  std::string Program() const { return NativePath(program_core_); }
  void PointAt(const std::string& address) { testing::WriteFile(Program() + "/update.txt", address + "\r\n"); }

  ProcessResult RunUpdate() {
    return testing::RunProcess({binary_, "--json", "--program-folder", Program(), "--answer", "yes"}, false,
                               {{"PATH", "/nonexistent"}});
  }

  // The run ended in "更新异常:" + reason, said so on stderr, kept update.txt
  // and wrote nothing else.
  void ExpectUpdateError(const ProcessResult& run, const std::string& reason) {
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    const std::vector<std::string> lines = testing::Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[lines.size() - 2], FailureMessage(reason));
    EXPECT_EQ(lines.back(), R"({"event":"end","exit":1})");
    EXPECT_THAT(run.err, HasSubstr("更新异常:" + reason));
    EXPECT_TRUE(std::filesystem::exists(Program() + "/update.txt"));
    EXPECT_FALSE(std::filesystem::exists(Program() + "/updatesoftranddict"));
  }

  TempFolder work_;
  const std::u16string program_core_ = work_ / u"app";
  std::string binary_ = testing::UpdateBinary();
};

// Each of these used to read as a manifest without entries: "更新完毕",
// exit 0, and update.txt deleted for good.
TEST_F(TrustHttpE2e, ResponsesThatAreNoManifestEndInAnUpdateErrorWithTheReason) {
  LoopbackHttpServer server;
  server.Routes().Get("/portal.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><title>Wi-Fi login</title><body>Please log in</body></html>", "text/html");
  });
  server.Routes().Get("/error.html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<html><list>oops</list></html>", "text/html");
  });
  server.Routes().Get("/forbidden.html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content("<html>forbidden</html>", "text/html");
  });
  server.Routes().Get("/ftp.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/upinfor.html", 302);
  });
  int closed_port = 0;
  { RawServer closed([](int) {}); closed_port = closed.Port(); }

  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {server.Url("/missing.html"), "服务器返回了 HTTP 状态 404"},
      {server.Url("/forbidden.html"), "服务器返回了 HTTP 状态 403"},
      {server.Url("/error.html"), "服务器返回了 HTTP 状态 500"},
      {server.Url("/portal.html"), ToUtf8(kNotAManifest)},
      {server.Url("/ftp.html"), "重定向被拒绝: 目标不是 http 或 https 地址,或从 https 降到了 http"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/upinfor.html", "无法与服务器建立连接"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    PointAt(c.address);
    ExpectUpdateError(RunUpdate(), c.reason);
  }
}

// Peak memory read from the child's own resource usage.
TEST_F(TrustHttpE2e, HostileManifestResponsesFailWithinTheMemoryBound) {
  LoopbackHttpServer server;
  const std::string bomb = GzipBomb(1.2);
  server.Routes().Get("/bomb.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "text/html");
  });
  constexpr std::size_t kHuge = std::size_t{400} << 20;
  server.Routes().Get("/huge.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kHuge, "text/html", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
      static const std::string block(1 << 20, '<');
      return sink.write(block.data(), std::min(length, block.size())) || offset > kHuge;
    });
  });
  RawServer endless(EndlessChunks);

  const std::string over_raw_cap = "响应正文超过 64 MiB 的上限";
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {server.Url("/bomb.html"), "解压后的响应正文超过 64 MiB 的上限"},
      {server.Url("/huge.html"), over_raw_cap},
      {endless.Url("/upinfor.html"), over_raw_cap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    PointAt(c.address);
    const ProcessResult run = RunUpdate();
    ExpectUpdateError(run, c.reason);
    EXPECT_LT(run.peak_rss_kib, kPeakRssLimitKib);
    RecordProperty("peak_rss_kib", std::to_string(run.peak_rss_kib));
  }
}

TEST_F(TrustHttpE2e, GenuineManifestOfAHundredThousandEntriesStaysWithinTheMemoryBound) {
  testing::WriteFile(Program() + "/a.txt", "current");
  const std::u16string crc = FileCRC32(program_core_ + u"\\a.txt", 1024);
  LoopbackHttpServer server;
  ManifestSource source;
  source.title = u"十万个文件";
  for (int i = 0; i < 100'000; ++i) {
    UpdateEntry entry = MakeEntry(FromUtf8(server.Url("")), u"", u"a.txt", crc);
    entry.url += u"?v=" + FromUtf8(std::to_string(i));
    source.entries.push_back(std::move(entry));
  }
  const std::vector<std::uint8_t> page = EncodeText(WriteManifestPage(source), u"GBK");
  ASSERT_GT(page.size(), 15u << 20);
  server.Routes().Get("/upinfor.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(page.begin(), page.end()), "text/html");
  });
  PointAt(server.Url("/upinfor.html"));

  const ProcessResult run = RunUpdate();
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(testing::Lines(run.out), Contains(R"({"event":"label","name":"lbprogress","text":"进度:100000/100000"})"));
  EXPECT_LT(run.peak_rss_kib, kPeakRssLimitKib);
  RecordProperty("peak_rss_kib", std::to_string(run.peak_rss_kib));
}

// A few bytes now and then keep no connection idle, yet bring nothing: the
// run ends as a time-out within about a minute instead of waiting for ever.
TEST_F(TrustHttpE2e, TricklingServerEndsAsATimeOut) {
  RawServer trickle([](int socket) {
    (void)RawServer::ReadRequestHead(socket);
    RawServer::WriteAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n<html>");
    for (int i = 0; i < 1000 && ::send(socket, " ", 1, MSG_NOSIGNAL) == 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  PointAt(trickle.Url("/upinfor.html"));
  ExpectUpdateError(RunUpdate(), "操作超时");
}

}  // namespace
}  // namespace update
