#include "updater/main_window.h"

#include <algorithm>
#include <map>
#include <memory>

#include "common/checksum.h"
#include "common/file_routines.h"
#include "common/search.h"
#include "common/strings.h"
#include "manifest/entry_places.h"
#include "manifest/manifest.h"
#include "manifest/staging_layout.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/utf.h"
#include "signing/file_sha256.h"
#include "updater/download_validator.h"
#include "updater/install_journal.h"
#include "updater/install_transaction.h"
#include "updater/manifest_trust.h"
#include "updater/run_request.h"
#include "updater/run_texts.h"
#include "updater/staging_repair.h"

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

constexpr std::int32_t kBlockKb = 1024;

// Downloads arrive in kPartialFolderName, mirroring the entries' places, and
// become staged files only when complete; install never collects that folder.

// Every file below the staging folder, as "\folder\name" relative to it:
// subfolders' files first, each folder by name. Links are not followed; the
// downloads folder, the validators of downloads, the install's journal and
// its backups are left out.
void CollectStagedFiles(const std::u16string& staging, const std::u16string& relative,
                        std::vector<std::u16string>& files) {
  const std::vector<FolderItem> items = ListFolder(staging + relative, Links::kDoNotFollow);
  for (const FolderItem& item : items) {
    if (!item.is_folder ||
        (relative.empty() && (item.name == kPartialFolderName || item.name == kValidatorFolderName ||
                              item.name == kBackupFolderName))) {
      continue;
    }
    CollectStagedFiles(staging, relative + u"\\" + item.name, files);
  }
  for (const FolderItem& item : items) {
    if (!item.is_folder && !(relative.empty() && item.name == kJournalName)) files.push_back(relative + u"\\" + item.name);
  }
}

// An entry's place below the staging or program folder, "\a\b".
std::u16string PlaceOf(const UpdateEntry& entry) { return SingleBackslashes(entry.path + u"\\" + entry.name); }

// The staged files to install, each with its checksum. A staged copy of a
// listed file whose checksum is not the listed one is stale (the installed
// copy was found current, so the run never looked at it): it stays out.
// With `signed_list`, so does a file the list does not hold, and a listed
// one needs the listed SHA-256 as well. The files this run staged were
// verified as they arrived (`verified`, by place): not read again.
std::vector<StagedFile> FilesToInstall(const std::u16string& staging, const std::vector<std::u16string>& staged,
                                       const std::vector<UpdateEntry>& entries, bool signed_list,
                                       const std::map<std::u16string, std::u16string>& verified) {
  std::map<std::u16string, const UpdateEntry*> listed;
  for (const UpdateEntry& entry : entries) listed[PlaceOf(entry)] = &entry;
  std::vector<StagedFile> files;
  for (const std::u16string& relative : staged) {
    if (const auto known = verified.find(relative); known != verified.end()) {
      files.push_back({relative, known->second});
      continue;
    }
    const std::u16string crc = FileCRC32(staging + relative, kBlockKb);
    const auto found = listed.find(relative);
    if (found == listed.end()) {
      if (!signed_list) files.push_back({relative, crc});
    } else if (found->second->crc32 == crc &&
               (!signed_list || FileSHA256(staging + relative) == found->second->sha256)) {
      files.push_back({relative, crc});
    }
  }
  return files;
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
  // The skin kit of the original platform does not exist here: the toolkit's
  // own look is used, so attaching a skin is a no-op.
  try {
    regex_.emplace();
    regex_->IgnoreCase = true;
    regex_->Global = true;
    // The file-system object is the platform's file_system calls; nothing to create.
    manifestUrl = TrimSpaces(ReadTextFile(program_folder_ + u"\\update.txt", false));
  } catch (const std::exception&) {
    // Any failure at start-up is "no update", like an empty address.
    manifestUrl.clear();
  }
  // An install cut short is made whole by Timer1 even without an address.
  if (!manifestUrl.empty() || InterruptedInstallLeft()) {
    view_.SetCaption(std::u16string(kLoadingCaption));
    view_.ShowCentred();
    view_.SetTimer(MainTimer::Timer1, true);
    return;
  }
  view_.ShowMessage(std::u16string(kNoUpdateMessage));
  EndProgram(kExitNothingToUpdate);
}

bool MainWindow::InterruptedInstallLeft() const {
  const std::u16string staging = StagingFolder();
  return !IsLink(staging) && PathExists(staging + u"\\" + std::u16string(kJournalName));
}

bool MainWindow::RecoverInterruptedInstall() {
  // A staging folder that is a link is refused by the manifest stage; no
  // journal is read through it.
  if (!InterruptedInstallLeft()) return true;
  try {
    InstallTransaction install(program_folder_, StagingFolder());
    const std::u16string backups = u"\\" + std::u16string(kBackupFolderName);
    const auto outcome = install.Recover([&](const std::u16string& relative) {
      places_.CheckInstallPlace(program_folder_ + relative);
      places_.CheckStagedPlace(relative);
      places_.CheckStagedPlace(backups + relative);
    });
    if (outcome == InstallTransaction::Recovery::kFinished) {
      WriteDiagnosticLine(u"update: 上次中断的安装已完成");
    } else if (outcome == InstallTransaction::Recovery::kRestored) {
      WriteDiagnosticLine(u"update: 上次中断的安装已撤销,原有文件已还原");
    }
    return true;
  } catch (const std::exception& e) {
    EndWithQuestion(kUpdateProblem, u"上次中断的安装无法恢复: " + DescriptionOf(e) + RecoveryGuidance());
    return false;
  }
}

