/*
 * Runs a file-changing step again while it fails as "in use", pausing longer each time. NextPause
 * sets the pauses from the retry number and the time already spent; once it gives none, the
 * holders are looked up and a final error is raised. The time spent belongs to the object, so
 * successive Run calls draw on one budget.
 */
#include "updater/in_use_retry.h"

#include <algorithm>
#include <thread>

#include "platform/errors/error.h"
#include "platform/errors/failure.h"
#include "platform/files/file_system.h"
#include "platform/processes/file_holders.h"
#include "platform/text/utf.h"

namespace update {
namespace {

constexpr std::chrono::milliseconds kFirstPause{50};
constexpr std::chrono::milliseconds kLongestPause{1000};

void AddNew(std::vector<std::u16string>& names, const std::vector<std::u16string>& more) {
  for (const std::u16string& name : more) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
}

}  // namespace

std::optional<std::chrono::milliseconds> NextPause(int retry, std::chrono::milliseconds waited,
                                                   std::chrono::milliseconds budget) {
  if (retry < 1 || waited >= budget) return std::nullopt;
  std::chrono::milliseconds pause = kFirstPause;
  // Stops doubling at the limit, so a large retry number cannot overflow. Retry 6 reaches 1600 ms
  // here, which the min below cuts to 1000.
  for (int i = 1; i < retry && pause < kLongestPause; ++i) pause *= 2;
  return std::min({pause, kLongestPause, budget - waited});
}

std::u16string InUseReason(std::u16string_view shown_file, const std::vector<std::u16string>& holders) {
  std::u16string reason = DescribeFailure(FailureKind::kInUse) + u": " + std::u16string(shown_file);
  if (holders.empty()) return reason;
  reason += u"(占用它的程序: ";
  for (std::size_t i = 0; i < holders.size(); ++i) reason += (i ? u"、" : u"") + holders[i];
  return reason + u")";
}

InUseRetry::InUseRetry(Pause pause, Holders holders, Notice notice, std::chrono::milliseconds budget)
    : pause_(std::move(pause)), holders_(std::move(holders)), notice_(std::move(notice)), budget_(budget) {}

void InUseRetry::Run(std::u16string_view path, const std::function<void()>& step, std::u16string_view other) {
  for (int retry = 1;; ++retry) {
    try {
      step();
      return;
    } catch (const Error& e) {
      if (e.Kind() != FailureKind::kInUse) throw;
      if (const auto pause = NextPause(retry, waited_, budget_)) {
        // Numbering restarts with each Run, hence one notice per call, and none when the budget is
        // already spent.
        if (retry == 1 && notice_) notice_(path);
        pause_(*pause);
        // Adds the pause asked for, not the time measured; the step's own duration is not counted.
        waited_ += *pause;
        continue;
      }
      // Asked only after the last try, so a step that succeeds never pays for the lookup.
      std::vector<std::u16string> holders = holders_(path);
      if (!other.empty()) AddNew(holders, holders_(other));
      throw Error(InUseReason(FromUtf8(NativePath(path)), holders), FailureKind::kInUse, e.SystemCode());
    }
  }
}

InUseRetry SystemInUseRetry(InUseRetry::Notice notice) {
  return InUseRetry([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
                    [](std::u16string_view path) { return ProgramsHoldingFile(path); }, std::move(notice));
}

}  // namespace update
