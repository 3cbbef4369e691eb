/*
 * Runs MakePage and StorePage on small releases laid out in temporary folders and checks the page,
 * the stored bytes and the patch files that result. Two kinds of check recur: stored bytes against
 * golden pages, and the page read back through ReadManifest, so that the maker and the reader must
 * agree. ReadBack joins page and signature the way StorePage does, while PatchOf and PatchFiles
 * work out where patches should lie and what really lies there. Failure cases expect an Error,
 * mostly with a text naming the file or folder at fault. MakePage writes patches itself but leaves
 * the page unwritten until StorePage is called.
 */
#include "maker/make.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "common/file_routines.h"
#include "maker/maker_texts.h"
#include "platform/patch/zstd_patch.h"
#include "common/strings.h"
#include "common/text_decoding.h"
#include "manifest/manifest.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "signing/file_sha256.h"
#include "signing/keys.h"
#include "signing/page_signature.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// The file is read in binary because the comparisons are byte for byte: line ends must stay CRLF
// and GBK bytes must pass through untouched. A golden file that cannot be opened gives an empty
// string, which shows up as a mismatch rather than as a missing file.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(MAKER_TESTDATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// There is no key file and no earlier folder here, so pages made from this carry no sequence,
// digests, signature or patches. Tests that need those add them to the returned value.
MakerInputs Inputs(bool script) {
  MakerInputs inputs;
  inputs.header.version = u"1";
  inputs.header.title = u"更新为1.2版本";
  inputs.header.infor = u"第一行\r\n第二行";
  inputs.header.msg = u"欢迎";
  inputs.header.patchurl = u"http://example.com/patch.zip";
  inputs.header.auto_ = u"yes";
  inputs.url = u"http://example.com/app";
  inputs.header.redirect_script = script;
  return inputs;
}

// Files at the top and in data\img, as a maintainer lays out an update.
void LayOut(const TempFolder& source) {
  // The sizes add up to the total the tests expect: 14 bytes for the logo, 22 for app.exe and 8
  // for readme.txt (four GBK characters of two bytes) make 44. Changing a content here also
  // changes its checksum, and with it the golden pages.
  source.Write(u"data/img/logo.png", std::string("\x89PNG\r\n\x1a\n-logo-", 14));
  source.Write(u"app.exe", "version 1.2 of the app");
  source.Write(u"readme.txt", "\xCB\xB5\xC3\xF7\xCE\xC4\xD7\xD6");  // 说明文字 in GBK
}

TEST(Make, WritesThePageByteForByte) {
  for (const bool script : {false, true}) {
    TempFolder source;
    LayOut(source);
    const MadePage made = MakePage(source.Path(), Inputs(script));
    EXPECT_EQ(made.filecount, 3u);
    EXPECT_EQ(made.totalsize, 44u);
    StorePage(source.Path(), made);
    // The stored file is compared, not made.page, so the conversion to GBK is under test as well.
    EXPECT_EQ(source.Read(u"upinfor.html"), Golden(script ? "upinfor_redirect.html" : "upinfor.html"));
  }
}

