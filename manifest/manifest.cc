#include "manifest/manifest.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>

#include "common/search.h"
#include "common/strings.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

// The first code unit `unit` at or after `from`, or npos. Pages run to ten
// million units, so the scan looks at eight units at a time where it can.
std::size_t FindUnit(std::u16string_view text, std::size_t from, char16_t unit) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
  for (; i + 8 <= text.size(); i += 8) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(eight, wanted));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits))) / 2;
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == unit) return i;
  }
  return std::u16string_view::npos;
}

// Whether a page's unit matches a tag's character (lower-case ASCII) as the
// patterns' caseless matching has it: with a well-formed page the engine
// folds by Unicode, where s is also U+017F and k also U+212A (the Kelvin sign).
bool SameLetter(char16_t unit, char16_t tag_char, bool utf) {
  if (unit == tag_char) return true;
  if (tag_char < u'a' || tag_char > u'z') return false;
  if (unit == tag_char - (u'a' - u'A')) return true;
  return utf && ((tag_char == u's' && unit == u'\u017F') || (tag_char == u'k' && unit == u'\u212A'));
}

// The first `tag` (starting with '<', lower-case letters) at or after `from`,
// ignoring case, or npos.
std::size_t FindTag(std::u16string_view page, std::size_t from, std::u16string_view tag, bool utf) {
  for (std::size_t at = FindUnit(page, from, u'<'); at != std::u16string_view::npos;
       at = FindUnit(page, at + 1, u'<')) {
    if (page.size() - at < tag.size()) return std::u16string_view::npos;
    std::size_t i = 1;
    while (i < tag.size() && SameLetter(page[at + i], tag[i], utf)) ++i;
    if (i == tag.size()) return at;
  }
  return std::u16string_view::npos;
}

// The first occurrence of one thing at or after a position, for positions
// that only grow: a later question reuses the last answer while it still
// holds, so that all the questions together scan the page at most once.
template <typename Find>
class NextOccurrence {
 public:
  explicit NextOccurrence(Find find) : find_(find) {}
  std::size_t AtOrAfter(std::size_t from) {
    if (!searched_ || (at_ != std::u16string_view::npos && at_ < from)) {
      at_ = find_(from);
      searched_ = true;
    }
    return at_;
  }

 private:
  Find find_;
  bool searched_ = false;
  std::size_t at_ = std::u16string_view::npos;
};

// What the pattern "<tag>(.{1,}?)</tag>" (`multiline`: "<tag>([\s\S]{1,}?)</tag>")
// gives as group 1 of its first match, ignoring case, with '.' any unit but
// LF - found by literal searches instead: a value left empty or a field left
// out costs a scan for '<', not a lazy match across the whole page. Each
// "<tag>" in turn, as the engine tries them, takes the nearest "</tag>" at
// least one unit after it, unless (one-line fields) a line feed comes first.
std::u16string_view FirstTagValue(std::u16string_view page, std::u16string_view name, bool multiline, bool utf) {
  const std::u16string open = u"<" + std::u16string(name) + u">";
  const std::u16string close = u"</" + std::u16string(name) + u">";
  const auto find_close = [&](std::size_t from) { return FindTag(page, from, close, utf); };
  const auto find_line_feed = [&](std::size_t from) { return FindUnit(page, from, u'\n'); };
  NextOccurrence<decltype(find_close)> next_close(find_close);
  NextOccurrence<decltype(find_line_feed)> next_line_feed(find_line_feed);
  for (std::size_t at = FindTag(page, 0, open, utf); at != std::u16string_view::npos;
       at = FindTag(page, at + 1, open, utf)) {
    const std::size_t value = at + open.size();
    const std::size_t end = next_close.AtOrAfter(value + 1);
    // No later "<tag>" can find a closing tag either.
    if (end == std::u16string_view::npos) return {};
    if (!multiline && next_line_feed.AtOrAfter(value) < end) continue;
    return page.substr(value, end - value);
  }
  return {};
}

std::u16string Line(std::u16string_view tag, std::u16string_view value) {
  return u"<" + std::u16string(tag) + u">" + std::u16string(value) + u"</" + std::u16string(tag) +
         u">\r\n";
}

}  // namespace

