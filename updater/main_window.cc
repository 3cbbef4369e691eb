#include "updater/main_window.h"

#include <memory>

#include "common/checksum.h"
#include "common/file_routines.h"
#include "common/search.h"
#include "common/strings.h"
#include "platform/console/console.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "updater/folder_probe.h"
#include "updater/install_step.h"
#include "updater/manifest_stage.h"
#include "updater/manifest_trust.h"
#include "updater/run_texts.h"

namespace update {
namespace {

std::u16string WithoutTrailingBackslash(std::u16string_view folder) {
  std::u16string text(folder);
  // A root keeps its backslash: "\" here, "D:\" on a drive.
  while (text.size() > 1 && text.back() == u'\\' && !(text.size() == 3 && text[1] == u':')) {
    text.pop_back();
  }
  return text;
}

bool IsWebAddress(std::u16string_view target) {
  auto starts_with = [&](std::u16string_view scheme) {
    return target.size() > scheme.size() && dinstr(1, target.substr(0, scheme.size()), scheme) == 1;
  };
  return starts_with(u"http://") || starts_with(u"https://");
}

// Marks the window busy for the life of one tick's work.
class TickGuard {
 public:
  explicit TickGuard(bool& busy) : busy_(busy) { busy_ = true; }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;
  ~TickGuard() { busy_ = false; }

