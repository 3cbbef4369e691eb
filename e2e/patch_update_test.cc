// Updates through patches end to end: nginx serves a page whose entry offers
// a patch from the installed copy, and `update` fetches the patch instead of
// the file, or, when anything on that way fails, the whole file in the same
// run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "manifest/manifest.h"
#include "platform/files/file_system.h"
#include "platform/patch/zstd_patch.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "signing/file_sha256.h"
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
using testing::ProcessResult;
using testing::RunProcess;

// A release's text file: numbered lines, so that two versions share most of
// their bytes as real releases do.
std::string Release(int version, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "line " + std::to_string(i) + " of the application's data, kept from release to release";
    if (i % 97 == 0) text += " changed in version " + std::to_string(version);
    text += "\n";
  }
  return text;
}

std::u16string Core(const std::string& native) { return CorePath(native); }

class PatchUpdateE2e : public ::testing::Test {
 protected:
  PatchUpdateE2e() : nginx_(site_) {
    fs::create_directories(program_);
    fs::create_directories(site_ + "/.update-patches");
    testing::WriteFile(site_ + "/app.dat", new_);
    testing::WriteFile(site_ + "/readme.txt", "read me, version 2");
    testing::WriteFile(program_ + "/app.dat", old_);
    testing::WriteFile(program_ + "/readme.txt", "read me, version 1");
  }

  std::string Site(const std::string& name) const { return site_ + "/" + name; }

  // A patch from `from` to `to`, written below the site as `name`.
  void MakeSitePatch(const std::string& from, const std::string& to, const std::string& name) const {
    const std::string from_file = work_.Native() + "/from.tmp";
    const std::string to_file = work_.Native() + "/to.tmp";
    testing::WriteFile(from_file, from);
    testing::WriteFile(to_file, to);
    ASSERT_EQ(MakePatch(Core(from_file), Core(to_file), Core(Site(".update-patches/" + name))), std::nullopt);
  }

  // The offer of the site's patch `name` for an installed copy with bytes
  // `installed`, as the maker writes it.
  PatchOffer Offer(const std::string& installed, const std::string& name) const {
    const std::string installed_file = work_.Native() + "/installed.tmp";
    testing::WriteFile(installed_file, installed);
    const std::u16string patch = Core(Site(".update-patches/" + name));
    return {FileSHA256(Core(installed_file)), FromUtf8(std::to_string(FileSize(patch))), FileSHA256(patch),
            FromUtf8(nginx_.Url("/.update-patches/" + name))};
  }

  // The page for the site's files, app.dat offering `offers`; signed with
  // the key file when one is given.
  void Publish(const std::vector<PatchOffer>& offers, const std::string& key_file = "") const {
    ManifestSource page;
    page.version = u"2";
    page.title = u"更新为2版本";
    page.auto_ = u"yes";
    for (const char* name : {"app.dat", "readme.txt"}) {
      const std::u16string path = Core(Site(name));
      UpdateEntry entry = MakeEntry(FromUtf8(nginx_.Url("")), u"", FromUtf8(name), FileCRC32(path, 1024));
      entry.sha256 = FileSHA256(path);
      if (std::string(name) == "app.dat") entry.patches = offers;
      page.entries.push_back(entry);
      page.totalsize += FileSize(path);
    }
    if (!key_file.empty()) page.sequence = u"20261218000000";
    std::vector<std::uint8_t> bytes = EncodeText(WriteManifestPage(page), kAnsiCharset);
    if (!key_file.empty()) {
      const std::string signature = PageSignatureComment(ReadKeyFile(Core(key_file)), bytes);
      bytes.insert(bytes.end(), signature.begin(), signature.end());
    }
    testing::WriteFile(Site("upinfor.html"), std::string(bytes.begin(), bytes.end()));
  }

  ProcessResult Update(const std::string& binary = testing::UpdateBinary()) const {
    testing::WriteFile(program_ + "/update.txt", nginx_.Url("/upinfor.html"));
    return RunProcess({binary, "--json", "--answer", "yes", "--program-folder", program_});
  }

