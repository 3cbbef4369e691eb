/*
 * Turns a manifest page into a Manifest with its entries, and builds such a page from a
 * ManifestSource. Reading searches for tags with patterns instead of parsing markup: header fields
 * come from their first match in the page, then the list's text is cut out and walked item by
 * item. Whether the text is valid UTF-16 is worked out once and handed down to the patterns. The
 * writer uses the tags the reader looks for, and neither side escapes values, so a change to a tag
 * has to be made in both.
 */
#include "updater/manifest.h"

#include "common/search.h"
#include "common/strings.h"
#include "platform/regexp.h"

namespace update {
namespace {

// A header field's pattern: the first match of "<tag>value</tag>" in the
// whole page (as GetSubMatch with index -1 gives it).
std::u16string FieldPattern(std::u16string_view tag, bool multiline) {
  // The lazy group ends at the first closing tag and needs at least one character, so an empty
  // element gives no match of its own. The multiline form takes line breaks as well. The tag goes
  // into the pattern as it is and must hold no pattern characters.
  return u"<" + std::u16string(tag) + u">" + (multiline ? u"([\\s\\S]{1,}?)" : u"(.{1,}?)") + u"</" +
         std::u16string(tag) + u">";
}

// Group 1 of the pattern's first match, as offsets into the text; an empty
// span without a match.
std::u16string_view FirstGroup(const HeldPattern& pattern, std::u16string_view text) {
  const std::optional<HeldPattern::Match> match = pattern.Find(text);
  if (!match || match->group_begin == std::u16string_view::npos) return {};
  // The result is a view into the caller's text and is valid only as long as that text.
  return text.substr(match->group_begin, match->group_end - match->group_begin);
}

// The value is written unescaped, so it must not contain its own closing tag: the reader would
// stop there and cut it short.
std::u16string Line(std::u16string_view tag, std::u16string_view value) {
  return u"<" + std::u16string(tag) + u">" + std::u16string(value) + u"</" + std::u16string(tag) +
         u">\r\n";
}

}  // namespace

// A field that is missing comes back empty and is not an error here; FetchManifest checks for a
// list element before it calls this.
Manifest ReadManifest(const std::u16string& page) {
  // One check of the whole page; no match checks it again.
  const bool utf = IsValidUtf16(page);
  // Copies the value out of the page, so the manifest stays valid when the page is released, as
  // FetchManifest does right afterwards.
  const auto field = [&](std::u16string_view tag, bool multiline) {
    return std::u16string(FirstGroup(HeldPattern(FieldPattern(tag, multiline), true, utf), page));
  };
  Manifest manifest;
  manifest.version = field(u"version", false);
  manifest.title = field(u"title", false);
  manifest.infor = field(u"infor", true);
  manifest.msg = field(u"msg", true);
  manifest.patchurl = field(u"patchurl", false);
  manifest.filecount = field(u"filecount", false);
  manifest.totalsize = field(u"totalsize", false);
  manifest.auto_ = field(u"auto", false);
  manifest.sequence = field(u"sequence", false);
  // Only a view of the page; ReadEntriesOf copies out the values it keeps.
  const std::u16string_view list = FirstGroup(HeldPattern(FieldPattern(u"list", true), true, utf), page);
  // A lone surrogate elsewhere in the page leaves the list well-formed.
  manifest.entries = ReadEntriesOf(list, utf || IsValidUtf16(list));
  return manifest;
}

// Accepts "<list></list>", which the list pattern would not match because it wants at least one
// character: an empty list is still a manifest. The second search starts at the opening tag, so a
// closing tag before it does not count.
bool HoldsListElement(const std::u16string& page) {
  const std::int32_t open = dinstr(std::u16string_view(page), u"<list>");
  return open > 0 && dinstr(open, page, u"</list>") > 0;
}

// The first match's first group of an entry field's pattern, as GetSubMatch
// with index -1 gives it. The patterns are compiled once for the whole list
// and run on views of it: an entry costs no copy but its values'.
class EntryField {
 public:
  EntryField(std::u16string_view tag, bool list_is_utf16)
      : pattern_(u"<" + std::u16string(tag) + u">([\\s\\S]{1,}?)</" + std::u16string(tag) + u">", true,
                 list_is_utf16) {}
  // Gives an empty string for a missing field, which leaves it to the caller to decide which
  // fields an entry must have.
  [[nodiscard]] std::u16string In(std::u16string_view text) const {
    const std::optional<HeldPattern::Match> match = pattern_.Find(text);
    if (!match || match->group_begin == std::u16string_view::npos) return {};
    return std::u16string(text.substr(match->group_begin, match->group_end - match->group_begin));
  }

