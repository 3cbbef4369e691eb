#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/regexp.h"
#include "updater/main_view.h"
#include "updater/update_entry.h"

namespace update {

// The logic of window `main`: the state of one update run and the handlers of
// the window's events. It talks to the screen only through a MainView.
//
// Lifetime: one object per process run. After EndProgram every handler does
// nothing.
class MainWindow {
 public:
  // `program_folder` in the core's path form; a trailing backslash is dropped
  // unless the folder is a root.
  MainWindow(MainView& view, std::u16string_view program_folder);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Start-up: reads the manifest address from update.txt. Without one the
  // program ends after "无更新"; with one the window is shown centred and
  // Timer1 switched on.
  void Form_Load();

  // Creates every missing folder along `path`, and replaces the caller's text
  // by its normalised form (doubled backslashes made single, a trailing
  // backslash). Raises Error when a folder cannot be created.
  void MakeFolders(std::u16string& path);
  // Deletes one file; every failure is ignored.
  static void DeleteFileQuietly(std::u16string_view path);
  // Removes the staging folder with everything in it, when it exists.
  // Raises Error when it cannot be removed.
  void ClearStagingFolder();
  // Opens a web address (http or https only) with the shell; anything else is
  // refused without a sound.
  void OpenWithShell(const std::u16string& target);

  // The invisible developer buttons.
  void Command1_Click();
  void Command2_Click();

  [[nodiscard]] const std::u16string& ProgramFolder() const { return program_folder_; }
  [[nodiscard]] std::u16string StagingFolder() const;
  [[nodiscard]] bool Ended() const { return exit_status_.has_value(); }
  // Meaningful once Ended().
  [[nodiscard]] int ExitStatus() const { return exit_status_.value_or(kExitFailed); }

  // The state of the run, named as the window names it.
  std::u16string manifestUrl;
  std::u16string title;
  std::u16string infor;
  std::u16string msg;
  std::u16string patchurl;
  std::u16string filecount;
  std::vector<UpdateEntry> entries;
  std::int32_t current = 0;

 private:
  void EndProgram(int exit_status);

  MainView& view_;
  std::u16string program_folder_;
  // Case-insensitive and global, created at load; the manifest stage and
  // MakeFolders use it.
  std::optional<RegExp> regex_;
  std::optional<int> exit_status_;
};

// Texts of window `main`.
inline constexpr std::u16string_view kLoadingCaption = u"获取数据中..........";
inline constexpr std::u16string_view kNoUpdateMessage = u"无更新";
inline constexpr std::u16string_view kStagingFolderName = u"updatesoftranddict";

}  // namespace update
