#include "updater/main_window.h"

#include "common/checksum.h"
#include "common/file_routines.h"
#include "common/misc.h"
#include "common/search.h"
#include "common/strings.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "updater/entry_places.h"
#include "updater/manifest.h"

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
    if (!manifestUrl.empty()) {
      view_.SetCaption(std::u16string(kLoadingCaption));
      view_.ShowCentred();
      view_.SetTimer(MainTimer::Timer1, true);
      return;
    }
  } catch (const std::exception&) {
    // Any failure at start-up is "no update", like an empty address.
  }
  view_.ShowMessage(std::u16string(kNoUpdateMessage));
  EndProgram(kExitNothingToUpdate);
}

void MainWindow::Timer1_Timer() {
  if (Ended() || busy_) return;
  TickGuard guard(busy_);
  view_.SetTimer(MainTimer::Timer1, false);
  RunManifestStage();
}

std::u16string MainWindow::Request(const std::u16string& url, const std::u16string& charset,
                                   HttpRequest::ProgressCallback progress, const std::u16string& body_file) {
  if (!agent) agent = make_agent_();
  agent->setProgressCallback(std::move(progress));
  agent->doOpen(url, false);
  if (!body_file.empty()) agent->setResponseFile(body_file);
  agent->setOption(kOptionEnableRedirects, true);
  agent->setRequestHeader(u"Accept", u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  agent->setRequestHeader(u"Accept-Language", u"zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3");
  agent->setRequestHeader(u"Connection", u"Keep-Alive");
  return agent->doGet(charset);
}

void MainWindow::RunManifestStage() {
  try {
    const std::u16string page = TrimSpaces(Request(manifestUrl, u"GBK"));
    if (page.empty()) {
      view_.ShowMessage(std::u16string(kUpdateErrorMessage));
      EndProgram(kExitFailed);
      return;
    }
    Manifest manifest = ReadManifest(page);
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
    current = 0;
    std::u16string staging = StagingFolder();
    if (!PathExists(staging)) MakeFolders(staging);
    view_.SetTimer(MainTimer::Timer2, true);
  } catch (const std::exception& e) {
    view_.ShowMessage(std::u16string(kUpdateErrorMessage) + DescriptionOf(e));
    EndProgram(kExitFailed);
  }
}

void MainWindow::Timer2_Timer() {
  if (Ended() || busy_) return;
  TickGuard guard(busy_);
  try {
    if (current >= static_cast<std::int32_t>(entries.size())) {
      Install();
      return;
    }
    const UpdateEntry entry = entries[static_cast<std::size_t>(current)];
    view_.SetLabel(MainLabel::lbprogress,
                   u"进度:" + DecimalText(current + 1) + u"/" + filecount);
    HandleEntry(entry);
    if (!Ended()) ++current;
  } catch (const std::exception& e) {
    EndWithQuestion(kUpdateProblem, DescriptionOf(e));
  }
}

void MainWindow::HandleEntry(const UpdateEntry& entry) {
  CheckEntryPlaces(entry);
  if (FileCRC32(program_folder_ + entry.path + u"\\" + entry.name, kBlockKb) == entry.crc32) return;
  std::u16string staged_folder = StagingFolder() + entry.path + u"\\";
  if (FileCRC32(staged_folder + entry.name, kBlockKb) == entry.crc32) return;

  const std::u16string shown = ShownName(entry);
  view_.ShowDownload(shown, 0, std::nullopt);
  // The body goes to the download file while it arrives, so the folder is
  // made first; memory does not grow with the file.
  MakeFolders(staged_folder);
  (void)Request(
      DownloadAddress(entry.url), u"",
      [this, shown](std::uint64_t received, std::uint64_t total) {
        view_.ShowDownload(shown, received, total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
      },
      staged_folder + entry.downname);
  view_.EndDownload();
  RenameFile(staged_folder + entry.downname, staged_folder + entry.name);
  if (FileCRC32(staged_folder + entry.name, kBlockKb) != entry.crc32) {
    EndWithQuestion(kCacheNotUpdated, u"");
  }
}

void MainWindow::Install() {
  const std::u16string staging = StagingFolder();
  ListFolderFiles(staging);
  // A staged file's folder below the staging folder is its folder below the
  // program folder.
  auto installed_folder = [&](const FileListEntry& staged) {
    return program_folder_ + staged.folder.substr(staging.size());
  };
  for (const FileListEntry& staged : fileList) {
    const std::u16string installed = installed_folder(staged) + u"\\" + staged.name;
    if (FileCRC32(installed, kBlockKb) != staged.crc32) DeleteFileQuietly(installed);
  }
  // Each staged file is moved into place: a rename where the program folder
  // and the staging folder share a file system, a copy where they do not.
  // A failure leaves the files not yet moved in the staging folder.
  for (const FileListEntry& staged : fileList) {
    const std::u16string folder = installed_folder(staged);
    if (!FolderExists(folder)) {
      std::u16string missing = folder;
      MakeFolders(missing);
    }
    MoveFile(staged.folder + u"\\" + staged.name, folder + u"\\" + staged.name);
  }
  ClearStagingFolder();
  view_.ShowMessage(std::u16string(kCompletedMessage));
  if (!msg.empty()) view_.ShowMessage(msg);
  DeleteFile(program_folder_ + u"\\update.txt");
  EndProgram(kExitCompleted);
}

void MainWindow::EndWithQuestion(std::u16string_view lead, const std::u16string& description) {
  const bool run_again = view_.AskYesNo(std::u16string(lead) + std::u16string(kQuestionTail) + description);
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
    DeleteFile(path);
  } catch (const std::exception&) {
  }
}

void MainWindow::ClearStagingFolder() {
  const std::u16string staging = StagingFolder();
  if (!PathExists(staging)) return;
  // The files directly in the folder go first, then the folder with the rest.
  // A folder with no file directly in it is no failure: else a run that only
  // staged files in subfolders could never finish.
  for (const FolderItem& item : ListFolder(staging)) {
    if (!item.is_folder) DeleteFile(staging + u"\\" + item.name);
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

void MainWindow::EndProgram(int exit_status) {
  if (Ended()) return;
  exit_status_ = exit_status;
  view_.EndProgram(exit_status);
}

}  // namespace update