  // The run ended with the new release in place.
  void ExpectUpdated(const ProcessResult& run) const {
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // Not compared with EXPECT_EQ: a failure would print both releases.
    EXPECT_TRUE(testing::ReadFile(program_ + "/app.dat") == new_) << "app.dat is not the new release";
    EXPECT_EQ(testing::ReadFile(program_ + "/readme.txt"), "read me, version 2");
    EXPECT_FALSE(fs::exists(program_ + "/update.txt"));
  }

  // Requests for the whole file and for patches (each download's address
  // carries a query of its own).
  int WholeFileRequests() const { return nginx_.Requests("/app.dat?"); }
  int PatchRequests() const { return nginx_.Requests("/.update-patches/"); }

  const std::string old_ = Release(1, 6000);
  const std::string new_ = Release(2, 6100);
  testing::TempFolder work_;
  const std::string site_ = work_.Native() + "/site";
  const std::string program_ = work_.Native() + "/app";
  testing::NginxServer nginx_;
};

TEST_F(PatchUpdateE2e, FetchesThePatchFromTheInstalledCopyInsteadOfTheFile) {
  MakeSitePatch(old_, new_, "app.dat.1.patch");
  // An offer from another version comes first: only the installed copy's counts.
  MakeSitePatch("another version", new_, "app.dat.0.patch");
  Publish({Offer("another version", "app.dat.0.patch"), Offer(old_, "app.dat.1.patch")});
  ASSERT_LT(fs::file_size(Site(".update-patches/app.dat.1.patch")) * 10, new_.size());

  const ProcessResult run = Update();
  ExpectUpdated(run);
  EXPECT_EQ(nginx_.Requests("/.update-patches/app.dat.1.patch?"), 1);
  EXPECT_EQ(PatchRequests(), 1);
  EXPECT_EQ(WholeFileRequests(), 0);
  // The file without a patch came whole.
  EXPECT_EQ(nginx_.Requests("/readme.txt?"), 1);
  EXPECT_THAT(run.out, HasSubstr(R"({"event":"patch","name":"app.dat","used":true})"));
  // Nothing of the patch is left for the install to take.
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict"));
  EXPECT_FALSE(fs::exists(program_ + "/.patches"));
}

TEST_F(PatchUpdateE2e, AnInstalledCopyNoPatchStartsFromGetsTheWholeFile) {
  MakeSitePatch(old_, new_, "app.dat.1.patch");
  Publish({Offer(old_, "app.dat.1.patch")});
  testing::WriteFile(program_ + "/app.dat", "edited by the user");

  const ProcessResult run = Update();
  ExpectUpdated(run);
  EXPECT_EQ(PatchRequests(), 0);
  EXPECT_EQ(WholeFileRequests(), 1);
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr(R"("event":"patch")")));
}

// Each way a patch can fail: the run fetches the whole file after it, and
// says why.
struct Fallback {
  const char* name;
  // Makes the site's patch and returns its offer.
  PatchOffer (*prepare)(const PatchUpdateE2e& test);
  const char* reason;
};

class PatchFallbackE2e : public PatchUpdateE2e, public ::testing::WithParamInterface<Fallback> {
 public:
  using PatchUpdateE2e::MakeSitePatch;
  using PatchUpdateE2e::Offer;
  using PatchUpdateE2e::Site;
  const std::string& Old() const { return old_; }
  const std::string& New() const { return new_; }
};

PatchOffer Missing(const PatchUpdateE2e& test) {
  const auto& t = static_cast<const PatchFallbackE2e&>(test);
  t.MakeSitePatch(t.Old(), t.New(), "app.dat.1.patch");
  PatchOffer offer = t.Offer(t.Old(), "app.dat.1.patch");
  fs::remove(t.Site(".update-patches/app.dat.1.patch"));
  return offer;
}

PatchOffer OtherDigest(const PatchUpdateE2e& test) {
  const auto& t = static_cast<const PatchFallbackE2e&>(test);
  t.MakeSitePatch(t.Old(), t.New(), "app.dat.1.patch");
  PatchOffer offer = t.Offer(t.Old(), "app.dat.1.patch");
  offer.digest[0] = offer.digest[0] == u'0' ? u'1' : u'0';
  return offer;
}

