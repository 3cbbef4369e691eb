// The built `update --json` against servers that answer with anything but a
// manifest: each run must end in "更新异常:" with its reason, keep
// update.txt, and stay within its memory whatever the server sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/checksum.h"
#include "gzip/inflate.h"
#include "manifest/manifest.h"
#include "platform/files/file_system.h"
#include "platform/http/http_request.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "signing/keys.h"
#include "signing/page_signature.h"
#include "testing/compression.h"
#include "testing/files.h"
#include "testing/loopback_http.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"
#include "updater/run_texts.h"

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

std::string MiB(std::size_t bytes) { return std::to_string(bytes >> 20); }
const std::string kOverRawCap = "响应正文超过 " + MiB(kMaxBodyInMemory) + " MiB 的上限";
const std::string kOverInflatedCap = "解压后的响应正文超过 " + MiB(kMaxInflatedSize) + " MiB 的上限";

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
    // The start of what it wrote: a page taken by mistake may be 60 MiB of it.
    const std::string out = run.out.substr(0, 4096);
    EXPECT_EQ(run.exit_status, 1) << out << run.err;
    const std::vector<std::string> lines = testing::Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << out;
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

  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {server.Url("/bomb.html"), kOverInflatedCap},
      {server.Url("/huge.html"), kOverRawCap},
      {endless.Url("/upinfor.html"), kOverRawCap},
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

// A page the maker could write whose title and notes ('T's and 'I's) are
// all but a few hundred bytes of it, with an empty list; made piece by
// piece as it is sent. The child starts as a copy of this process, so a
// body held here would count in its peak.
class FieldsPage {
 public:
  FieldsPage(std::size_t title, std::size_t infor, const std::u16string& sequence = u"")
      : title_(title), infor_(infor) {
    ManifestSource source;
    source.version = u"1";
    source.title = u"T";
    source.infor = u"I";
    source.msg = u"m";
    source.auto_ = u"yes";
    source.sequence = sequence;
    const std::vector<std::uint8_t> bytes = EncodeText(WriteManifestPage(source), u"GBK");
    const std::string page(bytes.begin(), bytes.end());
    const std::size_t t = page.find("<title>T<") + 7;
    const std::size_t i = page.find("<infor>I<") + 7;
    parts_ = {{page.substr(0, t)}, {"", 'T', title}, {page.substr(t + 1, i - t - 1)}, {"", 'I', infor},
              {page.substr(i + 1)}};
  }

  void Append(std::string text) { parts_.push_back({std::move(text)}); }
  [[nodiscard]] std::size_t Title() const { return title_; }
  [[nodiscard]] std::size_t Infor() const { return infor_; }

  [[nodiscard]] std::size_t Size() const {
    std::size_t size = 0;
    for (const Part& part : parts_) size += part.Size();
    return size;
  }

  [[nodiscard]] std::string Bytes(std::size_t offset, std::size_t length) const {
    std::string out;
    for (const Part& part : parts_) {
      const std::size_t size = part.Size();
      if (offset >= size) {
        offset -= size;
        continue;
      }
      const std::size_t n = std::min(size - offset, length - out.size());
      out += part.fill ? std::string(n, part.fill) : part.text.substr(offset, n);
      offset = 0;
      if (out.size() == length) break;
    }
    return out;
  }

  [[nodiscard]] std::string Gzip() const {
    testing::Deflater deflater(testing::kGzipWindow);
    for (std::size_t at = 0; at < Size(); at += kPiece) deflater.Write(testing::BytesOf(Bytes(at, kPiece)), Z_NO_FLUSH);
    const testing::Bytes& body = deflater.Write({}, Z_FINISH).Output();
    return {body.begin(), body.end()};
  }

  static constexpr std::size_t kPiece = std::size_t{1} << 20;

 private:
  struct Part {
    std::string text;
    char fill = 0;  // else `count` of it
    std::size_t count = 0;
    [[nodiscard]] std::size_t Size() const { return fill ? count : text.size(); }
  };
  std::size_t title_;
  std::size_t infor_;
  std::vector<Part> parts_;
};