// Signed: the unsigned page's bytes with a sequence line, a SHA-256 line
// in each entry and the signature comment after it, which verifies.
TEST(Make, SignedPageIsTheUnsignedOneWithDigestsSequenceAndSignature) {
  TempFolder source;
  LayOut(source);
  TempFolder keys;
  const std::string public_line = CreateKeyFile(keys / u"release.key");
  MakerInputs inputs = Inputs(false);
  inputs.key_file = FromUtf8(NativePath(keys / u"release.key"));
  const MadePage made = MakePage(source.Path(), inputs);
  StorePage(source.Path(), made);
  const std::string stored = source.Read(u"upinfor.html");
  const std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
  EXPECT_EQ(CheckPageSignature(bytes, *ParsePublicKeyLine(public_line)), PageSignature::kValid);

  // Cutting at the first comment after a line end keeps the signature out of what is parsed; what
  // is checked below is the entries and the sequence.
  const Manifest read = ReadManifest(FromUtf8(stored.substr(0, stored.find("\r\n<!--"))));
  ASSERT_EQ(read.entries.size(), 3u);
  for (const UpdateEntry& entry : read.entries) {
    // An entry's path is empty at the top and otherwise starts with a backslash, so folder, path,
    // backslash and name join into a full path in both cases: "" and "app.exe" give "\app.exe",
    // "\data\img" and "logo.png" give "\data\img\logo.png".
    EXPECT_EQ(entry.sha256, FileSHA256(source.Path() + entry.path + u"\\" + entry.name)) << ToUtf8(entry.name);
  }
  // The value depends on the clock, so just its shape is checked: 14 digits of YYYYMMDDhhmmss,
  // beginning with the century.
  ASSERT_EQ(read.sequence.size(), 14u);
  EXPECT_EQ(read.sequence.substr(0, 2), u"20");

  // Without those additions, byte for byte the unsigned page.
  std::string plain = stored.substr(0, stored.find("\r\n<!-- update-signature "));
  // Removes every line that starts with the given tag, CRLF included: a tag at 100 whose line end
  // is at 130 erases 130 + 2 - 100 = 32 bytes. It relies on the tag opening its line and on a CRLF
  // following it; anything before the tag on that line would stay and break the comparison with
  // the golden page.
  const auto drop_line = [&](const std::string& open) {
    for (std::size_t at; (at = plain.find(open)) != std::string::npos;) plain.erase(at, plain.find("\r\n", at) + 2 - at);
  };
  drop_line("<sequence>");
  drop_line("<sha256>");
  EXPECT_EQ(plain, Golden("upinfor.html"));
}

TEST(Make, KeyFileWithoutAKeyWritesNoPage) {
  TempFolder source;
  LayOut(source);
  MakerInputs inputs = Inputs(false);
  // The key file is a real, readable file whose content holds no key, so the failure comes from
  // parsing it and not from opening it.
  inputs.key_file = FromUtf8(NativePath(source.Write(u"not.key", "no key here")));
  EXPECT_THROW((void)MakePage(source.Path(), inputs), Error);
  EXPECT_FALSE(PathExists(source / u"upinfor.html"));
}

// An update with no files is a valid make, not an error. The base address is left empty, since
// there is no entry to put below it.
TEST(Make, EmptyFolderGivesCountZeroAndATwoLineList) {
  TempFolder source;
  MakerInputs inputs;
  inputs.header.version = u"1";
  inputs.header.title = u"更新为1.2版本";
  inputs.header.auto_ = u"yes";
  const MadePage made = MakePage(source.Path(), inputs);
  EXPECT_EQ(made.filecount, 0u);
  StorePage(source.Path(), made);
  EXPECT_EQ(source.Read(u"upinfor.html"), Golden("upinfor_empty.html"));
}

TEST(Make, TheUpdaterReadsThePageBackIntoTheSameEntries) {
  TempFolder source;
  LayOut(source);
  const MadePage made = MakePage(source.Path(), Inputs(true));
  const Manifest read = ReadManifest(made.page);
  ASSERT_EQ(read.entries.size(), 3u);
  // The checksum is compared with itself, so this line says nothing about it; the golden pages pin
  // its value. The other fields are spelled out, and the downloaded name equals the file's own
  // name.
  EXPECT_EQ(read.entries[0], (UpdateEntry{u"http://example.com/app/data/img/logo.png", u"\\data\\img",
                                          u"logo.png", u"logo.png", read.entries[0].crc32, u"new", u"", {}}));
  EXPECT_EQ(read.entries[1].url, u"http://example.com/app/app.exe");
  EXPECT_EQ(read.entries[1].path, u"");
  EXPECT_EQ(read.entries[2].name, u"readme.txt");
  // Both are texts in the manifest, not numbers, and the total carries its unit, 字节 (bytes).
  EXPECT_EQ(read.filecount, u"3");
  EXPECT_EQ(read.totalsize, u"44字节");
  EXPECT_EQ(read.infor, u"第一行\r\n第二行");
  EXPECT_EQ(read.patchurl, u"http://example.com/patch.zip");
}