 private:
  HeldPattern pattern_;
};

std::vector<UpdateEntry> ReadEntries(const std::u16string& list) { return ReadEntriesOf(list, IsValidUtf16(list)); }

// The caller vouches for utf, which says whether the list is valid UTF-16; ReadEntries works it
// out for callers that don't know.
std::vector<UpdateEntry> ReadEntriesOf(std::u16string_view list, bool utf) {
  const HeldPattern items(u"<li>([\\s\\S]{1,}?)</li>", true, utf);
  const EntryField url(u"url", utf), path(u"path", utf), downname(u"downname", utf), name(u"name", utf),
      crc32(u"crc32", utf), action(u"action", utf), sha256(u"sha256", utf);
  const std::u16string_view whole = list;
  std::vector<UpdateEntry> entries;
  // Offsets count from the start of the list. For "<li><url>a</url></li>" the group runs from 4 to
  // 16 and the match ends at 21, the list's size, so the loop stops after one entry.
  for (std::size_t from = 0; from < whole.size();) {
    const std::optional<HeldPattern::Match> item = items.Find(whole, from);
    if (!item) break;
    from = item->end;  // a match holds at least "<li>x</li>"
    const std::u16string_view text = whole.substr(item->group_begin, item->group_end - item->group_begin);
    UpdateEntry entry;
    entry.url = url.In(text);
    // An item without an address is dropped without a word. The position has already moved past
    // it, so the loop still advances. The other fields may be empty.
    if (entry.url.empty()) continue;
    entry.path = path.In(text);
    entry.downname = downname.In(text);
    entry.name = name.In(text);
    entry.crc32 = crc32.In(text);
    entry.action = action.In(text);
    entry.sha256 = sha256.In(text);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The values are taken as given, apart from the file count, which comes from the entries and so
// cannot disagree with the list.
std::u16string WriteManifestPage(const ManifestSource& source) {
  std::u16string page = u"<div style='display:none'><root>\r\n";
  page += Line(u"version", source.version);
  page += Line(u"title", source.title);
  page += Line(u"infor", source.infor);
  page += Line(u"msg", source.msg);
  page += Line(u"patchurl", source.patchurl);
  page += Line(u"filecount", DecimalText(static_cast<long long>(source.entries.size())));
  // The unit is part of the value: 1024 is written as "1024字节", and ReadManifest gives back that
  // whole text, not a number.
  page += Line(u"totalsize", DecimalText(static_cast<long long>(source.totalsize)) + u"字节");
  page += Line(u"auto", source.auto_);
  // Left out when empty; a reader gets an empty sequence either way. The same goes for sha256
  // below.
  if (!source.sequence.empty()) page += Line(u"sequence", source.sequence);
  page += u"<list>\r\n";
  for (const UpdateEntry& entry : source.entries) {
    page += u"<li>\r\n";
    page += Line(u"url", entry.url);
    page += Line(u"path", entry.path);
    page += Line(u"downname", entry.downname);
    page += Line(u"name", entry.name);
    page += Line(u"crc32", entry.crc32);
    page += Line(u"action", entry.action);
    if (!entry.sha256.empty()) page += Line(u"sha256", entry.sha256);
    page += u"</li>\r\n";
  }
  // With no entries the list holds just a line break, which HoldsListElement accepts and
  // ReadEntriesOf turns into no entries.
  page += u"</list>\r\n";
  page += u"</root></div>";
  // The script follows the closing root tag, outside the fields. The address goes between double
  // quotes unescaped, so it must hold neither a quote nor a line break.
  if (source.redirect_script) {
    page += u"\r\n<script>\r\n";
    page += u"alert(\"请重新安装,本次升级包括自动升级程序，下次更新免安装\")\r\n";
    page += u"location.href=\"" + source.patchurl + u"\"\r\n";
    page += u"</script>";
  }
  return page;
}

UpdateEntry MakeEntry(std::u16string_view base, std::u16string_view folder, std::u16string_view name,
                      std::u16string_view crc32) {
  UpdateEntry entry;
  entry.url = std::u16string(base) + ReplaceAll(folder, u"\\", u"/") + u"/" + std::u16string(name);
  entry.path = std::u16string(folder);
  entry.downname = std::u16string(name);
  entry.name = std::u16string(name);
  entry.crc32 = std::u16string(crc32);
  entry.action = u"new";
  return entry;
}

}  // namespace update
