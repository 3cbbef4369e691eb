#include "updater/main_window.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>

#include "common/checksum.h"
#include "common/file_routines.h"
#include "common/misc.h"
#include "common/search.h"
#include "common/strings.h"
#include "http/response_head.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/utf.h"
#include "signing/file_sha256.h"
#include "updater/download_validator.h"
#include "updater/entry_places.h"
#include "updater/install_journal.h"
#include "updater/install_transaction.h"
#include "updater/manifest.h"
#include "updater/manifest_trust.h"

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

// A path as the user's system writes it, for descriptions.
std::u16string Shown(std::u16string_view path) { return FromUtf8(NativePath(path)); }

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

// "\a\\b" and "\a\b" are one place.
std::u16string SingleBackslashes(std::u16string path) {
  path.erase(std::unique(path.begin(), path.end(), [](char16_t a, char16_t b) { return a == u'\\' && b == u'\\'; }),
             path.end());
  return path;
}

// The staged files to install, each with its checksum. A staged copy of a
// listed file whose checksum is not the listed one is stale (the installed
// copy was found current, so the run never looked at it): it stays out.
// With `signed_list`, so does a file the list does not hold, and a listed
// one needs the listed SHA-256 as well.
std::vector<StagedFile> FilesToInstall(const std::u16string& staging, const std::vector<std::u16string>& staged,
                                       const std::vector<UpdateEntry>& entries, bool signed_list) {
  std::map<std::u16string, const UpdateEntry*> listed;
  for (const UpdateEntry& entry : entries) listed[SingleBackslashes(entry.path + u"\\" + entry.name)] = &entry;
  std::vector<StagedFile> files;
  for (const std::u16string& relative : staged) {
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

// Each download gets an address of its own, so that no cache between us and
// the server answers with an old copy.
std::u16string DownloadAddress(const std::u16string& url) {
  const char16_t* separator = url.find(u'?') == std::u16string::npos ? u"?id=" : u"&id=";
  return url + separator + DecimalText(RandomInt(0, 9999));
}

// An entry's place below the program folder, as a download shows it.
std::u16string ShownName(const UpdateEntry& entry) {
  const std::size_t start = entry.path.find_first_not_of(u'\\');
  if (start == std::u16string::npos) return entry.name;
  return entry.path.substr(start) + u"\\" + entry.name;
}

}  // namespace

MainWindow::MainWindow(MainView& view, std::u16string_view program_folder, AgentFactory make_agent)
    : view_(view),
      program_folder_(WithoutTrailingBackslash(program_folder)),
      make_agent_(make_agent ? std::move(make_agent)
                             : [] { return std::make_unique<httprequestagent>(); }) {}

std::u16string MainWindow::StagingFolder() const {
  return program_folder_ + u"\\" + std::u16string(kStagingFolderName);
}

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
      CheckInstallPlace(program_folder_ + relative);
      CheckStagedPlace(relative);
      CheckStagedPlace(backups + relative);
    });
    if (outcome == InstallTransaction::Recovery::kFinished) {
      WriteDiagnosticLine(u"update: 上次中断的安装已完成");
    } else if (outcome == InstallTransaction::Recovery::kRestored) {
      WriteDiagnosticLine(u"update: 上次中断的安装已撤销,原有文件已还原");
    }
    return true;
  } catch (const std::exception& e) {
    EndWithQuestion(kUpdateProblem, u"上次中断的安装无法恢复: " + DescriptionOf(e));
    return false;
  }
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