// Changed bytes the page vouches for: only the decoder finds the fault.
PatchOffer Damaged(const PatchUpdateE2e& test) {
  const auto& t = static_cast<const PatchFallbackE2e&>(test);
  t.MakeSitePatch(t.Old(), t.New(), "app.dat.1.patch");
  std::string patch = testing::ReadFile(t.Site(".update-patches/app.dat.1.patch"));
  for (std::size_t i = patch.size() / 3; i < patch.size() / 3 + 8; ++i) patch[i] = static_cast<char>(patch[i] ^ 0x5A);
  testing::WriteFile(t.Site(".update-patches/app.dat.1.patch"), patch);
  return t.Offer(t.Old(), "app.dat.1.patch");
}

// Made from another old file than the one the page says it starts from.
PatchOffer OtherReference(const PatchUpdateE2e& test) {
  const auto& t = static_cast<const PatchFallbackE2e&>(test);
  t.MakeSitePatch(Release(0, 5000), t.New(), "app.dat.1.patch");
  return t.Offer(t.Old(), "app.dat.1.patch");
}

// A sound patch to another file than the listed one.
PatchOffer OtherResult(const PatchUpdateE2e& test) {
  const auto& t = static_cast<const PatchFallbackE2e&>(test);
  t.MakeSitePatch(t.Old(), Release(3, 6100), "app.dat.1.patch");
  return t.Offer(t.Old(), "app.dat.1.patch");
}

TEST_P(PatchFallbackE2e, FetchesTheWholeFileInTheSameRunAndSaysWhy) {
  Publish({GetParam().prepare(*this)});

  const ProcessResult run = Update();
  ExpectUpdated(run);
  EXPECT_EQ(PatchRequests(), 1);
  EXPECT_EQ(WholeFileRequests(), 1);
  EXPECT_THAT(run.out, HasSubstr(R"({"event":"patch","name":"app.dat","used":false,"detail":"app.dat: 补丁无法使用()"));
  EXPECT_THAT(run.out, HasSubstr(GetParam().reason));
  EXPECT_THAT(run.out, HasSubstr("),已改为下载整个文件\"}"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PatchFallbackE2e,
    ::testing::Values(Fallback{"PatchNotFound", Missing, "下载补丁时服务器返回了 HTTP 状态 404"},
                      Fallback{"DigestNotTheListedOne", OtherDigest, "下载的补丁与清单所列的大小或 SHA-256 不符"},
                      Fallback{"DamagedPatch", Damaged, "补丁已损坏"},
                      Fallback{"MadeFromAnotherVersion", OtherReference, "补丁不是为已安装的这个版本制作的"},
                      Fallback{"ResultIsNotTheListedFile", OtherResult, "打补丁后的文件应为 CRC-32 "}),
    [](const ::testing::TestParamInfo<Fallback>& info) { return std::string(info.param.name); });

TEST_F(PatchUpdateE2e, SignedPageWithPatchesUpdatesAFolderThatTrustsItsKey) {
  const std::string key = work_.Native() + "/release.key";
  const ProcessResult keygen = RunProcess({testing::UpdateBinary(), "--keygen", "--key", key});
  ASSERT_EQ(keygen.exit_status, 0) << keygen.out << keygen.err;
  testing::WriteFile(program_ + "/update.pub", keygen.out);
  MakeSitePatch(old_, new_, "app.dat.1.patch");
  Publish({Offer(old_, "app.dat.1.patch")}, key);

  const ProcessResult run = Update();
  ExpectUpdated(run);
  EXPECT_EQ(PatchRequests(), 1);
  EXPECT_EQ(WholeFileRequests(), 0);
}

// The release before patches, built by e2e/previous_release.sh: a page with
// patches reads for it as the same page without them.
TEST_F(PatchUpdateE2e, AnUpdaterThatKnowsNoPatchesFetchesTheWholeFiles) {
  const char* previous = std::getenv("UPDATE_PREVIOUS_BINARY");
  if (previous == nullptr) GTEST_SKIP() << "UPDATE_PREVIOUS_BINARY names no earlier release (e2e/previous_release.sh)";
  MakeSitePatch(old_, new_, "app.dat.1.patch");
  Publish({Offer(old_, "app.dat.1.patch")});

  const ProcessResult run = Update(previous);
  ExpectUpdated(run);
  EXPECT_EQ(PatchRequests(), 0);
  EXPECT_EQ(WholeFileRequests(), 1);
}

}  // namespace
}  // namespace update
