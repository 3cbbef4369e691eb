/*
 * Tests the refusal of manifest pages, the reading of update.pub and the keeping of the sequence,
 * with real signatures and real files. Page() builds and signs a minimal page, Read() parses the
 * same bytes, and ManifestRefusal gets both, as it needs the bytes for the signature and the
 * parsed fields for the rest. Key pairs are generated for each test, and the time is the fixed
 * kNow, so results do not depend on the clock. Temporary folders keep one case's files away from
 * the next.
 */
#include "updater/manifest_trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "signing/keys.h"
#include "signing/page_signature.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using namespace std::chrono;
using ::testing::HasSubstr;
using testing::TempFolder;

// 2026-12-18T03:40:00Z; the expected texts below spell this moment out, so changing it means
// changing them.
const PageTime kNow = sys_days(2026y / December / 18) + 3h + 40min;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A page as the maker writes it (only what the checks read), signed by
// `key` unless that is nothing.
std::vector<std::uint8_t> Page(const std::optional<std::u16string>& expires, const EcKeyPair* key,
                               const std::string& sequence = "20261218000000") {
  std::string page = "<div style='display:none'><root>\r\n<sequence>" + sequence + "</sequence>\r\n";
  if (expires) page += "<expires>" + ToUtf8(*expires) + "</expires>\r\n";
  page += "<list>\r\n</list>\r\n</root></div>";
  std::vector<std::uint8_t> bytes = Bytes(page);
  if (key != nullptr) {
    // The signature covers the bytes built so far and is appended after them, so nothing may be
    // added to the page between signing and appending.
    const std::string signature = PageSignatureComment(*key, bytes);
    bytes.insert(bytes.end(), signature.begin(), signature.end());
  }
  return bytes;
}

Manifest Read(const std::vector<std::uint8_t>& page) {
  return ReadManifest(FromUtf8(std::string(page.begin(), page.end())));
}

// Two unrelated pairs, as when a release moves from one signing key to the next.
struct Keys {
  EcKeyPair old_key = GenerateEcKeyPair();
  EcKeyPair new_key = GenerateEcKeyPair();
};

TEST(ManifestRefusal, ExpiryOfASignedPage) {
  const Keys keys;
  const TrustedKeys trusted{keys.old_key.public_key};
  struct Case {
    const char* name;
    std::optional<std::u16string> expires;
    const char* refusal;  // the start of the reason; nullptr: taken
  };
  // One second ahead is taken and the exact moment is refused, which fixes the boundary. The
  // unreadable values are a time without its Z, a bare count of seconds and a day that February
  // does not have; each must refuse the page rather than count as no expiry.
  const Case cases[] = {
      {"Absent", std::nullopt, nullptr},
      {"NotYetExpired", PageTimeText(kNow + 1s), nullptr},
      {"FarAhead", PageTimeText(kNow + days(3650)), nullptr},
      {"ExpiresNow", PageTimeText(kNow), "清单已过期: 有效期至 2026-12-18T03:40:00Z,现在是 2026-12-18T03:40:00Z"},
      {"Expired", PageTimeText(kNow - days(1)), "清单已过期: 有效期至 2026-12-17T03:40:00Z"},
      {"UnreadableLocalTime", u"2026-12-19T03:40:00", "清单已过期: 无法读取有效期 2026-12-19T03:40:00"},
      {"UnreadableSecondsCount", u"1797652800", "清单已过期: 无法读取有效期"},
      {"UnreadableDate", u"2026-02-30T00:00:00Z", "清单已过期: 无法读取有效期"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder has no sequence file, so only the signature and the expiry can decide here.
    TempFolder folder;
    const std::vector<std::uint8_t> page = Page(c.expires, &keys.old_key);
    const std::string refusal = ToUtf8(ManifestRefusal(page, trusted, Read(page), folder.Path(), kNow));
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, "");
    } else {
      // rfind from position 0 matches only at the start, so the listed text has to be a prefix of
      // the reason.
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    }
  }
}