// The exclusion goes by place, not by name alone: the page at the folder's top is skipped, while
// docs/upinfor.html is listed like any other file. Without it, a second make would list the page
// that the first one stored.
TEST(Make, AnEarlierPageIsNotListedAsAFileOfTheUpdate) {
  TempFolder source;
  source.Write(u"app.exe", "x");
  source.Write(u"upinfor.html", "an earlier page");
  source.Write(u"docs/upinfor.html", "a file that only shares the name");
  const MadePage made = MakePage(source.Path(), Inputs(false));
  const Manifest read = ReadManifest(made.page);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].path, u"\\docs");
  EXPECT_EQ(read.entries[1].name, u"app.exe");
}

// The base address is used as typed and a slash is always put after it, so "…/app/" and "a.txt"
// give "…/app//a.txt". This pins that a trailing slash is not trimmed.
TEST(Make, BaseEndingInSlashDoublesIt) {
  TempFolder source;
  source.Write(u"a.txt", "a");
  MakerInputs inputs = Inputs(false);
  inputs.url = u"http://example.com/app/";
  EXPECT_EQ(ReadManifest(MakePage(source.Path(), inputs).page).entries[0].url, u"http://example.com/app//a.txt");
}

// zlib's CRC-32 of `size` zero bytes, a second opinion beside the checksum
// routine's own library.
std::u16string ZeroBytesChecksum(std::uint64_t size) {
  // One buffer of 1 MiB is fed again and again, so a huge size costs little memory. For 2^31 + 5
  // bytes that is 2048 full rounds and a last one of 5 bytes, each continuing from the checksum so
  // far.
  const std::vector<unsigned char> zeros(1 << 20, 0);
  uLong crc = crc32_z(0, nullptr, 0);
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    crc = crc32_z(crc, zeros.data(), n);
    left -= n;
  }
  // Eight digits and the terminating zero. A CRC-32 fits in 32 bits even where uLong is wider, so
  // %08lX gives exactly eight digits, and the zero is left out of the result.
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", crc);
  return std::u16string(text, text + 8);
}

TEST(Make, FilesOfTwoGibibytesAndMoreKeepTheirSizeAndChecksum) {
  TempFolder source;
  // Just past what a signed 32-bit size can hold: 2147483653 bytes. With the 3 bytes of small.bin
  // the total is 2147483656, so a size narrowed to 32 signed bits anywhere on the way would show
  // in the page.
  constexpr std::uint64_t kSize = (std::uint64_t{1} << 31) + 5;
  const auto big = source.Write(u"big.bin", "");
  std::filesystem::resize_file(NativePath(big), kSize);  // sparse: no disk space taken
  source.Write(u"small.bin", "123");
  const MadePage made = MakePage(source.Path(), Inputs(false));
  EXPECT_EQ(made.totalsize, kSize + 3);
  const Manifest read = ReadManifest(made.page);
  EXPECT_EQ(read.totalsize, u"2147483656字节");
  ASSERT_EQ(read.entries.size(), 2u);
  // big.bin sorts before small.bin, so it is the first entry. The extended file reads as zeros,
  // which is why the helper can work out its checksum without reading it.
  EXPECT_EQ(read.entries[0].crc32, ZeroBytesChecksum(kSize));
}

// The rows put the character in a file name, in a subfolder's name with an ASCII file name below
// it, and in a folder at the top, since each part of the place goes into the page.
TEST(Make, NameGbkCannotHoldFailsNamingTheFile) {
  // Each relative place is named in the failure as the system writes paths.
  for (const char* relative : {"naïve😀.txt", "a😀.txt", "data/한/b.txt", "ไทย/c.txt"}) {
    TempFolder source;
    LayOut(source);
    source.Write(FromUtf8(relative), "x");
    try {
      (void)MakePage(source.Path(), Inputs(false));
      ADD_FAILURE() << relative << " was listed";
    } catch (const Error& e) {
      EXPECT_NE(ToUtf8(e.Description()).find(NativePath(source / FromUtf8(relative))), std::string::npos)
          << ToUtf8(e.Description());
    }
  }
}

// The counterpart of the failing names: 镕 and ü are both in GBK, and 镕 is missing from the smaller
// GB2312, so a check against the narrower set would wrongly refuse it. The address keeps these
// characters as they are, without percent-encoding.
TEST(Make, NamesGbkHoldsAreListed) {
  TempFolder source;
  source.Write(u"镕/lü说明.txt", "x");
  const MadePage made = MakePage(source.Path(), Inputs(false));
  EXPECT_EQ(made.filecount, 1u);
  EXPECT_NE(made.page.find(u"<url>http://example.com/app/镕/lü说明.txt</url>"), std::u16string::npos);
}

