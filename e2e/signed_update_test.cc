// Signed manifests end to end: keys from `update --keygen`, pages from
// `update --make --sign`, served by nginx to `update` in a program folder
// that holds update.pub, or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/files/file_system.h"
#include "signing/keys.h"
#include "signing/page_signature.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/update_binary.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ProcessResult;
using testing::RunProcess;

// CRC-32 (the manifest's, reflected 0xEDB88320) and a forgery of it.
class Crc32 {
 public:
  Crc32() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table_[n] = c;
    }
  }
  [[nodiscard]] std::uint32_t Register(const std::string& bytes, std::uint32_t r = 0xFFFFFFFFu) const {
    for (const char c : bytes) r = (r >> 8) ^ table_[(r ^ static_cast<std::uint8_t>(c)) & 0xFF];
    return r;
  }
  // `bytes` with four more that make its CRC-32 `wanted`: each table entry
  // has a top byte of its own, so the entries the four steps must use are
  // found backwards from the wanted register, and the bytes forwards.
  [[nodiscard]] std::string ForgedToMatch(const std::string& bytes, std::uint32_t wanted) const {
    std::array<std::uint8_t, 4> entries{};
    std::uint32_t x = wanted ^ 0xFFFFFFFFu;
    for (int k = 3; k >= 0; --k) {
      for (std::uint32_t i = 0; i < 256; ++i) {
        if ((table_[i] >> 24) == (x >> 24)) entries[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(i);
      }
      x = (x ^ table_[entries[static_cast<std::size_t>(k)]]) << 8;
    }
    std::string forged = bytes;
    std::uint32_t r = Register(bytes);
    for (const std::uint8_t entry : entries) {
      const auto byte = static_cast<std::uint8_t>((r ^ entry) & 0xFF);
      forged.push_back(static_cast<char>(byte));
      r = (r >> 8) ^ table_[entry];
    }
    return forged;
  }
  [[nodiscard]] std::uint32_t Of(const std::string& bytes) const { return Register(bytes) ^ 0xFFFFFFFFu; }

 private:
  std::array<std::uint32_t, 256> table_{};
};

class SignedUpdateE2e : public ::testing::Test {
 protected:
  SignedUpdateE2e() : nginx_(source_) {
    fs::create_directories(program_);
    testing::WriteFile(source_ + "/app.bin", "version 1.2 of the app");
    testing::WriteFile(source_ + "/data/config.ini", "[new]");
    testing::WriteFile(program_ + "/app.bin", "version 1.0");
    const ProcessResult keygen = RunProcess({testing::UpdateBinary(), "--keygen", "--key", key_});
    EXPECT_EQ(keygen.exit_status, 0) << keygen.out << keygen.err;
    public_line_ = keygen.out;
  }

  void TrustTheKey() const { testing::WriteFile(program_ + "/update.pub", public_line_); }

  ProcessResult Make(bool sign, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> argv = {testing::UpdateBinary(), "--make", "--json", "--program-folder", maintainer_,
                                     "--url", nginx_.Url("")};
    if (sign) {
      argv.push_back("--sign");
      argv.push_back(key_);
    }
    argv.insert(argv.end(), more.begin(), more.end());
    ProcessResult made = RunProcess(argv);
    EXPECT_EQ(made.exit_status, 0) << made.out << made.err;
    return made;
  }

  ProcessResult Update() const {
    testing::WriteFile(program_ + "/update.txt", nginx_.Url("/upinfor.html"));
    return RunProcess({testing::UpdateBinary(), "--json", "--answer", "yes", "--program-folder", program_},
                      false, {{"PATH", "/nonexistent"}});
  }

  std::string Page() const { return testing::ReadFile(source_ + "/upinfor.html"); }
  void Serve(const std::string& page) const { testing::WriteFile(source_ + "/upinfor.html", page); }

  // Nothing installed: the old file, update.txt still there.
  void ExpectNothingInstalled() const {
    EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.0");
    EXPECT_FALSE(fs::exists(program_ + "/data/config.ini"));
    EXPECT_TRUE(fs::exists(program_ + "/update.txt"));
  }