// The expiry is signed: a page whose expiry was moved on is no longer
// signed by the key.
TEST(ManifestRefusal, AnExpiryMovedOnBreaksTheSignature) {
  const Keys keys;
  TempFolder folder;
  std::vector<std::uint8_t> page = Page(PageTimeText(kNow - days(1)), &keys.old_key);
  const std::string text(page.begin(), page.end());
  // Index 3 of the date is the last digit of the year, so 2026-12-17 becomes 2027-12-17. That lies
  // after kNow and would pass the expiry check, which leaves the signature as the reason to
  // refuse.
  const std::size_t at = text.find("2026-12-17");
  page[at + 3] = '7';  // 2027
  EXPECT_THAT(ToUtf8(ManifestRefusal(page, {keys.old_key.public_key}, Read(page), folder.Path(), kNow)),
              HasSubstr("清单的签名无效"));
}

TEST(ManifestRefusal, APageSignedByAnyTrustedKeyIsTaken) {
  const Keys keys;
  const EcPublicKey& old_public = keys.old_key.public_key;
  const EcPublicKey& new_public = keys.new_key.public_key;
  struct Case {
    const char* name;
    TrustedKeys trusted;
    const EcKeyPair* signer;
    const char* refusal;
  };
  // With both keys trusted, the new key's signature is accepted although the old key, tried first,
  // does not fit. An unsigned page must be reported as missing its signature, not as wrongly
  // signed.
  const Case cases[] = {
      {"OldKeyOnlySignedByOld", {old_public}, &keys.old_key, nullptr},
      {"OldKeyOnlySignedByNew", {old_public}, &keys.new_key, "清单的签名无效"},
      {"NewKeyOnlySignedByNew", {new_public}, &keys.new_key, nullptr},
      {"NewKeyOnlySignedByOld", {new_public}, &keys.old_key, "清单的签名无效"},
      {"BothSignedByOld", {old_public, new_public}, &keys.old_key, nullptr},
      {"BothSignedByNew", {old_public, new_public}, &keys.new_key, nullptr},
      {"BothUnsigned", {old_public, new_public}, nullptr, "清单没有签名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // No expiry, and no sequence kept in the folder: the outcome rests on the keys alone.
    const std::vector<std::uint8_t> page = Page(std::nullopt, c.signer);
    const std::string refusal = ToUtf8(ManifestRefusal(page, c.trusted, Read(page), folder.Path(), kNow));
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
    }
  }
}

TEST(ReadTrustedKeys, EveryLineAKeyOrTheFileIsRefused) {
  const Keys keys;
  const std::string old_line = PublicKeyLine(keys.old_key.public_key);
  const std::string new_line = PublicKeyLine(keys.new_key.public_key);
  {
    TempFolder folder;
    EXPECT_EQ(ReadTrustedKeys(folder.Path()), std::nullopt);
    // A blank line between keys is allowed, and the keys come back in the file's order.
    folder.Write(u"update.pub", old_line + "\r\n\r\n" + new_line + "\r\n");
    EXPECT_EQ(ReadTrustedKeys(folder.Path()), (TrustedKeys{keys.old_key.public_key, keys.new_key.public_key}));
  }
  // A comment line makes the whole file invalid even between two good keys, and a file with only a
  // blank line or nothing at all holds no key. None of these may pass for a folder without
  // update.pub.
  for (const std::string& bad : {old_line + "\r\n# next key\r\n" + new_line, std::string("\r\n"), std::string()}) {
    TempFolder folder;
    folder.Write(u"update.pub", bad);
    try {
      (void)ReadTrustedKeys(folder.Path());
      // Reached only when nothing was thrown; without it a file wrongly accepted would let the
      // test pass.
      ADD_FAILURE() << "taken: " << bad;
    } catch (const Error& e) {
      EXPECT_EQ(ToUtf8(e.Description()), "不是有效的公钥文件: " + NativePath(folder / u"update.pub"));
    }
  }
}

// The sequence file is replaced whole; the same sequence again writes
// nothing.
TEST(KeepAcceptedSequence, ReplacesTheFileAndLeavesNoTemporaryFile) {
  TempFolder folder;
  KeepAcceptedSequence(folder.Path(), u"20261217000000");
  EXPECT_EQ(folder.Read(u"update.sequence"), "20261217000000\r\n");
  KeepAcceptedSequence(folder.Path(), u"20261218000000");
  EXPECT_EQ(folder.Read(u"update.sequence"), "20261218000000\r\n");
  // Only update.sequence itself may remain after two writes.
  EXPECT_EQ(ListFolder(folder.Path()).size(), 1u);
}

}  // namespace
}  // namespace update
