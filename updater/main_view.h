#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

// The labels and timers of window `main`.
enum class MainLabel { lbtitle, lbinfor, lbprogress };
enum class MainTimer { Timer1, Timer2 };

// How a run of `update` ends (the process's exit status).
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNothingToUpdate = 3;

// What the logic of window `main` asks of the screen. Implemented by the
// window, the terminal and the JSON faces, and by tests. Every call comes from
// the one thread that drives the logic; message boxes and questions are modal:
// they return when the user has answered.
class MainView {
 public:
  virtual ~MainView() = default;

  virtual void SetCaption(const std::u16string& caption) = 0;
  virtual void SetLabel(MainLabel label, const std::u16string& text) = 0;
  virtual void SetTimer(MainTimer timer, bool enabled) = 0;
  // Centres the window on the screen and shows it.
  virtual void ShowCentred() = 0;
  // A message box with an OK button.
  virtual void ShowMessage(const std::u16string& text) = 0;
  // A question with Yes and No buttons; true for Yes.
  [[nodiscard]] virtual bool AskYesNo(const std::u16string& text) = 0;
  // A failure the run ends with, as a message or as the Yes/No question:
  // `text` exactly as the plain forms show it, `detail` the reason (which
  // file, which checksums, what the server said), shown apart from the
  // text where the face has room. By default the detail is not shown.
  virtual void ShowFailure(const std::u16string& text, const std::u16string& /*detail*/) { ShowMessage(text); }
  [[nodiscard]] virtual bool AskAfterFailure(const std::u16string& text, const std::u16string& /*detail*/) {
    return AskYesNo(text);
  }
  // Opens a web address the logic has already checked.
  virtual void OpenWithShell(const std::u16string& target) = 0;
  // The program ends now with this exit status; nothing is handled after it.
  virtual void EndProgram(int exit_status) = 0;

  // Optional, for faces that show downloads; by default nothing is shown.
  // A file is being fetched: `name` is its place below the program folder in
  // the core's path form ("data\img\logo.png"), `received` the bytes so far,
  // `total` what the server announced. Told once with 0 bytes when the
  // request starts, then a few times per second at most while bytes arrive.
  virtual void ShowDownload(const std::u16string& /*name*/, std::uint64_t /*received*/,
                            std::optional<std::uint64_t> /*total*/) {}
  // The download last told by ShowDownload has ended, whatever its outcome.
  virtual void EndDownload() {}
  // Where the run is, as numbers: entry `number` (from 1) of the `count`
  // entries the manifest lists; told with each change of lbprogress.
  virtual void ShowFileProgress(std::int32_t /*number*/, std::int32_t /*count*/) {}
  // The page offered a patch for the installed copy of file `name`: it was
  // used (`fallback` empty), or it could not be and the whole file was
  // fetched, `fallback` saying why. Told when the run takes the file up.
  virtual void ShowPatch(const std::u16string& /*name*/, const std::u16string& /*fallback*/) {}
};

}  // namespace update
