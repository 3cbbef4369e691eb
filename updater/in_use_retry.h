#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// A file another program holds (a scanner that has just opened a new file,
// the application still ending) is tried again after growing pauses, for
// about ten seconds over a whole install; then the failure stands, its
// reason naming the file and, where the system can tell, who holds it.
class InUseRetry {
 public:
  using Pause = std::function<void(std::chrono::milliseconds)>;
  using Holders = std::function<std::vector<std::u16string>(std::u16string_view path)>;
  // Told once per file, before the first pause for it.
  using Notice = std::function<void(std::u16string_view path)>;

  static constexpr std::chrono::milliseconds kBudget{10000};

  InUseRetry(Pause pause, Holders holders, Notice notice = {}, std::chrono::milliseconds budget = kBudget);

  // Runs `step`, which changes `path` (and `other`, when given: the staged
  // file it takes from). While it raises Error of the kind "in use" and the
  // budget lasts, pauses and runs it again; then raises Error (kind in use)
  // whose description names `path` and the programs holding either file.
  // Any other failure passes through at once.
  void Run(std::u16string_view path, const std::function<void()>& step, std::u16string_view other = {});

  // What the pauses took so far, over every call.
  [[nodiscard]] std::chrono::milliseconds Waited() const { return waited_; }

 private:
  Pause pause_;
  Holders holders_;
  Notice notice_;
  std::chrono::milliseconds budget_;
  std::chrono::milliseconds waited_{0};
};

// The pause before retry number `retry` (from 1): 50 ms, doubled each time
// up to 1 s, cut to what is left of `budget` after `waited`; nothing when
// nothing is left.
[[nodiscard]] std::optional<std::chrono::milliseconds> NextPause(int retry, std::chrono::milliseconds waited,
                                                                 std::chrono::milliseconds budget);

// "文件正在被另一个程序使用: <file>", with the holders when known.
[[nodiscard]] std::u16string InUseReason(std::u16string_view shown_file, const std::vector<std::u16string>& holders);

// Pauses for real and asks the system who holds a file.
[[nodiscard]] InUseRetry SystemInUseRetry(InUseRetry::Notice notice = {});

}  // namespace update