// The entries as the manifest stage reads the page: GBK, comments removed,
// references and escapes turned into characters.
std::vector<UpdateEntry> ReadBack(const MadePage& made) {
  // Goes through GBK bytes instead of parsing made.page directly, so a character lost in the
  // encoding would show. The signature is appended because the stored page has it there too; for
  // an unsigned page it is empty and adds nothing.
  std::vector<std::uint8_t> bytes = EncodeText(made.page, kAnsiCharset);
  bytes.insert(bytes.end(), made.signature.begin(), made.signature.end());
  return ReadManifest(BytesToBstr(bytes, u"GBK")).entries;
}

// Names an address, the server or the page reader would misread: the address
// reaches the file, and the place reads back as it is.
struct WrittenName {
  const char16_t* relative;
  const char16_t* url;
};
// Examples of the rule: "#" would start a fragment, so it becomes %23, and "%" becomes %25, so
// that "%20" in a name is not decoded to a space. A run that the reader would change is broken up:
// 强制 is encoded as its UTF-8 bytes, and in 强强制制 just the inner pair is, while the outer characters
// stay. Names that merely look like escapes, such as u00e9, stay unchanged.
constexpr WrittenName kWrittenNames[] = {
    {u"C#.dll", u"http://example.com/app/C%23.dll"},
    {u"100%.txt", u"http://example.com/app/100%25.txt"},
    {u"pct%20x.txt", u"http://example.com/app/pct%2520x.txt"},
    {u"a&b.txt", u"http://example.com/app/a&b.txt"},
    {u"a b+c;d=e.txt", u"http://example.com/app/a%20b+c;d=e.txt"},
    {u"强制.txt", u"http://example.com/app/%E5%BC%BA%E5%88%B6.txt"},
    {u"强强制制.txt", u"http://example.com/app/强%E5%BC%BA%E5%88%B6制.txt"},
    {u"x&#65;.txt", u"http://example.com/app/x&%2365;.txt"},
    {u"data#1/v[2] {3}.txt", u"http://example.com/app/data%231/v%5B2%5D%20%7B3%7D.txt"},
    {u"u00e9/uBEEF/f.txt", u"http://example.com/app/u00e9/uBEEF/f.txt"},
    {u"镕/lü说明.txt", u"http://example.com/app/镕/lü说明.txt"},
};

TEST(Make, NamesAnAddressOrThePageWouldMisreadReadBackAsTheyAre) {
  for (const bool signed_page : {false, true}) {
    for (const WrittenName& row : kWrittenNames) {
      SCOPED_TRACE(ToUtf8(row.relative));
      TempFolder source;
      source.Write(row.relative, "x");
      MakerInputs inputs = Inputs(false);
      TempFolder keys;
      if (signed_page) {
        (void)CreateKeyFile(keys / u"release.key");
        inputs.key_file = FromUtf8(NativePath(keys / u"release.key"));
      }
      const std::vector<UpdateEntry> read = ReadBack(MakePage(source.Path(), inputs));
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0].url, row.url);
      EXPECT_EQ(read[0].path + u"\\" + read[0].name, u"\\" + ReplaceAll(row.relative, u"/", u"\\"));
      EXPECT_EQ(read[0].downname, read[0].name);
    }
  }
}

// Places the updater refuses (its own folders) would make it refuse the
// whole page.
TEST(Make, PlaceTheUpdaterRefusesFailsNamingTheFile) {
  // The last row is a control: sub/ok.txt must be listed, which shows that the refusal comes from
  // the place and not from the layout. The row .journal is a plain file bearing a reserved name,
  // so the refusal is not limited to things inside such folders.
  for (const char16_t* relative : {u"updatesoftranddict/a.txt", u".backup/b.txt", u".journal", u"sub/ok.txt"}) {
    SCOPED_TRACE(ToUtf8(relative));
    TempFolder source;
    source.Write(relative, "x");
    source.Write(u"app.exe", "x");
    try {
      (void)MakePage(source.Path(), Inputs(false));
      // Reached when the make succeeds, which is right for the control row alone; for the others
      // the comparison fails and reports them as listed.
      EXPECT_EQ(std::u16string_view(relative), u"sub/ok.txt") << "listed";
    } catch (const Error& e) {
      EXPECT_THAT(ToUtf8(e.Description()), ::testing::HasSubstr("更新程序会拒绝"));
      EXPECT_THAT(ToUtf8(e.Description()), ::testing::HasSubstr(NativePath(source / relative)));
    }
  }
}

