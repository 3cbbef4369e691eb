// The pattern object over PCRE2's 16-bit library with JIT.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/errors/error.h"
#include "platform/patterns/regexp.h"

namespace update {
namespace {

constexpr std::size_t kCacheLimit = 256;
// A manifest list of ten million code units must match; PCRE2's defaults stop
// long before that on lazy scans.
constexpr uint32_t kMatchLimit = 0xFFFFFFFFu;
constexpr uint32_t kDepthLimit = 0xFFFFFFFFu;
constexpr uint32_t kHeapLimitKiB = 4u * 1024 * 1024;  // 4 GiB
constexpr std::size_t kJitStackMax = 256u * 1024 * 1024;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchDataPtr = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// A compiled pattern with the match data its matches reuse (under the
// engine's lock), so that a match allocates nothing of its own.
struct Compiled {
  CodePtr code;
  MatchDataPtr data;
  uint32_t group_count = 0;
};

struct CacheKey {
  std::u16string pattern;
  bool ignore_case;
  bool utf;
  bool operator<(const CacheKey& o) const {
    return std::tie(pattern, ignore_case, utf) < std::tie(o.pattern, o.ignore_case, o.utf);
  }
};

std::u16string NumberText(std::size_t n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::u16string EngineMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (n < 0) return u"错误 " + NumberText(static_cast<std::size_t>(-code));
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
}


// Process-wide state of the engine: the compiled-pattern cache, one match
// context with raised limits and a JIT stack. Guarded by one mutex; the
// program has one thread, the tests may have more.
class Engine {
 public:
  static Engine& Instance() {
    static Engine engine;
    return engine;
  }

  // Compiled (and JIT-compiled) code for a pattern; raises Error when the
  // pattern is rejected. The pointer stays valid until the cache is cleared,
  // which happens only under the lock in Compile, so callers hold the lock.
  Compiled& Compile(const std::u16string& pattern, bool ignore_case, bool utf) {
    CacheKey key{pattern, ignore_case, utf};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    uint32_t options = PCRE2_DOLLAR_ENDONLY;
    if (ignore_case) options |= PCRE2_CASELESS;
    if (utf) options |= PCRE2_UTF | PCRE2_NO_UTF_CHECK;  // patterns are checked below
    if (utf && !ValidUtf16(pattern)) options &= ~PCRE2_NO_UTF_CHECK;
    Compiled compiled = CompileUncached(pattern, options);
    if (cache_.size() >= kCacheLimit) cache_.clear();
    return cache_.emplace(std::move(key), std::move(compiled)).first->second;
  }

  // Compiled and JIT-compiled code with its own match data; raises Error
  // when the pattern is rejected. Under the lock when the cache is used.
  Compiled CompileUncached(std::u16string_view pattern, uint32_t options) {
    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    CodePtr code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               options, &error_code, &error_offset, compile_context_));
    if (!code) {
      throw Error(u"正则表达式语法错误: " + EngineMessage(error_code) + u" (位置 " +
                  NumberText(error_offset) + u")");
    }
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // falls back to the interpreter
    Compiled compiled;
    compiled.data.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled.group_count);
    compiled.code = std::move(code);
    return compiled;
  }

  pcre2_match_context* MatchContext() { return match_context_; }
  std::mutex& Lock() { return mutex_; }

  static bool ValidUtf16(std::u16string_view text) {
    // Most texts hold no surrogate at all: four code units at a time settle
    // that before any pair is looked at.
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      std::uint64_t four;
      std::memcpy(&four, text.data() + i, sizeof four);
      // A lane of 0xD800..0xDFFF has 0xD8 in its top five bits.
      const std::uint64_t marked = (four & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull;
      if (((marked - 0x0001000100010001ull) & ~marked & 0x8000800080008000ull) != 0) break;
    }
    for (; i < n; ++i) {
      char16_t u = text[i];
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        ++i;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return false;
      }
    }
    return true;
  }

 private:
  Engine() {
    compile_context_ = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(compile_context_, PCRE2_NEWLINE_LF);
    match_context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(match_context_, kMatchLimit);
    pcre2_set_depth_limit(match_context_, kDepthLimit);
    pcre2_set_heap_limit(match_context_, kHeapLimitKiB);
    jit_stack_ = pcre2_jit_stack_create(64 * 1024, kJitStackMax, nullptr);
    if (jit_stack_) pcre2_jit_stack_assign(match_context_, nullptr, jit_stack_);
  }

  std::mutex mutex_;
  std::map<CacheKey, Compiled> cache_;
  pcre2_compile_context* compile_context_ = nullptr;
  pcre2_match_context* match_context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

std::u16string Slice(const std::u16string& text, PCRE2_SIZE start, PCRE2_SIZE end) {
  if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) return {};
  return text.substr(start, end - start);
}

