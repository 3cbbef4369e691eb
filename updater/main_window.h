#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_request_agent.h"
#include "manifest/manifest.h"
#include "manifest/update_entry.h"
#include "platform/crypto/crypto.h"
#include "updater/connections.h"
#include "updater/run_settings.h"
#include "updater/entry_fetch.h"
#include "updater/exit_wait.h"
#include "updater/install_step.h"
#include "updater/main_view.h"
#include "updater/manifest_trust.h"
#include "updater/prefetcher.h"
#include "updater/run_places.h"
#include "updater/staging_area.h"

namespace update {

// The logic of window `main`: the state of one update run and the handlers of
// the window's events. It talks to the screen only through a MainView.
//
// Lifetime: one object per process run. After EndProgram every handler does
// nothing.
class MainWindow {
 public:
  using AgentFactory = std::function<std::unique_ptr<httprequestagent>()>;

  // `program_folder` in the core's path form; a trailing backslash is dropped
  // unless the folder is a root. `make_agent` creates the run's request agent
  // at its first use (tests pass one whose waits are not slept).
  MainWindow(MainView& view, std::u16string_view program_folder, AgentFactory make_agent = nullptr);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Start-up: reads the manifest address from update.txt. Without one (and
  // without an install cut short to make whole) the program ends after
  // "无更新"; else the window is shown centred and Timer1 switched on.
  void Form_Load();

  // First makes whole an install a kill cut short (its journal in the
  // staging folder): finished when every new file was in place, else undone;
  // when that fails, the run ends with the failure question. Then the
  // manifest stage: fetches and reads the manifest, shows the update's
  // title and notes, makes the staging folder and switches Timer2 on. Any
  // failure ends the program after "更新异常:".
  void Timer1_Timer();
  // One entry per tick: leaves it when the installed or a staged copy has its
  // checksum, else downloads it into the staging folder and checks it. The
  // tick after the last entry installs (with `--wait-pid`, once that process
  // has ended: the ticks until then only look). Every failure ends the run
  // with the question to run again or download by hand.
  //
  // Both handlers do nothing while an earlier tick's work, its message boxes
  // included, is still going on, and nothing after the program ended.
  void Timer2_Timer();

  // Creates every missing folder along `path`, and replaces the caller's
  // text by its normalised form (see StagingArea::MakeFolders).
  void MakeFolders(std::u16string& path) { StagingArea::MakeFolders(path); }
  // Deletes one file; every failure is ignored (RemoveFileQuietly).
  // Kept for completeness: nothing on the run path calls it.
  static void DeleteFileQuietly(std::u16string_view path);
  // How many downloads may run at once: the entries ahead of the current
  // one are fetched meanwhile, and the ticks still show and ask everything
  // in the manifest's order. 1 fetches each entry in its own tick. Set
  // before Form_Load.
  void SetConnections(int connections) { connections_ = connections; }
  // The command line's settings of the run, its connections among them.
  // Set before Form_Load.
  void SetRunSettings(const RunSettings& settings) {
    settings_ = settings;
    connections_ = settings.connections;
  }
  // How the install waits for files another program holds: the system's
  // pauses and holders unless a test sets its own. Set before Form_Load.
  void SetInUseRetry(std::function<InUseRetry()> make) { make_in_use_retry_ = std::move(make); }
  // Removes the staging folder with everything in it, when it exists.
  // Raises Error when it cannot be removed.
  void ClearStagingFolder() { staging_.Clear(); }
  // Opens a web address (http or https only) with the shell; anything else is
  // refused without a sound.
  void OpenWithShell(const std::u16string& target);

  // May be called from any thread: asks the run to stop. A download under
  // way ends at once (nothing of it staged; what arrived is kept for the
  // next run only when the server gave a validator to continue it with)
  // and the run ends at its next tick without installing, update.txt kept
  // (exit status 1, no box: the user asked for it). An install already
  // moving files is finished first: stopping it would leave a mix.
  void RequestStop() { stop_requested_ = true; }
  [[nodiscard]] bool StopRequested() const { return stop_requested_; }
  // The downloads end at once: the user stopped the run, or it failed.
  [[nodiscard]] bool FetchingCancelled() const { return stop_requested_ || fetching_cancelled_; }

  // For faces that run the ticks back to back: while the run waits for the
  // process of `--wait-pid`, returns when it ends or after a short while
  // (never for long); else at once. The window's timers need none of it.
  void IdleWhileWaiting();

  // The invisible developer buttons.
  void Command1_Click();
  void Command2_Click();

  [[nodiscard]] const std::u16string& ProgramFolder() const { return program_folder_; }
  [[nodiscard]] std::u16string StagingFolder() const;
  [[nodiscard]] bool Ended() const { return exit_status_.has_value(); }
  // Meaningful once Ended().
  [[nodiscard]] int ExitStatus() const { return exit_status_.value_or(kExitFailed); }

  // The address update.txt gave, once loaded.
  [[nodiscard]] const std::u16string& ManifestAddress() const { return manifestUrl; }

 private:
  // What the ticks do.
  void RunManifestStage();
  // Takes the page's fields and shows its title, notes and progress.
  void TakeManifest(Manifest manifest);
  // The run may create, rename and remove files in `folder`; else it ends
  // in the failure question ("需要管理员权限…") and false.
  bool FolderMayChange(const std::u16string& folder);
  void HandleEntry(const UpdateEntry& entry);
  void Install();
  // Finishes or undoes an install cut short; false when the run ended with
  // the failure question because it could not.
  bool MakeInterruptedInstallWhole();
  // Whether files in the program folder may change now: false while the
  // process of `--wait-pid` runs (lbprogress says so), and once its time
  // is up (the run has ended with the failure question).
  bool ProgramFolderFree();

  // The run's agent, made at its first use; NewAgent makes one more.
  httprequestagent& Agent();
  std::unique_ptr<httprequestagent> NewAgent();
  [[nodiscard]] FetchSettings Fetching();
  // With more than one connection, the entries after the manifest stage
  // begin to arrive before their ticks.
  void StartFetchingAhead();

  // The ends of the run.
  // After "更新异常:" and the reason.
  void EndWithUpdateError(const std::u16string& description);
  // With the failure question; `description` follows a raised error's
  // lead-in; `detail` is the reason the faces show apart from the question
  // (the description when empty).
  void EndWithQuestion(std::u16string_view lead, const std::u16string& description,
                       const std::u16string& detail = u"");
  // The run the user stopped.
  void EndStopped();
  void EndProgram(int exit_status);
  // The downloads running ahead end at once (a whole file stays staged, a
  // part that can be continued stays for the next run).
  void CancelFetchingAhead();

  // The state of the run, named as the window names it.
  std::u16string manifestUrl;
  std::u16string title;
  std::u16string infor;
  std::u16string msg;
  std::u16string patchurl;
  std::u16string filecount;
  std::vector<UpdateEntry> entries;
  std::int32_t current = 0;
  // Created at the first request, kept for the whole run.
  std::unique_ptr<httprequestagent> agent;

  MainView& view_;
  std::u16string program_folder_;
  RunPlaces places_;
  StagingArea staging_{places_};
  // The key of the folder's update.pub: then only signed manifests and
  // files with their listed SHA-256 are taken.
  std::optional<TrustedKeys> trusted_keys_;
  AgentFactory make_agent_;
  bool busy_ = false;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> fetching_cancelled_{false};
  std::optional<int> exit_status_;
  int connections_ = kDefaultConnections;
  RunSettings settings_;
  // Made at Form_Load when the command line names a process to wait for.
  std::unique_ptr<ExitWait> exit_wait_;
  bool wait_shown_ = false;
  std::function<InUseRetry()> make_in_use_retry_ = ReportedInUseRetry;
  // Last: its threads use the members above until it is gone.
  std::unique_ptr<Prefetcher> prefetcher_;
};

}  // namespace update