std::u16string MainWindow::Request(const std::u16string& url, const std::u16string& charset,
                                   HttpRequest::ProgressCallback progress, const BodyFile* body_file,
                                   std::int32_t deadline_ms) {
  if (!agent) {
    agent = make_agent_();
    agent->setCancelCheck([this] { return StopRequested(); });
  }
  agent->setProgressCallback(std::move(progress));
  agent->setDeadline(deadline_ms);
  agent->doOpen(url, false);
  if (body_file) agent->setResponseFile(body_file->path, body_file->validator, body_file->on_head);
  agent->setOption(kOptionEnableRedirects, true);
  agent->setRequestHeader(u"Accept", u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  agent->setRequestHeader(u"Accept-Language", u"zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3");
  agent->setRequestHeader(u"Connection", u"Keep-Alive");
  return agent->doGet(charset);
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
  const std::int32_t status = agent->status();
  if (const std::u16string error = HttpErrorStatus(status); !error.empty()) return error;
  if (!agent->Description().empty()) return agent->Description();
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
    const std::u16string page = TrimSpaces(Request(manifestUrl, u"GBK", nullptr, nullptr, kManifestDeadlineMs));
    if (StopRequested()) {
      EndStopped();
      return;
    }
    if (const std::u16string failure = ManifestFailure(page); !failure.empty()) {
      EndWithUpdateError(failure);
      return;
    }
    Manifest manifest = ReadManifest(page);
    if (trusted_key_) {
      const std::u16string refusal =
          ManifestRefusal(agent->DecodedResponseBody(), *trusted_key_, manifest.sequence, program_folder_);
      if (!refusal.empty()) {
        EndWithUpdateError(refusal);
        return;
      }
      KeepAcceptedSequence(program_folder_, manifest.sequence);
    }
    title = manifest.title;
    infor = manifest.infor;
    msg = manifest.msg;
    patchurl = manifest.patchurl;
    filecount = manifest.filecount;
    entries = std::move(manifest.entries);
    view_.SetCaption(std::u16string(kAutoUpdateCaption));
    view_.SetLabel(MainLabel::lbtitle, title);
    view_.SetLabel(MainLabel::lbinfor, infor);
    view_.SetLabel(MainLabel::lbprogress, u"进度:1/" + filecount);
    view_.ShowFileProgress(1, static_cast<std::int32_t>(entries.size()));
    current = 0;
    std::u16string staging = StagingFolder();
    CheckStagingFolder();
    if (!PathExists(staging)) MakeFolders(staging);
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

void MainWindow::HandleEntry(const UpdateEntry& entry) {
  CheckEntryPlaces(entry);
  const std::u16string installed = program_folder_ + entry.path + u"\\" + entry.name;
  CheckInstallPlace(installed);
  if (IsCurrentCopy(installed, entry)) return;
  const std::u16string staging = StagingFolder();
  const std::u16string partial_relative = u"\\" + std::u16string(kPartialFolderName) + entry.path;
  const std::u16string validator_relative = u"\\" + std::u16string(kValidatorFolderName) + entry.path;
  for (const std::u16string& relative : {entry.path + u"\\" + entry.name, entry.path + u"\\" + entry.downname,
                                         partial_relative + u"\\" + entry.downname,
                                         validator_relative + u"\\" + entry.downname}) {
    CheckStagedPlace(relative);
  }
  std::u16string staged_folder = staging + entry.path + u"\\";
  if (IsCurrentCopy(staged_folder + entry.name, entry)) return;

  const std::u16string shown = ShownName(entry);
  view_.ShowDownload(shown, 0, std::nullopt);
  // The body goes to the download's temporary file while it arrives, so the
  // folders are made first; memory does not grow with the file.
  MakeFolders(staged_folder);
  std::u16string partial_folder = staging + partial_relative;
  MakeFolders(partial_folder);
  const std::u16string partial = partial_folder + entry.downname;
  std::u16string validator_folder = staging + validator_relative;
  MakeFolders(validator_folder);
  const std::u16string validator_file = validator_folder + entry.downname;
  Download(entry, shown, partial, validator_file);
  view_.EndDownload();
  if (StopRequested()) {
    DeleteFileQuietly(partial);
    DeleteFileQuietly(validator_file);
    EndStopped();
    return;
  }
  // Only a whole, verified body becomes the staged file: a failed or cut
  // request leaves nothing that a later install could take. What a cut or
  // stalled transfer brought stays, with its validator, for the next run
  // to continue; anything else that fails is removed.
  const std::u16string actual = FileCRC32(partial, kBlockKb);
  const std::int16_t status = agent->status();
  if (status <= 0 || actual != entry.crc32) {
    if (!((status == -1 || status == -2) && !ReadDownloadValidator(validator_file).empty())) {
      DeleteFileQuietly(partial);
      DeleteFileQuietly(validator_file);
    }
    EndWithQuestion(kCacheNotUpdated, u"", ChecksumFailureDetail(entry, shown, actual));
    return;
  }
  DeleteFileQuietly(validator_file);
  if (trusted_key_) {
    if (const std::u16string mismatch = DigestMismatch(entry, shown, FileSHA256(partial)); !mismatch.empty()) {
      DeleteFileQuietly(partial);
      EndWithQuestion(kCacheNotUpdated, u"", mismatch);
      return;
    }
  }
  MoveFileOver(partial, staged_folder + entry.downname);
  RenameFile(staged_folder + entry.downname, staged_folder + entry.name);
}

namespace {

// How many times a transfer cut mid-body is continued within one run (the
// agent's own repeated attempt after a cut comes on top).
constexpr int kContinuations = 3;

std::uint64_t SizeIfPresent(const std::u16string& path) {
  try {
    return PathExists(path) ? FileSize(path) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

void MainWindow::Download(const UpdateEntry& entry, const std::u16string& shown, const std::u16string& partial,
                          const std::u16string& validator_file) {
  std::uint64_t had = SizeIfPresent(partial);
  for (int continuation = 0;; ++continuation) {
    // Bytes the body continues from; the head says so before they count.
    auto offset = std::make_shared<std::atomic<std::uint64_t>>(0);
    BodyFile body{partial, ReadDownloadValidator(validator_file),
                  [offset, partial, validator_file](std::int32_t, std::u16string_view headers,
                                                    httprequestagent::FileUse use) {
                    if (use == httprequestagent::FileUse::kContinued) offset->store(SizeIfPresent(partial));
                    if (use == httprequestagent::FileUse::kBegun) {
                      KeepDownloadValidator(validator_file, RangeValidator(headers));
                    }
                  }};
    (void)Request(
        DownloadAddress(entry.url), u"",
        [this, shown, offset](std::uint64_t received, std::uint64_t total) {
          const std::uint64_t before = offset->load();
          view_.ShowDownload(shown, before + received,
                             total > 0 ? std::optional<std::uint64_t>(before + total) : std::nullopt);
        },
        &body);
    if (StopRequested()) return;
    const std::int16_t status = agent->status();
    // Asked for bytes beyond the end: the file may be whole already (a run
    // killed just before it checked it); if not, it is begun again.
    if (status == 416 && !body.validator.empty() && FileCRC32(partial, kBlockKb) != entry.crc32 &&
        continuation < kContinuations) {
      DeleteFileQuietly(partial);
      DeleteFileQuietly(validator_file);
      had = 0;
      continue;
    }
    const std::uint64_t has = SizeIfPresent(partial);
    const bool cut_after_progress = (status == -1 || status == -2) && has > had &&
                                    !ReadDownloadValidator(validator_file).empty();
    if (!cut_after_progress || continuation == kContinuations) return;
    had = has;
  }
}

bool MainWindow::IsCurrentCopy(const std::u16string& path, const UpdateEntry& entry) const {
  if (FileCRC32(path, kBlockKb) != entry.crc32) return false;
  return !trusted_key_ || DigestMismatch(entry, u"", FileSHA256(path)).empty();
}

// Which file, what was expected and what came, and why the request failed
// when it did: what a maintainer needs to find the fault.
std::u16string MainWindow::ChecksumFailureDetail(const UpdateEntry& entry, const std::u16string& shown,
                                                 const std::u16string& actual) const {
  std::u16string detail = shown + u": 应为 CRC-32 " + entry.crc32 + u",实际为 " +
                          (actual.empty() ? u"(无文件)" : actual);
  if (agent->status() <= 0) {
    detail += u";请求失败: " + agent->Description();
  } else if (const std::u16string error = HttpErrorStatus(agent->status()); !error.empty()) {
    detail += u";" + error;
  }
  return detail;
}

void MainWindow::Install() {
  CheckStagingFolder();
  const std::u16string staging = StagingFolder();
  std::vector<std::u16string> staged;
  CollectStagedFiles(staging, u"", staged);
  // Every place is checked before anything moves.
  for (const std::u16string& relative : staged) CheckInstallPlace(program_folder_ + relative);
  // One transaction: a failure puts every old file back and every new one
  // back into the staging folder; a kill is made whole at the next start.
  // A signed manifest vouches for its own files only.
  const std::vector<StagedFile> files = FilesToInstall(staging, staged, entries, trusted_key_.has_value());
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

void MainWindow::CheckStagingFolder() const {
  const std::u16string staging = StagingFolder();
  if (IsLink(staging)) throw Error(u"暂存文件夹是一个链接,不能使用: " + Shown(staging));
}

void MainWindow::CheckStagedPlace(std::u16string_view relative) const {
  // The install step lists the staging folder without following links, and
  // no write may leave it: a link on the way is refused.
  CheckStagingFolder();
  std::u16string place = StagingFolder();
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t end = relative.find(u'\\', start);
    if (end == std::u16string_view::npos) end = relative.size();
    if (end > start) {
      place += u"\\";
      place += relative.substr(start, end - start);
      if (IsLink(place)) throw Error(u"暂存文件夹中的链接不能使用,已拒绝: " + Shown(place));
    }
    start = end + 1;
  }
}

void MainWindow::CheckInstallPlace(const std::u16string& installed) const {
  // Links that stay inside the program folder are followed; a place whose
  // real folder lies outside it, or inside the staging folder, is refused.
  if (RealParentLiesIn(installed, program_folder_) && !RealParentLiesIn(installed, StagingFolder())) return;
  throw Error(u"该位置经由链接通向程序文件夹之外或暂存文件夹之内,已拒绝: " + Shown(installed));
}

void MainWindow::EndWithQuestion(std::u16string_view lead, const std::u16string& description,
                                 const std::u16string& detail) {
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
  const std::size_t first = path.find(u'\\');
  std::u16string folder = path.substr(0, first + 1);
  RegExp parts = regex_.value_or(RegExp{});
  parts.Pattern = u"\\\\([^\\\\]{1,})";
  parts.Global = true;
  for (const RegExpMatch& part : parts.Execute(path)) {
    folder += part.SubMatches[0] + u"\\";
    if (!PathExists(folder)) CreateFolder(folder);
  }
}

void MainWindow::DeleteFileQuietly(std::u16string_view path) {
  try {
    RemoveFile(path);
  } catch (const std::exception&) {
  }
}

void MainWindow::ClearStagingFolder() {
  const std::u16string staging = StagingFolder();
  if (!PathExists(staging)) return;
  CheckStagingFolder();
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

void MainWindow::EndProgram(int exit_status) {
  if (Ended()) return;
  exit_status_ = exit_status;
  view_.EndProgram(exit_status);
}

}  // namespace update