Manifest ReadManifest(const std::u16string& page) {
  // One check of the whole page; no match checks it again.
  const bool utf = IsValidUtf16(page);
  const auto field = [&](std::u16string_view tag, bool multiline) {
    return std::u16string(FirstTagValue(page, tag, multiline, utf));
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
  manifest.expires = field(u"expires", false);
  const std::u16string_view list = FirstTagValue(page, u"list", true, utf);
  // A lone surrogate elsewhere in the page leaves the list well-formed.
  manifest.entries = ReadEntriesOf(list, utf || IsValidUtf16(list));
  return manifest;
}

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
  [[nodiscard]] std::u16string In(std::u16string_view text) const {
    const std::optional<HeldPattern::Match> match = pattern_.Find(text);
    if (!match || match->group_begin == std::u16string_view::npos) return {};
    return std::u16string(text.substr(match->group_begin, match->group_end - match->group_begin));
  }

 private:
  HeldPattern pattern_;
};

// The <patch> blocks of an entry's text; a block without one of its four
// fields is left out.
class PatchFields {
 public:
  explicit PatchFields(bool list_is_utf16)
      : blocks_(u"<patch>([\\s\\S]{1,}?)</patch>", true, list_is_utf16),
        from_(u"from", list_is_utf16),
        size_(u"size", list_is_utf16),
        digest_(u"digest", list_is_utf16),
        url_(u"address", list_is_utf16) {}

  [[nodiscard]] std::vector<PatchOffer> In(std::u16string_view entry) const {
    std::vector<PatchOffer> offers;
    for (std::size_t from = 0; from < entry.size();) {
      const std::optional<HeldPattern::Match> block = blocks_.Find(entry, from);
      if (!block) break;
      from = block->end;
      const std::u16string_view text = entry.substr(block->group_begin, block->group_end - block->group_begin);
      PatchOffer offer{from_.In(text), size_.In(text), digest_.In(text), url_.In(text)};
      if (offer.from.empty() || offer.size.empty() || offer.digest.empty() || offer.url.empty()) continue;
      offers.push_back(std::move(offer));
    }
    return offers;
  }

 private:
  HeldPattern blocks_;
  EntryField from_, size_, digest_, url_;
};

std::vector<UpdateEntry> ReadEntries(const std::u16string& list) { return ReadEntriesOf(list, IsValidUtf16(list)); }

std::vector<UpdateEntry> ReadEntriesOf(std::u16string_view list, bool utf) {
  const HeldPattern items(u"<li>([\\s\\S]{1,}?)</li>", true, utf);
  const EntryField url(u"url", utf), path(u"path", utf), downname(u"downname", utf), name(u"name", utf),
      crc32(u"crc32", utf), action(u"action", utf), sha256(u"sha256", utf);
  const PatchFields patch_fields(utf);
  const std::u16string_view whole = list;
  std::vector<UpdateEntry> entries;
  for (std::size_t from = 0; from < whole.size();) {
    const std::optional<HeldPattern::Match> item = items.Find(whole, from);
    if (!item) break;
    from = item->end;  // a match holds at least "<li>x</li>"
    const std::u16string_view text = whole.substr(item->group_begin, item->group_end - item->group_begin);
    UpdateEntry entry;
    entry.url = url.In(text);
    if (entry.url.empty()) continue;
    entry.path = path.In(text);
    entry.downname = downname.In(text);
    entry.name = name.In(text);
    entry.crc32 = crc32.In(text);
    entry.action = action.In(text);
    entry.sha256 = sha256.In(text);
    entry.patches = patch_fields.In(text);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::u16string WriteManifestPage(const ManifestSource& source) {
  std::u16string page = u"<div style='display:none'><root>\r\n";
  page += Line(u"version", source.version);
  page += Line(u"title", source.title);
  page += Line(u"infor", source.infor);
  page += Line(u"msg", source.msg);
  page += Line(u"patchurl", source.patchurl);
  page += Line(u"filecount", DecimalText(static_cast<long long>(source.entries.size())));
  page += Line(u"totalsize", DecimalText(static_cast<long long>(source.totalsize)) + u"字节");
  page += Line(u"auto", source.auto_);
  if (!source.sequence.empty()) page += Line(u"sequence", source.sequence);
  if (!source.expires.empty()) page += Line(u"expires", source.expires);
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
    for (const PatchOffer& patch : entry.patches) {
      page += u"<patch><from>" + patch.from + u"</from><size>" + patch.size + u"</size><digest>" + patch.digest +
              u"</digest><address>" + patch.url + u"</address></patch>\r\n";
    }
    page += u"</li>\r\n";
  }
  page += u"</list>\r\n";
  page += u"</root></div>";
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
