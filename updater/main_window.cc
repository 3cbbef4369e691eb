#include "updater/main_window.h"

#include "common/checksum.h"
#include "common/file_routines.h"
#include "common/search.h"
#include "common/strings.h"
#include "platform/error.h"
#include "platform/file_system.h"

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

}  // namespace

MainWindow::MainWindow(MainView& view, std::u16string_view program_folder)
    : view_(view), program_folder_(WithoutTrailingBackslash(program_folder)) {}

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
