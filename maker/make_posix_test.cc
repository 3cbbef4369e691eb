// What only POSIX folders hold: names with "\" or ":", pipes, dangling links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/text_decoding.h"
#include "maker/make.h"
#include "manifest/manifest.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "signing/keys.h"
#include "signing/page_signature.h"
#include "maker/maker_texts.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

namespace update {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

enum class Kind { kFile, kPipe, kDanglingLink, kLinkToPipe };

// One thing put into the source folder beside an ordinary file, and what the
// failure of the make says: why, and where.
struct Unpublishable {
  const char* relative;  // native, below the source folder
  Kind kind;
  const char* reason;
  const char* named = nullptr;  // when not the thing itself: a folder on the way
};
constexpr Unpublishable kUnpublishable[] = {
    {"a\\b.txt", Kind::kFile, "反斜杠"},
    {"x\\y/f.txt", Kind::kFile, "反斜杠", "x\\y"},
    {"c:d.txt", Kind::kFile, "冒号"},
    {"e:f/g.txt", Kind::kFile, "冒号"},
    {"x<crc32>y.txt", Kind::kFile, "被当作标记"},
    {"<name>z/f.txt", Kind::kFile, "被当作标记"},
    {"pipe", Kind::kPipe, "不是普通文件"},
    {"sub/pipe", Kind::kPipe, "不是普通文件"},
    {"gone", Kind::kDanglingLink, "链接"},
    {"to-pipe", Kind::kLinkToPipe, "链接"},
};

void Create(const TempFolder& outside, const std::string& path, Kind kind) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (kind) {
    case Kind::kFile: std::ofstream(path) << "x"; break;
    case Kind::kPipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Kind::kDanglingLink: std::filesystem::create_symlink(outside.Native() + "/missing", path); break;
    case Kind::kLinkToPipe:
      ASSERT_EQ(::mkfifo((outside.Native() + "/pipe").c_str(), 0600), 0);
      std::filesystem::create_symlink(outside.Native() + "/pipe", path);
      break;
  }
}

// Signed too: a pipe read for its digest would never end.
TEST(MakePosix, WhatNoPageCanServeFailsTheMakeNamingIt) {
  for (const bool signed_page : {false, true}) {
    for (const Unpublishable& row : kUnpublishable) {
      SCOPED_TRACE(std::string(row.relative) + (signed_page ? " signed" : ""));
      TempFolder source;
      TempFolder outside;
      source.Write(u"app.exe", "x");
      Create(outside, source.Native() + "/" + row.relative, row.kind);
      MakerInputs inputs;
      inputs.url = u"http://example.com/app";
      if (signed_page) {
        (void)CreateKeyFile(outside / u"release.key");
        inputs.key_file = FromUtf8(NativePath(outside / u"release.key"));
      }
      try {
        (void)MakePage(source.Path(), inputs);
        ADD_FAILURE() << "made";
      } catch (const Error& e) {
        EXPECT_THAT(ToUtf8(e.Description()), HasSubstr(row.reason));
        EXPECT_THAT(ToUtf8(e.Description()), HasSubstr(source.Native() + "/" + (row.named ? row.named : row.relative)));
      }
    }
  }
}

// A "<!--" in a name would hide the rest of a signed page up to its
// signature comment; ":" and "\" aside, POSIX names the URL misreads.
TEST(MakePosix, NamesOnlyPosixHoldsReadBackAsTheyAre) {
  TempFolder source;
  TempFolder keys;
  const std::string public_line = CreateKeyFile(keys / u"release.key");
  const char* const names[] = {"what?.txt", "k<!--/m-->.txt", "q\"u'o`te^|.txt", "tab\tline\nfeed.txt"};
  for (const char* name : names) source.Write(FromUtf8(name), name);
  MakerInputs inputs;
  inputs.url = u"http://example.com/app";
  inputs.key_file = FromUtf8(NativePath(keys / u"release.key"));
  const MadePage made = MakePage(source.Path(), inputs);
  StorePage(source.Path(), made);
  const std::string stored = source.Read(u"upinfor.html");
  const std::vector<std::uint8_t> bytes(stored.begin(), stored.end());
  EXPECT_EQ(CheckPageSignature(bytes, *ParsePublicKeyLine(public_line)), PageSignature::kValid);

  const Manifest read = ReadManifest(BytesToBstr(bytes, u"GBK"));
  ASSERT_EQ(read.entries.size(), 4u);
  // Subfolders first, then the files by name.
  EXPECT_EQ(read.entries[0].url, u"http://example.com/app/k%3C!--/m--%3E.txt");
  EXPECT_EQ(read.entries[0].path, u"\\k<!--");
  EXPECT_EQ(read.entries[0].name, u"m-->.txt");
  EXPECT_EQ(read.entries[1].url, u"http://example.com/app/q%22u'o%60te%5E%7C.txt");
  EXPECT_EQ(read.entries[1].name, u"q\"u'o`te^|.txt");
  EXPECT_EQ(read.entries[2].url, u"http://example.com/app/tab%09line%0Afeed.txt");
  EXPECT_EQ(read.entries[2].name, u"tab\tline\nfeed.txt");
  EXPECT_EQ(read.entries[3].url, u"http://example.com/app/what%3F.txt");
  EXPECT_EQ(read.entries[3].name, u"what?.txt");
  for (const UpdateEntry& entry : read.entries) {
    EXPECT_EQ(entry.sha256.size(), 64u) << ToUtf8(entry.name);
  }
}


MakerInputs WithPrevious(const TempFolder& previous) {
  MakerInputs inputs;
  inputs.url = u"http://example.com/app";
  inputs.previous_folders = {FromUtf8(previous.Native())};
  return inputs;
}

std::string Lines(int count, const std::string& last) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
  return text + last;
}

// An earlier copy the maker cannot read would leave its users without the
// patch unnoticed: the make fails naming it.
TEST(MakePosix, UnreadableEarlierCopyFailsNamingIt) {
  TempFolder source, previous;
  source.Write(u"app.exe", Lines(1000, "1.2"));
  const std::u16string old = previous.Write(u"app.exe", Lines(1000, "1.1"));
  ::chmod(NativePath(old).c_str(), 0);
  ::chmod(source.Native().c_str(), 0777);
  const int status = testing::RunUnprivileged([&] {
    try {
      (void)MakePage(source.Path(), WithPrevious(previous));
      return 1;
    } catch (const Error& e) {
      const std::string text = ToUtf8(e.Description());
      return text.find("无法读取旧版本中的文件") != std::string::npos && text.find(NativePath(old)) != std::string::npos
                 ? 0
                 : 2;
    }
  });
  EXPECT_EQ(status, 0);
}

// A patch folder that is a link is taken away as a link: what it leads to
// is not the maker's to empty.
TEST(MakePosix, PatchFolderThatIsALinkGoesAsALink) {
  TempFolder source, previous, outside;
  source.Write(u"app.exe", Lines(1000, "1.2"));
  previous.Write(u"app.exe", Lines(1000, "1.1"));
  outside.Write(u"keep.txt", "not the maker's");
  const std::string patches = source.Native() + "/" + ToUtf8(maker_texts::kPatchFolderName);
  std::filesystem::create_symlink(outside.Native(), patches);
  EXPECT_EQ(MakePage(source.Path(), WithPrevious(previous)).patchcount, 1u);
  EXPECT_FALSE(std::filesystem::is_symlink(patches));
  EXPECT_EQ(outside.Read(u"keep.txt"), "not the maker's");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.Native()), {}), 1);
}

}  // namespace
}  // namespace update