TEST(Make, MissingFolderRaisesAndUnwritablePageIsNoSuccess) {
  TempFolder dir;
  EXPECT_THROW((void)MakePage(dir / u"missing", Inputs(false)), Error);
  // The page is handed over ready-made, so the failure is that of storing. The check after it
  // shows that StorePage does not create the missing folder.
  EXPECT_THROW(StorePage(dir / u"missing", MadePage{u"page", 0, 0, {}}), Error);
  EXPECT_FALSE(PathExists(dir / u"missing"));
}


// Patches from earlier releases.

// A text file of numbered lines, as a release's files mostly are.
std::string Lines(int count, std::string_view changed_line = {}) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += (i == count / 2 && !changed_line.empty()) ? std::string(changed_line)
                                                      : "line " + std::to_string(i) + " of the program's text";
    text += '\n';
  }
  return text;
}

// A fixed seed gives the same bytes on each run. Such bytes hardly compress, and two seeds give
// contents with nothing useful in common, which makes a patch about as large as the file.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

MakerInputs WithPrevious(std::initializer_list<const TempFolder*> folders) {
  MakerInputs inputs = Inputs(false);
  // Order matters: patches are offered in the order of these folders. They are passed in the
  // system's form, as a maintainer types them, unlike the source folder, which is a core path.
  for (const TempFolder* folder : folders) inputs.previous_folders.push_back(FromUtf8(folder->Native()));
  return inputs;
}

// Where the patch of `relative` from an earlier copy with this SHA-256 lies.
std::u16string PatchOf(const TempFolder& source, std::u16string_view relative, std::u16string_view from) {
  // Built here from the documented naming rule and not taken from the page, so that the tests
  // check the maker's choice of name. For app.exe this is ".update-patches/app.exe.", 16 of the
  // digest's 64 digits, then ".patch".
  return source / (std::u16string(maker_texts::kPatchFolderName) + u"/" + std::u16string(relative) + u"." +
                   std::u16string(from.substr(0, 16)) + u".patch");
}

