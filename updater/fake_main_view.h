/*
 * Turns calls on the screen into strings in one list, so a test can compare what was shown and in
 * which order.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "updater/main_view.h"

namespace update::fakes {

// Records what the logic told the screen, in order.
class FakeView : public MainView {
 public:
  void SetCaption(const std::u16string& caption) override { Log(u"caption:" + caption); }
  // The label's identity is dropped; only its text can be checked.
  void SetLabel(MainLabel, const std::u16string& text) override { Log(u"label:" + text); }
  void SetTimer(MainTimer timer, bool enabled) override {
    Log(std::u16string(timer == MainTimer::Timer1 ? u"Timer1" : u"Timer2") + (enabled ? u":on" : u":off"));
  }
  void ShowCentred() override { Log(u"shown"); }
  void ShowMessage(const std::u16string& text) override { Log(u"message:" + text); }
  bool AskYesNo(const std::u16string& text) override {
    // Logged before answering, so the question precedes whatever the answer sets off.
    Log(u"question:" + text);
    return answer_yes;
  }
  void OpenWithShell(const std::u16string& target) override { Log(u"open:" + target); }
  // One character is made from the status, so only 0 to 9 read as digits.
  void EndProgram(int exit_status) override { Log(u"end:" + std::u16string(1, u'0' + exit_status)); }

  std::vector<std::u16string> events;
  bool answer_yes = true;

 private:
  void Log(std::u16string event) { events.push_back(std::move(event)); }
};

}  // namespace update::fakes