 private:
  bool& busy_;
};

}  // namespace

MainWindow::MainWindow(MainView& view, std::u16string_view program_folder, AgentFactory make_agent)
    : view_(view),
      program_folder_(WithoutTrailingBackslash(program_folder)),
      places_(program_folder_),
      make_agent_(make_agent ? std::move(make_agent)
                             : [] { return std::make_unique<httprequestagent>(); }) {}

std::u16string MainWindow::StagingFolder() const { return places_.StagingFolder(); }

void MainWindow::Form_Load() {
  if (Ended()) return;
  // The process is pinned down now, before its id could pass to another.
  if (settings_.wait_pid) exit_wait_ = WaitForProcessExit(*settings_.wait_pid, settings_.wait_seconds);
  // The skin kit of the original platform does not exist here: the toolkit's
  // own look is used, so attaching a skin is a no-op.
  try {
    // The regular-expression and file-system objects are the platform's
    // calls, made where they are used; nothing to create.
    manifestUrl = TrimSpaces(ReadTextFile(program_folder_ + u"\\update.txt", false));
  } catch (const std::exception&) {
    // Any failure at start-up is "no update", like an empty address.
    manifestUrl.clear();
  }
  // An install cut short is made whole by Timer1 even without an address.
  if (!manifestUrl.empty() || staging_.InterruptedInstallLeft()) {
    view_.SetCaption(std::u16string(kLoadingCaption));
    view_.ShowCentred();
    view_.SetTimer(MainTimer::Timer1, true);
    return;
  }
  view_.ShowMessage(std::u16string(kNoUpdateMessage));
  EndProgram(kExitNothingToUpdate);
}

bool MainWindow::MakeInterruptedInstallWhole() {
  // A staging folder that is a link is refused by the manifest stage; no
  // journal is read through it.
  if (!staging_.InterruptedInstallLeft()) return true;
  if (const auto failure = RecoverInterruptedInstall(places_)) {
    EndWithQuestion(kUpdateProblem, *failure);
    return false;
  }
  return true;
}

void MainWindow::Timer1_Timer() {
  if (Ended() || busy_) return;
  TickGuard guard(busy_);
  view_.SetTimer(MainTimer::Timer1, false);
  if (StopRequested()) {
    EndStopped();
    return;
  }
  // Before anything else: the program folder holds one whole version. That
  // changes program files, so it waits for the application like the
  // install (and the manifest stage after it waits too: the entries are
  // checked against a whole folder).
  if (staging_.InterruptedInstallLeft() && !ProgramFolderFree()) {
    if (!Ended()) view_.SetTimer(MainTimer::Timer1, true);
    return;
  }
  if (!MakeInterruptedInstallWhole()) return;
  if (manifestUrl.empty()) {
    view_.ShowMessage(std::u16string(kNoUpdateMessage));
    EndProgram(kExitNothingToUpdate);
    return;
  }
  RunManifestStage();
}

httprequestagent& MainWindow::Agent() {
  if (!agent) agent = NewAgent();
  return *agent;
}

std::unique_ptr<httprequestagent> MainWindow::NewAgent() {
  std::unique_ptr<httprequestagent> made = make_agent_();
  made->setCancelCheck([this] { return FetchingCancelled(); });
  return made;
}

void MainWindow::RunManifestStage() {
  try {
    trusted_keys_ = ReadTrustedKeys(program_folder_);
    ManifestStageOutcome fetched = FetchManifest(Agent(), manifestUrl, program_folder_,
                                                 trusted_keys_ ? &*trusted_keys_ : nullptr,
                                                 [this] { return StopRequested(); });
    if (fetched.stopped) {
      EndStopped();
      return;
    }
    if (!fetched.manifest) {
      EndWithUpdateError(fetched.failure);
      return;
    }
    TakeManifest(std::move(*fetched.manifest));
    // Before the first download: a folder the run cannot change would
    // fail the install after everything was fetched.
    if (!FolderMayChange(program_folder_)) return;
    staging_.PrepareFor(entries);
    if (!FolderMayChange(StagingFolder())) return;
    StartFetchingAhead();
    view_.SetTimer(MainTimer::Timer2, true);
  } catch (const std::exception& e) {
    EndWithUpdateError(DescriptionOf(e));
  }
}

bool MainWindow::FolderMayChange(const std::u16string& folder) {
  RemoveLeftoverProbes(folder);
  if (CanChangeFilesIn(folder)) return true;
  EndWithQuestion(kUpdateProblem, std::u16string(kNeedsAdminText) + u": " + FromUtf8(NativePath(folder)));
  return false;
}

void MainWindow::TakeManifest(Manifest manifest) {
  title = std::move(manifest.title);
  infor = std::move(manifest.infor);
  msg = std::move(manifest.msg);
  patchurl = std::move(manifest.patchurl);
  filecount = std::move(manifest.filecount);
  entries = std::move(manifest.entries);
  view_.SetCaption(std::u16string(kAutoUpdateCaption));
  view_.SetLabel(MainLabel::lbtitle, title);
  view_.SetLabel(MainLabel::lbinfor, infor);
  view_.SetLabel(MainLabel::lbprogress, u"进度:1/" + filecount);
  view_.ShowFileProgress(1, static_cast<std::int32_t>(entries.size()));
  current = 0;
}

void MainWindow::EndWithUpdateError(const std::u16string& description) {
  WriteDiagnosticLine(u"update: " + std::u16string(kUpdateErrorMessage) + description);
  view_.ShowFailure(std::u16string(kUpdateErrorMessage) + description, description);
  EndProgram(kExitFailed);
}

void MainWindow::Timer2_Timer() {
  if (Ended() || busy_) return;
  TickGuard guard(busy_);
  if (StopRequested()) {
    EndStopped();
    return;
  }
  try {
    if (current >= static_cast<std::int32_t>(entries.size())) {
      if (!ProgramFolderFree()) return;
      if (prefetcher_) prefetcher_->Finish();
      Install();
      return;
    }
    const UpdateEntry entry = entries[static_cast<std::size_t>(current)];
    view_.SetLabel(MainLabel::lbprogress,
                   u"进度:" + DecimalText(current + 1) + u"/" + filecount);
    view_.ShowFileProgress(current + 1, static_cast<std::int32_t>(entries.size()));
    HandleEntry(entry);
    if (!Ended()) ++current;
  } catch (const std::exception& e) {
    EndWithQuestion(kUpdateProblem, DescriptionOf(e));
  }
}

namespace {

// Shows an entry's download in the window, on the thread of the ticks.
class ViewListener : public FetchListener {
 public:
  ViewListener(MainView& view, std::u16string shown) : view_(view), shown_(std::move(shown)) {}
  void DownloadBegins() override { view_.ShowDownload(shown_, 0, std::nullopt); }
  void Received(std::uint64_t received, std::optional<std::uint64_t> total) override {
    view_.ShowDownload(shown_, received, total);
  }
  void DownloadEnds() override { view_.EndDownload(); }