// Runs the pattern over the text and hands each match's offsets to `visit`
// (offsets, the match's result code, the pattern's group count); stops after
// the first match unless `all`.
template <typename Visit>
void ForEachMatch(const RegExp& re, const std::u16string& text, bool all, Visit&& visit) {
  // Text that is not valid UTF-16 (a lone surrogate from a character
  // reference, say) is matched code unit by code unit instead of failing.
  const bool utf = Engine::ValidUtf16(text);
  Engine& engine = Engine::Instance();
  std::lock_guard lock(engine.Lock());
  Compiled& compiled = engine.Compile(re.Pattern, re.IgnoreCase, utf);
  const pcre2_code* code = compiled.code.get();
  pcre2_match_data* data = compiled.data.get();

  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  // The text was validated once above; checking at every match would make a
  // global scan quadratic.
  const uint32_t base_options = utf ? PCRE2_NO_UTF_CHECK : 0;
  PCRE2_SIZE start = 0;
  while (start <= text.size()) {
    int rc = pcre2_match(code, subject, text.size(), start, base_options, data, engine.MatchContext());
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) throw Error(u"正则表达式匹配失败: " + EngineMessage(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    visit(ovector, rc, compiled.group_count);
    if (!all) break;
    // After an empty match the next search starts one character further on.
    if (ovector[1] == ovector[0]) {
      start = ovector[1] + 1;
      if (utf && start < text.size() && text[start] >= 0xDC00 && text[start] <= 0xDFFF) ++start;
    } else {
      start = ovector[1];
    }
  }
}

std::u16string Group(const std::u16string& text, const PCRE2_SIZE* ovector, int rc, uint32_t g) {
  return g < static_cast<uint32_t>(rc) ? Slice(text, ovector[2 * g], ovector[2 * g + 1]) : std::u16string();
}

}  // namespace

bool IsValidUtf16(std::u16string_view text) { return Engine::ValidUtf16(text); }

// A held pattern keeps its own match context and JIT stack: the engine's
// are shared under its lock.
struct HeldPattern::State {
  Compiled compiled;
  bool utf = false;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  ~State() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
};

HeldPattern::HeldPattern(std::u16string_view pattern, bool ignore_case, bool text_is_utf16)
    : state_(std::make_unique<State>()) {
  uint32_t options = PCRE2_DOLLAR_ENDONLY;
  if (ignore_case) options |= PCRE2_CASELESS;
  if (text_is_utf16) {
    options |= PCRE2_UTF;
    if (Engine::ValidUtf16(pattern)) options |= PCRE2_NO_UTF_CHECK;
  }
  {
    Engine& engine = Engine::Instance();
    std::lock_guard lock(engine.Lock());
    state_->compiled = engine.CompileUncached(pattern, options);
  }
  state_->utf = text_is_utf16;
  state_->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(state_->context, kMatchLimit);
  pcre2_set_depth_limit(state_->context, kDepthLimit);
  pcre2_set_heap_limit(state_->context, kHeapLimitKiB);
  state_->jit_stack = pcre2_jit_stack_create(64 * 1024, kJitStackMax, nullptr);
  if (state_->jit_stack) pcre2_jit_stack_assign(state_->context, nullptr, state_->jit_stack);
}

HeldPattern::~HeldPattern() = default;

std::optional<HeldPattern::Match> HeldPattern::Find(std::u16string_view text, std::size_t from) const {
  const Compiled& compiled = state_->compiled;
  if (compiled.group_count == 0) throw Error(u"无效的过程调用或参数");
  const int rc = pcre2_match(compiled.code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                             state_->utf ? PCRE2_NO_UTF_CHECK : 0, compiled.data.get(), state_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw Error(u"正则表达式匹配失败: " + EngineMessage(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled.data.get());
  Match match;
  match.end = ovector[1];
  if (rc > 1 && ovector[2] != PCRE2_UNSET) {
    match.group_begin = ovector[2];
    match.group_end = ovector[3];
  }
  return match;
}

std::vector<RegExpMatch> RegExp::Execute(const std::u16string& text) const {
  std::vector<RegExpMatch> matches;
  ForEachMatch(*this, text, Global, [&](const PCRE2_SIZE* ovector, int rc, uint32_t group_count) {
    RegExpMatch match;
    match.FirstIndex = ovector[0];
    match.Length = ovector[1] - ovector[0];
    match.Value = Slice(text, ovector[0], ovector[1]);
    match.SubMatches.reserve(group_count);
    for (uint32_t g = 1; g <= group_count; ++g) match.SubMatches.push_back(Group(text, ovector, rc, g));
    matches.push_back(std::move(match));
  });
  return matches;
}

bool RegExp::Test(const std::u16string& text) const {
  bool found = false;
  ForEachMatch(*this, text, false, [&](const PCRE2_SIZE*, int, uint32_t) { found = true; });
  return found;
}

std::optional<std::u16string> RegExp::FirstSubMatch(const std::u16string& text) const {
  std::optional<std::u16string> group;
  bool without_group = false;
  ForEachMatch(*this, text, false, [&](const PCRE2_SIZE* ovector, int rc, uint32_t group_count) {
    if (group_count == 0) {
      without_group = true;
    } else {
      group = Group(text, ovector, rc, 1);
    }
  });
  if (without_group) throw Error(u"无效的过程调用或参数");
  return group;
}

}  // namespace update