// Where an install that cannot be made whole left the user's files, and
// how to end the state by hand: else every later start ends here again.
std::u16string MainWindow::RecoveryGuidance() const {
  const std::u16string staging = StagingFolder();
  const auto shown = [](const std::u16string& path) { return FromUtf8(NativePath(path)); };
  return u"。原有文件中已被替换的,其备份在 " + shown(staging + u"\\" + std::u16string(kBackupFolderName)) +
         u"(或在原文件旁,名为“原名.bak~…”);新文件在 " + shown(staging) + u"。请核对程序文件夹中的文件,必要时从备份取回,然后删除 " +
         shown(staging + u"\\" + std::u16string(kJournalName)) + u" 再运行";
}

void MainWindow::Timer1_Timer() {
  if (Ended() || busy_) return;
  TickGuard guard(busy_);
  view_.SetTimer(MainTimer::Timer1, false);
  if (StopRequested()) {
    EndStopped();
    return;
  }
  // Before anything else: the program folder holds one whole version.
  if (!RecoverInterruptedInstall()) return;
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

namespace {

// The answer the server gave when it was an HTTP error; empty otherwise.
std::u16string HttpErrorStatus(std::int32_t status) {
  if (status <= 0 || (status >= 200 && status <= 299)) return {};
  return u"服务器返回了 HTTP 状态 " + DecimalText(status);
}

}  // namespace

// Why the manifest response cannot be taken as a manifest; empty when it can.
std::u16string MainWindow::ManifestFailure(const std::u16string& page) const {
  // Decided by the last attempt: a first one cut short and answered when
  // repeated is no failure, though its text stays in Description().
  const std::int32_t status = agent->status();
  if (const std::u16string error = HttpErrorStatus(status); !error.empty()) return error;
  if (agent->LastFailure()) return agent->Description();
  if (status <= 0) return u"请求失败";
  if (page.empty()) return u"服务器返回空数据";
  // Every page the maker writes has a list, an empty one included; an error
  // or login page has none and must not pass for "nothing to fetch".
  if (!HoldsListElement(page)) return std::u16string(kNotAManifest);
  return {};
}

void MainWindow::RunManifestStage() {
  try {
    trusted_key_ = ReadTrustedKey(program_folder_);
    std::u16string page = RequestWithRunHeaders(Agent(), manifestUrl, u"GBK", nullptr, nullptr, kManifestDeadlineMs);
    TrimSpacesInPlace(page);
    // From here on the text is read, and only a signed page's check reads
    // the bytes: a page near the cap is not held twice over.
    std::vector<std::uint8_t> served;
    if (trusted_key_) {
      served = agent->TakeDecodedResponseBody();
    } else {
      agent->ForgetResponseBody();
    }
    if (StopRequested()) {
      EndStopped();
      return;
    }
    if (const std::u16string failure = ManifestFailure(page); !failure.empty()) {
      EndWithUpdateError(failure);
      return;
    }
    Manifest manifest = ReadManifest(page);
    std::u16string().swap(page);
    if (trusted_key_) {
      const std::u16string refusal = ManifestRefusal(served, *trusted_key_, manifest.sequence, program_folder_);
      if (!refusal.empty()) {
        EndWithUpdateError(refusal);
        return;
      }
      KeepAcceptedSequence(program_folder_, manifest.sequence);
      std::vector<std::uint8_t>().swap(served);
    }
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
    std::u16string staging = StagingFolder();
    places_.CheckStagingFolder();
    if (PathExists(staging)) {
      ClearFoldersWhereFilesBelong(staging, entries);
    } else {
      MakeFolders(staging);
    }
    StartFetchingAhead();
    view_.SetTimer(MainTimer::Timer2, true);
  } catch (const std::exception& e) {
    EndWithUpdateError(DescriptionOf(e));
  }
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
  settings.trusted_key = trusted_key_ ? &*trusted_key_ : nullptr;
  settings.make_folders = [this](std::u16string& path) { MakeFoldersOnce(path); };
  settings.stop_requested = [this] { return FetchingCancelled(); };
  return settings;
}

void MainWindow::StartFetchingAhead() {
  if (connections_ <= 1 || entries.size() <= 1) return;
  prefetcher_ = std::make_unique<Prefetcher>(
      EntriesFetchedAhead(entries), connections_, [this] { return NewAgent(); },
      [this, settings = Fetching()](std::size_t index, httprequestagent& fetcher, FetchListener& listener) {
        return FetchEntry(settings, entries[index], fetcher, listener);
      });
}

void MainWindow::HandleEntry(const UpdateEntry& entry) {
  ViewListener listener(view_, ShownName(entry));
  std::optional<FetchOutcome> outcome;
  if (prefetcher_) outcome = prefetcher_->Take(static_cast<std::size_t>(current), listener);
  if (!outcome) outcome = FetchEntry(Fetching(), entry, Agent(), listener);
  switch (outcome->kind) {
    case FetchOutcome::Kind::kCurrent:
      // What an earlier entry staged at this place is not this entry's file.
      verified_staged_.erase(PlaceOf(entry));
      return;
    case FetchOutcome::Kind::kStaged: verified_staged_[PlaceOf(entry)] = entry.crc32; return;
    case FetchOutcome::Kind::kStopped: EndStopped(); return;
    case FetchOutcome::Kind::kBadChecksum:
      EndWithQuestion(kCacheNotUpdated, u"", ChecksumFailureDetail(entry, *outcome));
      return;
    case FetchOutcome::Kind::kBadDigest: EndWithQuestion(kCacheNotUpdated, u"", outcome->digest_mismatch); return;
  }
}

// Which file, what was expected and what came, and why the request failed
// when it did: what a maintainer needs to find the fault.
std::u16string MainWindow::ChecksumFailureDetail(const UpdateEntry& entry, const FetchOutcome& outcome) const {
  const std::u16string& actual = outcome.actual_crc32;
  std::u16string detail = ShownName(entry) + u": 应为 CRC-32 " + entry.crc32 + u",实际为 " +
                          (actual.empty() ? u"(无文件)" : actual);
  if (const std::u16string error = HttpErrorStatus(outcome.status); !error.empty()) {
    detail += u";" + error;
  } else if (outcome.failure) {
    detail += u";请求失败: " + outcome.request_failure;
  }
  return detail;
}

void MainWindow::Install() {
  // Every place looked at afresh before anything moves.
  places_.FreshChecks();
  places_.CheckStagingFolder();
  const std::u16string staging = StagingFolder();
  std::vector<std::u16string> staged;
  CollectStagedFiles(staging, u"", staged);
  // Every place is checked before anything moves.
  for (const std::u16string& relative : staged) places_.CheckInstallPlace(program_folder_ + relative);
  // One transaction: a failure puts every old file back and every new one
  // back into the staging folder; a kill is made whole at the next start.
  // A signed manifest vouches for its own files only.
  const std::vector<StagedFile> files =
      FilesToInstall(staging, staged, entries, trusted_key_.has_value(), verified_staged_);
  if (!files.empty()) {
    InstallTransaction install(program_folder_, staging);
    try {
      install.Begin(files);
      install.Apply();
    } catch (const std::exception& e) {
      std::u16string description = DescriptionOf(e);
      try {
        install.RollBack();
      } catch (const std::exception& undo) {
        description += u";还原未完成,下次运行时继续还原: " + DescriptionOf(undo);
      }
      EndWithQuestion(kUpdateProblem, description);
      return;
    }
    install.Commit();
  }
  ClearStagingFolder();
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

void MainWindow::MakeFolders(std::u16string& path) {
  path = ReplaceAll(path, u"\\\\", u"\\");
  if (path.empty() || path.back() != u'\\') path += u'\\';
  // The common case: every folder is there already.
  if (PathExists(path)) return;
  const std::size_t first = path.find(u'\\');
  std::u16string folder = path.substr(0, first + 1);
  RegExp parts = regex_.value_or(RegExp{});
  parts.Pattern = u"\\\\([^\\\\]{1,})";
  parts.Global = true;
  for (const RegExpMatch& part : parts.Execute(path)) {
    folder += part.SubMatches[0] + u"\\";
    if (PathExists(folder)) continue;
    try {
      CreateFolder(folder);
    } catch (const std::exception&) {
      // Another fetch may have made it meanwhile.
      if (!PathExists(folder)) throw;
    }
  }
}

void MainWindow::MakeFoldersOnce(std::u16string& path) {
  {
    const std::lock_guard lock(made_folders_mutex_);
    if (const auto made = made_folders_.find(path); made != made_folders_.end()) {
      path = made->second;
      return;
    }
  }
  const std::u16string asked = path;
  MakeFolders(path);
  const std::lock_guard lock(made_folders_mutex_);
  made_folders_.emplace(asked, path);
}

void MainWindow::DeleteFileQuietly(std::u16string_view path) { RemoveFileQuietly(path); }

void MainWindow::ClearStagingFolder() {
  const std::u16string staging = StagingFolder();
  if (!PathExists(staging)) return;
  places_.CheckStagingFolder();
  // The files directly in the folder go first, then the folder with the rest
  // (the downloads folder included). A folder with no file directly in it is
  // no failure: else a run that only staged files in subfolders could never
  // finish. Links are removed, never followed.
  for (const FolderItem& item : ListFolder(staging, Links::kDoNotFollow)) {
    if (!item.is_folder) RemoveFile(staging + u"\\" + item.name);
  }
  DeleteFolder(staging);
}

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