std::string LabelLine(const std::string& name, std::size_t length, char fill) {
  return R"({"event":"label","name":")" + name + R"(","text":")" + std::string(length, fill) + "\"}";
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Pages at the in-memory caps are read and shown. A page of 60 MiB, and
// one of 62 MiB in a 63 KB gzip answer, went through the earlier 64 MiB
// caps to peaks of 560 and 650 MiB; now they end at the caps.
TEST_F(TrustHttpE2e, ManifestResponsesAtAndOverTheCapsStayWithinTheMemoryBound) {
  static_assert((std::size_t{60} << 20) > kMaxBodyInMemory && (std::size_t{62} << 20) > kMaxInflatedSize);
  constexpr std::size_t kSlack = 4096;  // for the tags, the signature
  const std::size_t half = (kMaxBodyInMemory - kSlack) / 2;
  const std::size_t inflated_infor = kMaxInflatedSize - kSlack;
  const std::u16string key_file = work_ / u"release.key";
  const std::string public_line = CreateKeyFile(key_file);
  FieldsPage signed_page(half, half, u"20240101000000");
  {
    const std::string whole = signed_page.Bytes(0, signed_page.Size());
    signed_page.Append(PageSignatureComment(
        ReadKeyFile(key_file), {reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()}));
  }
  const FieldsPage gzip_under_the_cap(1, inflated_infor);
  const FieldsPage gzip_of_62_mib(1, std::size_t{62} << 20);

  const struct {
    const char* name;
    FieldsPage page;
    std::string gzip;  // the page's gzip answer; empty: the page as it is
    bool signed_page;
    std::string reason;  // why it is not taken; empty: it is
  } cases[] = {
      {"under_the_cap", FieldsPage(half, half), "", false, ""},
      {"gzip_under_the_cap", gzip_under_the_cap, gzip_under_the_cap.Gzip(), false, ""},
      {"signed_under_the_cap", signed_page, "", true, ""},
      {"page_of_60_mib", FieldsPage(std::size_t{30} << 20, std::size_t{30} << 20), "", false, kOverRawCap},
      {"gzip_of_62_mib", gzip_of_62_mib, gzip_of_62_mib.Gzip(), false, kOverInflatedCap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t size = c.gzip.empty() ? c.page.Size() : c.gzip.size();
    if (c.reason.empty()) {
      ASSERT_LE(size, kMaxBodyInMemory);
    }
    LoopbackHttpServer server;
    server.Routes().Get("/upinfor.html", [&](const httplib::Request&, httplib::Response& res) {
      if (!c.gzip.empty()) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(c.gzip, "text/html");
        return;
      }
      res.set_content_provider(size, "text/html", [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const std::string piece = c.page.Bytes(offset, std::min(length, FieldsPage::kPiece));
        return sink.write(piece.data(), piece.size());
      });
    });
    if (c.signed_page) {
      testing::WriteFile(Program() + "/update.pub", public_line);
    } else {
      std::filesystem::remove(Program() + "/update.pub");
    }
    PointAt(server.Url("/upinfor.html"));
    // What earlier cases left free here would count in the child's peak too.
    malloc_trim(0);
    const ProcessResult run = RunUpdate();
    if (c.reason.empty()) {
      // The texts whole, as before (the lines are too long to print).
      EXPECT_EQ(run.exit_status, 0) << run.err;
      const std::vector<std::string> lines = testing::Lines(run.out);
      EXPECT_TRUE(HasLine(lines, LabelLine("lbtitle", c.page.Title(), 'T'))) << "title not shown whole";
      EXPECT_TRUE(HasLine(lines, LabelLine("lbinfor", c.page.Infor(), 'I'))) << "notes not shown whole";
      EXPECT_TRUE(HasLine(lines, R"({"event":"end","exit":0})"));
    } else {
      ExpectUpdateError(run, c.reason);
    }
    EXPECT_LT(run.peak_rss_kib, kPeakRssLimitKib);
    RecordProperty(std::string("peak_rss_kib_") + c.name, std::to_string(run.peak_rss_kib));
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