  testing::TempFolder work_;
  const std::string maintainer_ = work_.Native() + "/maintainer";
  const std::string source_ = maintainer_ + "/放要更新的文件";
  const std::string program_ = work_.Native() + "/app";
  const std::string key_ = work_.Native() + "/release.key";
  std::string public_line_;
  testing::NginxServer nginx_;
};

TEST_F(SignedUpdateE2e, KeygenWritesAKeyOnlyOnceAndPrintsItsPublicLine) {
  EXPECT_THAT(public_line_, ::testing::MatchesRegex("update-ecdsa-p256 [A-Za-z0-9+/]{86}==\r?\n"));
  const ProcessResult again = RunProcess({testing::UpdateBinary(), "--keygen", "--key", key_});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_THAT(again.err, HasSubstr("文件已存在"));
  EXPECT_THAT(testing::ReadFile(key_), ::testing::StartsWith("update-ecdsa-p256-private "));
  // Wine keeps the Windows program's access lists to itself.
  if (std::getenv("UPDATE_EXE") == nullptr) {
    EXPECT_EQ(fs::status(key_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST_F(SignedUpdateE2e, SignedPageUpdatesAFolderThatTrustsItsKey) {
  Make(true);
  TrustTheKey();
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.2 of the app");
  EXPECT_EQ(testing::ReadFile(program_ + "/data/config.ini"), "[new]");
  EXPECT_TRUE(fs::exists(program_ + "/update.sequence"));
}

TEST_F(SignedUpdateE2e, OneByteChangedInThePageIsRefused) {
  Make(true);
  TrustTheKey();
  std::string page = Page();
  page[page.find("<auto>yes") + 6] = 'Y';
  Serve(page);
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(R"({"event":"message","text":"更新异常:清单的签名无效)"));
  ExpectNothingInstalled();
}

// A file replaced on the server by another whose CRC-32 was forged to the
// listed one: the SHA-256 refuses it, and nothing is installed.
TEST_F(SignedUpdateE2e, FileWithAForgedCrcIsRefusedBySha256) {
  Make(true);
  TrustTheKey();
  const Crc32 crc;
  const std::string genuine = testing::ReadFile(source_ + "/app.bin");
  const std::string forged = crc.ForgedToMatch("evil program", crc.Of(genuine));
  ASSERT_EQ(crc.Of(forged), crc.Of(genuine));
  testing::WriteFile(source_ + "/app.bin", forged);
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(R"("event":"question")"));
  EXPECT_THAT(run.out, HasSubstr("app.bin: 应为 SHA-256 "));
  ExpectNothingInstalled();
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/app.bin"));
}

// An older genuine page, served after a newer one was taken, is refused.
TEST_F(SignedUpdateE2e, OlderSignedPageReplayedIsRefused) {
  Make(true);
  const std::string old_page = Page();
  // Sequences count seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  testing::WriteFile(source_ + "/app.bin", "version 1.3");
  Make(true);
  TrustTheKey();
  ASSERT_EQ(Update().exit_status, 0);
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.3");

  testing::WriteFile(source_ + "/app.bin", "version 1.2 of the app");
  Serve(old_page);
  const ProcessResult replay = Update();
  EXPECT_EQ(replay.exit_status, 1) << replay.out << replay.err;
  EXPECT_THAT(replay.out, HasSubstr("早于已接受的序号"));
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.3");
}

TEST_F(SignedUpdateE2e, UnsignedPageIsRefusedWhereTheKeyIsTrusted) {
  Make(false);
  TrustTheKey();
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(R"({"event":"message","text":"更新异常:清单没有签名)"));
  ExpectNothingInstalled();
}

// Without update.pub a signed page is an ordinary page.
TEST_F(SignedUpdateE2e, SignedPageUpdatesAFolderWithoutAKeyAsAnyPage) {
  Make(true);
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.2 of the app");
  EXPECT_FALSE(fs::exists(program_ + "/update.sequence"));
  EXPECT_THAT(run.out, Not(HasSubstr("update-signature")));
}

// Pages that go stale and keys that are replaced.
class SignedFreshnessE2e : public SignedUpdateE2e {
 protected:
  // The maker's page with its <expires> value replaced, signed again by the
  // same key: a page as the maker would have made it in the past.
  [[nodiscard]] std::string WithExpiry(const std::string& page, const std::string& expires) const {
    std::string bytes = page.substr(0, page.find("\r\n<!-- update-signature "));
    const std::size_t value = bytes.find("<expires>") + 9;
    bytes.replace(value, bytes.find("</expires>") - value, expires);
    const std::vector<std::uint8_t> signed_part(bytes.begin(), bytes.end());
    return bytes + PageSignatureComment(ReadKeyFile(CorePath(key_)), signed_part);
  }
};

TEST_F(SignedFreshnessE2e, APageBeforeItsExpiryUpdates) {
  Make(true, {"--expires", "30"});
  // Beside the sequence, in UTC.
  EXPECT_TRUE(std::regex_search(Page(), std::regex("</sequence>\r\n<expires>[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:"
                                                   "[0-9]{2}:[0-9]{2}Z</expires>\r\n<list>")))
      << Page();
  TrustTheKey();
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.2 of the app");
}

// Expired, or with an expiry that is no moment: refused before anything is
// fetched, and the sequence the folder took stays.
TEST_F(SignedFreshnessE2e, AnExpiredPageIsRefusedAndNothingButThePageIsFetched) {
  Make(true, {"--expires", "1"});
  const std::string made = Page();
  TrustTheKey();
  for (const std::string expires : {"2026-01-01T00:00:00Z", "2026-01-01 00:00:00"}) {
    SCOPED_TRACE(expires);
    testing::WriteFile(program_ + "/update.sequence", "20000101000000\r\n");
    Serve(WithExpiry(made, expires));
    const ProcessResult run = Update();
    EXPECT_EQ(run.exit_status, 1) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(R"({"event":"message","text":"更新异常:清单已过期)"));
    EXPECT_THAT(run.out, HasSubstr(expires));
    ExpectNothingInstalled();
    EXPECT_EQ(testing::ReadFile(program_ + "/update.sequence"), "20000101000000\r\n");
    EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/app.bin"));
  }
  const std::vector<std::string> log = nginx_.AccessLog();
  EXPECT_EQ(log.size(), 2u);
  for (const std::string& line : log) EXPECT_THAT(line, ::testing::StartsWith("GET /upinfor.html ")) << line;
}

// update.pub with the old key and the next one takes pages signed by
// either; a line that is no key refuses the file.
TEST_F(SignedFreshnessE2e, ARotatedKeyIsTakenBesideTheOldOne) {
  const std::string next_key = work_.Native() + "/next.key";
  const ProcessResult keygen = RunProcess({testing::UpdateBinary(), "--keygen", "--key", next_key});
  ASSERT_EQ(keygen.exit_status, 0) << keygen.err;
  const auto line_of = [](std::string text) { return text.substr(0, text.find_first_of("\r\n")); };
  testing::WriteFile(program_ + "/update.pub",
                     line_of(public_line_) + "\r\n\r\n" + line_of(keygen.out) + "\r\n");
  // Signed with the next key: taken.
  ASSERT_EQ(RunProcess({testing::UpdateBinary(), "--make", "--json", "--program-folder", maintainer_, "--url",
                        nginx_.Url(""), "--sign", next_key})
                .exit_status,
            0);
  const ProcessResult run = Update();
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.2 of the app");

  // Signed with the old key, a page of the same second or later: taken too.
  testing::WriteFile(source_ + "/app.bin", "version 1.3");
  Make(true);
  const ProcessResult old_key_run = Update();
  EXPECT_EQ(old_key_run.exit_status, 0) << old_key_run.out << old_key_run.err;
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.3");

  testing::WriteFile(program_ + "/update.pub", line_of(public_line_) + "\r\nnext key to come\r\n");
  testing::WriteFile(source_ + "/app.bin", "version 1.4");
  const ProcessResult refused = Update();
  EXPECT_EQ(refused.exit_status, 1) << refused.out << refused.err;
  EXPECT_THAT(refused.out, HasSubstr("不是有效的公钥文件"));
  EXPECT_EQ(testing::ReadFile(program_ + "/app.bin"), "version 1.3");
}

}  // namespace
}  // namespace update