// The files below the patch folder, relative to it ("data/lib.dll.….patch").
std::vector<std::string> PatchFiles(const TempFolder& source) {
  const std::filesystem::path folder = NativePath(source / maker_texts::kPatchFolderName);
  std::vector<std::string> files;
  // No folder and a folder without files give the same empty list, so tests that expect no patches
  // accept either.
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files.push_back(item.path().lexically_relative(folder).generic_string());
  }
  // The order of a directory walk is unspecified; sorting makes the list comparable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(MakePatches, EachPatchTurnsTheEarlierCopyIntoTheFileAndItsBlockSaysSo) {
  TempFolder source, previous, result;
  // Two kinds of difference, a changed line in the middle and one added at the end, so the old and
  // new copies also differ in length.
  source.Write(u"app.exe", Lines(3000, "line changed in 1.2") + "a line added\n");
  source.Write(u"data/lib.dll", Lines(2000, "changed too"));
  source.Write(u"data/logo.png", "the same logo");
  previous.Write(u"app.exe", Lines(3000));
  previous.Write(u"data/lib.dll", Lines(2000));
  previous.Write(u"data/logo.png", "the same logo");
  const MadePage made = MakePage(source.Path(), WithPrevious({&previous}));
  EXPECT_EQ(made.filecount, 3u);
  EXPECT_EQ(made.patchcount, 2u);

  const std::vector<UpdateEntry> read = ReadBack(made);
  ASSERT_EQ(read.size(), 3u);
  // Subfolders first: data\lib.dll, data\logo.png, app.exe.
  const struct {
    // A reference into `read`, which therefore must stay unchanged while this table is in use.
    const UpdateEntry& entry;
    const char16_t* relative;
    const char16_t* url_folder;
  } patched[] = {{read[0], u"data/lib.dll", u"/.update-patches/data/lib.dll."},
                 {read[2], u"app.exe", u"/.update-patches/app.exe."}};
  for (const auto& [entry, relative, url_folder] : patched) {
    SCOPED_TRACE(ToUtf8(relative));
    ASSERT_EQ(entry.patches.size(), 1u);
    const PatchOffer& offer = entry.patches[0];
    const std::u16string from = FileSHA256(previous / relative);
    EXPECT_EQ(offer.from, from);
    const std::u16string patch = PatchOf(source, relative, from);
    EXPECT_EQ(offer.size, DecimalText(static_cast<long long>(FileSize(patch))));
    EXPECT_EQ(offer.digest, FileSHA256(patch));
    EXPECT_EQ(offer.url, u"http://example.com/app" + std::u16string(url_folder) + from.substr(0, 16) + u".patch");
    EXPECT_EQ(entry.sha256, FileSHA256(source / relative)) << "what the patched file is checked against";
    // The real proof of a patch: applying it to the earlier copy must give the new file. Size,
    // digest and address could all be right for a patch that yields something else.
    EXPECT_EQ(ApplyPatch(previous / relative, patch, result / u"out"), std::nullopt);
    EXPECT_EQ(result.Read(u"out"), source.Read(relative));
  }
  EXPECT_TRUE(read[1].patches.empty());
  EXPECT_EQ(read[1].sha256, u"") << "an unsigned page lists it only with patches";
  EXPECT_EQ(PatchFiles(source).size(), 2u);
}

// What gets no patch, and leaves nothing in the patch folder.
struct Unpatched {
  const char* why;
  std::string file;
  // What lies at the file's place in the earlier release: a copy with earlier_bytes, nothing, or a
  // folder, made by writing a file below app.exe.
  enum { kCopy, kNone, kFolder } earlier;
  std::string earlier_bytes;
};

TEST(MakePatches, NoPatchWhereNoneWouldHelp) {
  const Unpatched rows[] = {
      {"unchanged", Lines(1000), Unpatched::kCopy, Lines(1000)},
      {"no earlier copy", Lines(1000), Unpatched::kNone, {}},
      {"a folder in its place", Lines(1000), Unpatched::kFolder, {}},
      {"not clearly smaller", RandomBytes(64 << 10, 1), Unpatched::kCopy, RandomBytes(64 << 10, 2)},
      {"an empty file", "", Unpatched::kCopy, Lines(1000)},
  };
  for (const Unpatched& row : rows) {
    SCOPED_TRACE(row.why);
    TempFolder source, previous;
    source.Write(u"app.exe", row.file);
    if (row.earlier == Unpatched::kCopy) previous.Write(u"app.exe", row.earlier_bytes);
    if (row.earlier == Unpatched::kFolder) previous.Write(u"app.exe/inside.txt", "x");
    const MadePage made = MakePage(source.Path(), WithPrevious({&previous}));
    EXPECT_EQ(made.patchcount, 0u);
    const std::vector<UpdateEntry> read = ReadBack(made);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].patches.empty());
    EXPECT_EQ(read[0].sha256, u"");
    EXPECT_EQ(PatchFiles(source), std::vector<std::string>{});
  }
}

// A pair the updater's patch window cannot hold is fetched whole.
TEST(MakePatches, PairOverTheWindowCapGetsNone) {
  TempFolder source, previous;
  // Half the cap for the file and half plus one byte for the earlier copy: each alone fits,
  // together they are one byte over. Both consist of zeros, so a patch would be tiny, and the
  // different lengths give different digests; neither the size rule nor the equal-copy rule can
  // explain the missing patch.
  const std::uint64_t half_cap = std::uint64_t{1} << (kPatchWindowLogCap - 1);
  std::filesystem::resize_file(NativePath(source.Write(u"big.bin", "")), half_cap);  // sparse
  std::filesystem::resize_file(NativePath(previous.Write(u"big.bin", "")), half_cap + 1);
  const MadePage made = MakePage(source.Path(), WithPrevious({&previous}));
  EXPECT_EQ(made.patchcount, 0u);
  EXPECT_TRUE(ReadBack(made)[0].patches.empty());
  EXPECT_EQ(PatchFiles(source), std::vector<std::string>{});
}