 private:
  MainView& view_;
  std::u16string shown_;
};

}  // namespace

FetchSettings MainWindow::Fetching() {
  FetchSettings settings;
  settings.places = &places_;
  // Only whether there are keys counts once the page is taken.
  settings.trusted_key = trusted_keys_ ? &trusted_keys_->front() : nullptr;
  settings.make_folders = [this](std::u16string& path) { staging_.MakeFoldersOnce(path); };
  settings.stop_requested = [this] { return FetchingCancelled(); };
  return settings;
}

void MainWindow::StartFetchingAhead() {
  if (connections_ <= 1 || entries.size() <= 1) return;
  // The manifest's server is taken to be the files' server, as it mostly is.
  const int at_once = DownloadsAtOnce(connections_, Agent().ResponseMultiplexed());
  prefetcher_ = std::make_unique<Prefetcher>(
      EntriesFetchedAhead(entries), at_once, [this] { return NewAgent(); },
      [this, settings = Fetching()](std::size_t index, httprequestagent& fetcher, FetchListener& listener) {
        return FetchEntry(settings, entries[index], fetcher, listener);
      });
}

void MainWindow::HandleEntry(const UpdateEntry& entry) {
  ViewListener listener(view_, ShownName(entry));
  std::optional<FetchOutcome> outcome;
  if (prefetcher_) outcome = prefetcher_->Take(static_cast<std::size_t>(current), listener);
  if (!outcome) outcome = FetchEntry(Fetching(), entry, Agent(), listener);
  if (outcome->patched || !outcome->patch_fallback.empty()) view_.ShowPatch(ShownName(entry), outcome->patch_fallback);
  switch (outcome->kind) {
    case FetchOutcome::Kind::kCurrent: staging_.RecordCurrent(entry); return;
    case FetchOutcome::Kind::kStaged: staging_.RecordStaged(entry); return;
    case FetchOutcome::Kind::kStopped: EndStopped(); return;
    case FetchOutcome::Kind::kBadChecksum:
      EndWithQuestion(kCacheNotUpdated, u"", ChecksumFailureDetail(entry, *outcome));
      return;
    case FetchOutcome::Kind::kBadDigest: EndWithQuestion(kCacheNotUpdated, u"", outcome->digest_mismatch); return;
  }
}

void MainWindow::Install() {
  // Every place is checked before anything moves; a signed manifest vouches
  // for its own files only.
  const std::vector<StagedFile> files = staging_.FilesToInstall(entries, trusted_keys_.has_value());
  if (const auto failure = InstallStagedFiles(places_, files, make_in_use_retry_())) {
    EndWithQuestion(kUpdateProblem, *failure);
    return;
  }
  staging_.Clear();
  view_.ShowMessage(std::u16string(kCompletedMessage));
  if (!msg.empty()) view_.ShowMessage(msg);
  RemoveFile(program_folder_ + u"\\update.txt");
  EndProgram(kExitCompleted);
}

void MainWindow::EndWithQuestion(std::u16string_view lead, const std::u16string& description,
                                 const std::u16string& detail) {
  // Whatever the answer, the run ends: the user is not kept waiting for
  // downloads that nothing will install now.
  CancelFetchingAhead();
  const std::u16string reason = detail.empty() ? description : detail;
  const std::u16string question = std::u16string(lead) + std::u16string(kQuestionTail) + description;
  WriteDiagnosticLine(u"update: " + std::u16string(lead) + (reason.empty() ? u"" : u": " + reason));
  const bool run_again = view_.AskAfterFailure(question, reason);
  if (!run_again && !patchurl.empty()) OpenWithShell(patchurl);
  EndProgram(kExitFailed);
}

bool MainWindow::ProgramFolderFree() {
  if (!exit_wait_) return true;
  switch (exit_wait_->Check()) {
    case ExitWait::State::kEnded: return true;
    case ExitWait::State::kWaiting:
      if (!wait_shown_) view_.SetLabel(MainLabel::lbprogress, exit_wait_->WaitingText());
      wait_shown_ = true;
      return false;
    case ExitWait::State::kTimedOut: EndWithQuestion(kUpdateProblem, exit_wait_->TimedOutText()); return false;
  }
  return false;
}

void MainWindow::IdleWhileWaiting() {
  if (!Ended() && wait_shown_ && exit_wait_) exit_wait_->Pause();
}

void MainWindow::DeleteFileQuietly(std::u16string_view path) { RemoveFileQuietly(path); }

void MainWindow::OpenWithShell(const std::u16string& target) {
  if (Ended() || !IsWebAddress(target)) return;
  view_.OpenWithShell(target);
}

void MainWindow::Command1_Click() {
  if (Ended()) return;
  std::u16string text;
  try {
    text = DecimalText(dinstr(1, u"aada", u"a"));
  } catch (const std::exception& e) {
    text = DescriptionOf(e);
  }
  view_.ShowMessage(text);
}

void MainWindow::Command2_Click() {
  if (Ended()) return;
  std::u16string text;
  try {
    text = FileCRC32(program_folder_ + u"\\aa.txt", 1024);
  } catch (const std::exception& e) {
    text = DescriptionOf(e);
  }
  view_.ShowMessage(text);
}

void MainWindow::EndStopped() {
  WriteDiagnosticLine(u"update: " + std::u16string(kStoppedText));
  EndProgram(kExitFailed);
}

void MainWindow::CancelFetchingAhead() {
  fetching_cancelled_ = true;
  if (prefetcher_) prefetcher_->Finish();
}

void MainWindow::EndProgram(int exit_status) {
  if (Ended()) return;
  // Downloads under way end first: when the program says it ends, nothing
  // more is written. A completed run has none; any other ends them at once.
  if (exit_status == kExitCompleted) {
    if (prefetcher_) prefetcher_->Finish();
  } else {
    CancelFetchingAhead();
  }
  exit_status_ = exit_status;
  view_.EndProgram(exit_status);
}

}  // namespace update