// One patch per earlier content, in the order the folders were given.
TEST(MakePatches, EarlierFoldersWithTheSameCopyGiveOnePatch) {
  TempFolder source, first, same, other, current;
  source.Write(u"app.exe", Lines(2000, "1.3"));
  first.Write(u"app.exe", Lines(2000, "1.1"));
  same.Write(u"app.exe", Lines(2000, "1.1"));
  other.Write(u"app.exe", Lines(2000, "1.2"));
  current.Write(u"app.exe", Lines(2000, "1.3"));
  // `same` repeats the content of `first`, and `current` equals the new file, so neither adds a
  // patch. `other` comes last, which shows that a skipped folder does not end the search.
  const MadePage made = MakePage(source.Path(), WithPrevious({&first, &same, &current, &other}));
  const std::vector<UpdateEntry> read = ReadBack(made);
  ASSERT_EQ(read[0].patches.size(), 2u);
  EXPECT_EQ(read[0].patches[0].from, FileSHA256(first / u"app.exe"));
  EXPECT_EQ(read[0].patches[1].from, FileSHA256(other / u"app.exe"));
  EXPECT_EQ(PatchFiles(source).size(), 2u);
}

// The patch folder is published with the page, never listed as files of a
// release; a make with earlier folders replaces what it held, one without
// leaves it.
TEST(MakePatches, PatchFolderIsNeverListedAndAMakeWithPatchesEmptiesItFirst) {
  TempFolder source, previous;
  source.Write(u"app.exe", Lines(2000, "1.2"));
  previous.Write(u"app.exe", Lines(2000));
  const std::u16string patch = PatchOf(source, u"app.exe", FileSHA256(previous / u"app.exe"));
  source.Write(u".update-patches/gone.dll.0123456789abcdef.patch", "left by an earlier make");
  source.Write(u".update-patches/sub/old.patch", "left too");

  const MadePage plain = MakePage(source.Path(), Inputs(false));
  EXPECT_EQ(plain.filecount, 1u);
  EXPECT_EQ(PatchFiles(source).size(), 2u) << "a make without earlier folders leaves them";

  const MadePage made = MakePage(source.Path(), WithPrevious({&previous}));
  EXPECT_EQ(made.filecount, 1u);
  ASSERT_TRUE(OrdinaryFileExists(patch));
  // Exactly one file may be left, the new patch: both leftovers are gone, the one in a subfolder
  // too. The name is cut after the last "\", the separator of core paths.
  EXPECT_EQ(PatchFiles(source), std::vector<std::string>{ToUtf8(patch.substr(patch.rfind(u'\\') + 1))});
  // Made once more now that the folder holds a real patch: the count stays 1.
  EXPECT_EQ(MakePage(source.Path(), Inputs(false)).filecount, 1u);
}

TEST(MakePatches, MissingEarlierFolderFailsBeforeAnythingChanges) {
  TempFolder source, previous;
  source.Write(u"app.exe", Lines(100));
  source.Write(u".update-patches/app.exe.0123456789abcdef.patch", "from an earlier make");
  MakerInputs inputs = WithPrevious({&previous});
  // The good folder comes first, so a make that looked at each folder only on reaching it would
  // have begun its work before finding the missing one. The patch left by the earlier make must
  // still be there afterwards.
  inputs.previous_folders.push_back(FromUtf8(previous.Native() + "/missing"));
  try {
    (void)MakePage(source.Path(), inputs);
    ADD_FAILURE() << "made";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), u"找不到旧版本文件夹: " + inputs.previous_folders.back());
  }
  EXPECT_EQ(PatchFiles(source).size(), 1u);
}

TEST(MakePatches, SignedPageWithPatchesVerifies) {
  TempFolder source, previous, keys;
  source.Write(u"app.exe", Lines(2000, "1.2"));
  previous.Write(u"app.exe", Lines(2000));
  const std::string public_line = CreateKeyFile(keys / u"release.key");
  MakerInputs inputs = WithPrevious({&previous});
  inputs.key_file = FromUtf8(NativePath(keys / u"release.key"));
  StorePage(source.Path(), MakePage(source.Path(), inputs));
  const std::string stored = source.Read(u"upinfor.html");
  const std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
  EXPECT_EQ(CheckPageSignature(bytes, *ParsePublicKeyLine(public_line)), PageSignature::kValid);
  const std::vector<UpdateEntry> read = ReadManifest(BytesToBstr(bytes, u"GBK")).entries;
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].patches.size(), 1u);
  EXPECT_EQ(read[0].patches[0].from, FileSHA256(previous / u"app.exe"));
  EXPECT_EQ(read[0].sha256, FileSHA256(source / u"app.exe"));
  // A changed byte in a patch block is a changed page.
  std::vector<std::uint8_t> changed = bytes;
  // Skips the 8 characters of "<digest>" to reach the first digit. Swapping it for another hex
  // digit keeps the page well formed, so what must fail is the signature check and not the
  // parsing.
  const std::size_t at = stored.find("<digest>") + 8;
  changed[at] = changed[at] == '0' ? '1' : '0';
  EXPECT_NE(CheckPageSignature(changed, *ParsePublicKeyLine(public_line)), PageSignature::kValid);
}

// Each patch is told as it begins, a large file at each percent too; a
// "stop" ends the make.
TEST(MakePatches, ProgressTellsEachPatchAndAStopEndsTheMake) {
  TempFolder source, previous;
  std::string big = Lines(150000, "changed");  // 5 MB: over the size that reports within the file
  source.Write(u"data/big.dat", big);
  source.Write(u"app.exe", Lines(1000, "1.2"));
  // Done after the source file was written, so just the earlier copy gets the capital letters.
  // Five characters replace five: the length stays and the contents differ.
  big.replace(big.size() / 3, 5, "LINE ");
  previous.Write(u"data/big.dat", big);
  previous.Write(u"app.exe", Lines(1000));
  MakerInputs inputs = WithPrevious({&previous});
  inputs.patch_level = 1;
  std::vector<PatchingProgress> reports;
  const MadePage made = MakePage(source.Path(), inputs, [&](const PatchingProgress& progress) {
    reports.push_back(progress);
    return true;
  });
  EXPECT_EQ(made.patchcount, 2u);
  // The least that the checks below need: the large file's start, at least one step within it, its
  // end, and the small file's start.
  ASSERT_GE(reports.size(), 4u);
  const std::u16string big_file = FromUtf8(NativePath(u"data\\big.dat"));
  EXPECT_EQ(reports.front().file, big_file);
  EXPECT_EQ(reports.front().number, 1u);
  EXPECT_EQ(reports.front().count, 2u);
  EXPECT_EQ(reports.front().done, 0u);
  // The first and last reports are left out, as they are checked on their own. All between belong
  // to the large file and must strictly rise, so no position is told twice.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].file, big_file);
    EXPECT_GT(reports[i].done, reports[i - 1].done);
  }
  EXPECT_EQ(reports[reports.size() - 2].done, reports[reports.size() - 2].size);
  EXPECT_EQ(reports.back().file, u"app.exe");
  EXPECT_EQ(reports.back().number, 2u);
  EXPECT_EQ(reports.back().done, 0u) << "a small file is told only as it begins";

  // Stops at the first report, within the large file, and at the very last one, where the small
  // file's patch begins. The last case relies on a repeated make giving the same number of
  // reports.
  for (const std::size_t stop_at : {std::size_t{1}, std::size_t{3}, reports.size()}) {
    SCOPED_TRACE(stop_at);
    std::size_t told = 0;
    try {
      (void)MakePage(source.Path(), inputs, [&](const PatchingProgress&) { return ++told < stop_at; });
      ADD_FAILURE() << "made";
    } catch (const Error& e) {
      EXPECT_EQ(e.Description(), u"制作已停止,页面未写入");
    }
    // No report may follow the refusal, so the count ends exactly at the call that returned false:
    // with stop_at 3 the answers are true, true, false.
    EXPECT_EQ(told, stop_at);
  }
}

}  // namespace
}  // namespace update
