// The windows of the built `update` on a virtual display with a window
// manager, driven as a user drives them: xdotool moves, clicks and types,
// ImageMagick takes screenshots (kept as artefacts), and what the windows
// show is read back from their own controls (UPDATE_CONTROL_TEXTS).
// Every step waits for a state (a control's text, a window mapped, a box
// under the pointer), never for a time; a download stays held until the
// test lets it end, so no step races it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "common/checksum.h"
#include "maker/maker_texts.h"
#include "manifest/manifest.h"
#include "platform/files/file_system.h"
#include "platform/text/text_stream.h"
#include "platform/text/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/held_download.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/xvfb_display.h"
#include "ui/window_layout.h"
#include "updater/run_texts.h"

namespace update {
namespace {

using testing::BackgroundProcess;
using testing::ReadFile;
using testing::RunProcess;
using testing::TempFolder;
using testing::WriteFile;

// One control as the window told it (see StartTellingControlTexts).
struct Control {
  std::string window, name, kind;
  bool shown = false;
  int x = 0, y = 0, width = 0, height = 0;
  int area_width = 0, area_height = 0;  // its parent's client area
  std::string text;
};

std::vector<Control> ParseControls(const std::string& told) {
  std::vector<Control> controls;
  std::istringstream lines(told);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < 5; ++i) {
      const std::size_t tab = line.find('\t', start);
      if (tab == std::string::npos) break;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (fields.size() != 5) continue;
    Control c;
    c.window = fields[0];
    c.name = fields[1];
    c.kind = fields[2];
    c.shown = fields[3] == "shown";
    std::sscanf(fields[4].c_str(), "%d,%d,%d,%d/%d,%d", &c.x, &c.y, &c.width, &c.height, &c.area_width,
                &c.area_height);
    c.text = line.substr(start);
    controls.push_back(c);
  }
  return controls;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The virtual display's resolution for each run of the window tests.
class GuiTest : public ::testing::TestWithParam<int> {
 protected:
  GuiTest() : display_(GetParam(), true) {}

  std::string Tool(const std::vector<std::string>& argv) {
    return RunProcess(argv, false, {{"DISPLAY", display_.Name()}}).out;
  }

  // Starts the built program on the display, telling its controls' texts.
  std::unique_ptr<BackgroundProcess> Start(const std::vector<std::string>& args,
                                           std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv{UPDATE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace_back("DISPLAY", display_.Name());
    env.emplace_back("UPDATE_CONTROL_TEXTS", texts_path_);
    return std::make_unique<BackgroundProcess>(argv, env);
  }

  std::vector<Control> Controls() { return ParseControls(ReadFile(texts_path_)); }

  // Polls `state` until it holds; false when the program ended first or
  // the state never came.
  static bool Eventually(const std::function<bool()>& state, BackgroundProcess& program) {
    for (const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
         std::chrono::steady_clock::now() < deadline;) {
      if (state()) return true;
      if (!program.Running()) return state();
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
  }

  // Waits until the windows show what `wanted` looks for.
  std::vector<Control> WaitForControls(const std::function<bool(const std::vector<Control>&)>& wanted,
                                       BackgroundProcess& program, const std::string& what) {
    std::vector<Control> controls;
    const bool seen = Eventually(
        [&] {
          if (!std::filesystem::exists(texts_path_)) return false;
          controls = Controls();
          return wanted(controls);
        },
        program);
    if (seen) return controls;
    ADD_FAILURE() << "never seen: " << what << "; the program said: " << program.Output()
                  << "\nthe windows showed:\n" << ReadFile(texts_path_);
    return {};
  }

  static const Control* Find(const std::vector<Control>& controls, const std::string& window,
                             const std::string& name) {
    for (const Control& c : controls) {
      if (c.window == window && c.name == name) return &c;
    }
    return nullptr;
  }

  static std::string TextOf(const std::vector<Control>& controls, const std::string& window,
                            const std::string& name) {
    const Control* c = Find(controls, window, name);
    return c ? c->text : "(no " + window + "/" + name + ")";
  }

  // The mapped X window of ours with this title; empty when there is none.
  // (The toolkit tells a window shown before the server has mapped it.)
  std::string WindowNamed(const std::string& title) {
    std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "update"}));
    for (std::string id; ids >> id;) {
      if (Tool({"/usr/bin/xdotool", "getwindowname", id}) == title + "\n") return id;
    }
    return {};
  }

  // Waits until a window of ours with this title is mapped.
  std::string WaitForWindow(const std::string& title, BackgroundProcess& program) {
    std::string id;
    if (!Eventually([&] { return !(id = WindowNamed(title)).empty(); }, program)) {
      ADD_FAILURE() << "no window \"" << title << "\" mapped; the program said: " << program.Output();
    }
    return id;
  }

  Geometry GeometryOf(const std::string& id) {
    std::istringstream shell(Tool({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}));
    Geometry g;
    for (std::string line; std::getline(shell, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::stoi(line.substr(eq + 1));
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    return g;
  }

  std::string WindowUnderPointer() { return testing::WindowUnderPointer([this](const auto& argv) { return Tool(argv); }); }
  std::string TopLevelOf(const std::string& id) {
    return testing::TopLevelOf([this](const auto& argv) { return Tool(argv); }, id);
  }

  // Clicks the middle of a control of the mapped window with this title
  // once the pointer is over that window, so the click reaches it (and not
  // a window still mapping, or one in front of it). The caller waits for
  // the click's effect.
  void ClickControl(const std::string& title, const Control& control, BackgroundProcess& program, int dx = -1) {
    const std::string id = WaitForWindow(title, program);
    ASSERT_FALSE(id.empty());
    ClickIn(id, dx < 0 ? control.x + control.width / 2 : control.x + dx, control.y + control.height / 2, program);
  }

  // Clicks at a place in a window's client area. (No --sync: it waits for
  // a pointer motion that never comes when the pointer is already there.)
  void ClickIn(const std::string& id, int x, int y, BackgroundProcess& program) {
    const bool over = Eventually(
        [&] {
          Tool({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y)});
          return WindowUnderPointer() == TopLevelOf(id);
        },
        program);
    ASSERT_TRUE(over) << "the pointer never came over window " << id << " (under it: " << WindowUnderPointer()
                      << ")";
    Tool({"/usr/bin/xdotool", "click", "1"});
  }

  std::string Screenshot(const std::string& id, const std::string& name) {
    std::filesystem::create_directories(GUI_ARTEFACTS);
    const std::string path =
        std::string(GUI_ARTEFACTS) + "/" + name + "_" + std::to_string(GetParam()) + "dpi.png";
    std::filesystem::remove(path);
    Tool({"/usr/bin/import", "-window", id, path});
    return path;
  }

  static constexpr auto kLongestWait = std::chrono::seconds(30);
  testing::XvfbDisplay display_;
  TempFolder work_;
  const std::string texts_path_ = work_.Native() + "/controls.txt";
};

// Every shown control lies whole inside its parent's client area; the
// developer buttons, hidden right of the window, are the design's.
void ExpectNothingCut(const std::vector<Control>& controls, const std::string& window) {
  for (const Control& c : controls) {
    if (c.window != window || c.name.empty() || !c.shown) continue;
    EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.width <= c.area_width && c.y + c.height <= c.area_height)
        << window << "/" << c.name << " at " << c.x << "," << c.y << " " << c.width << "x" << c.height
        << " in " << c.area_width << "x" << c.area_height;
  }
}

// Line breaks as the controls' texts are told.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return escaped;
}

// The text without the line breaks a box's wrapping put in.
std::string Unwrapped(const std::string& told) {
  std::string text;
  for (std::size_t i = 0; i < told.size(); ++i) {
    if (told.compare(i, 2, "\\n") == 0) {
      ++i;
    } else {
      text += told[i];
    }
  }
  return text;
}

std::string Gbk(const std::u16string& text) {
  const auto bytes = EncodeText(text, u"GBK");
  return std::string(bytes.begin(), bytes.end());
}

const std::u16string kLongTitle =
    u"这是一个非常非常长的更新标题,用来检查窗口在标题太长的时候是否会以省略号结尾而不是被截断";
const std::u16string kTenLines =
    u"第1行说明\n第2行说明\n第3行说明\n第4行说明\n第5行说明\n第6行说明\n第7行说明\n第8行说明\n第9行说明\n第10行说明";

// A server of one update of about 4 MiB whose download stays under way,
// trickling, until Release(): the test acts mid-download without racing
// the download's end.
class HeldUpdate {
 public:
  explicit HeldUpdate(const std::u16string& crc_override = u"") : file_(4 << 20, 'u') {
    for (std::size_t i = 0; i < file_.size(); ++i) file_[i] = static_cast<char>(i * 7 % 251);
    WriteFile(site_.Native() + "/big.bin", file_);
    ManifestSource source;
    source.version = u"1";
    source.title = kLongTitle;
    source.infor = kTenLines;
    source.patchurl = u"http://127.0.0.1:9/patch.zip";
    source.auto_ = u"yes";
    const std::u16string crc = crc_override.empty() ? FileCRC32(site_ / u"big.bin", 1024) : crc_override;
    source.entries = {MakeEntry(FromUtf8(server_.Url("")), u"", u"big.bin", crc)};
    WriteFile(site_.Native() + "/upinfor.html", Gbk(WriteManifestPage(source)));
  }

  [[nodiscard]] std::string ManifestUrl() const { return server_.Url("/upinfor.html"); }
  [[nodiscard]] const std::string& File() const { return file_; }
  void Release() { server_.Release(); }

 private:
  std::string file_;
  TempFolder site_;
  testing::HeldDownloadServer server_{site_.Native(), "big.bin"};
};

bool DownloadShown(const std::vector<Control>& controls) {
  const Control* bar = nullptr;
  for (const Control& c : controls) {
    if (c.window == "main" && c.name == "progressbar") bar = &c;
  }
  return bar != nullptr && bar->shown;
}

// The bar is shown when the download begins; its size once the answer's
// head has come.
bool DownloadSizeShown(const std::vector<Control>& controls) {
  if (!DownloadShown(controls)) return false;
  for (const Control& c : controls) {
    if (c.window == "main" && c.name == "bytes") return c.text.find(" / ") != std::string::npos;
  }
  return false;
}

// During a slow download the window shows its bar and bytes, moves when
// told, and tells the design's texts; a long title ends in an ellipsis
// (the whole title stays the label's text and its tooltip), ten lines of
// notes scroll; then the run completes.
TEST_P(GuiTest, UpdaterWindowAnswersDuringASlowDownloadAndCompletes) {
  HeldUpdate update;
  const std::string program = work_.Native() + "/app";
  WriteFile(program + "/update.txt", update.ManifestUrl());
  auto updater = Start({"--program-folder", program});

  std::vector<Control> controls = WaitForControls(DownloadSizeShown, *updater, "the download's bar and size");
  const std::string id = WaitForWindow("自动更新", *updater);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(TextOf(controls, "main", "captiontext"), "自动更新");
  EXPECT_EQ(TextOf(controls, "main", "lbtitle"), ToUtf8(kLongTitle));
  EXPECT_EQ(TextOf(controls, "main", "lbinfor"), Escaped(ToUtf8(kTenLines)));
  EXPECT_EQ(TextOf(controls, "main", "lbprogress"), "进度:1/1");
  EXPECT_THAT(TextOf(controls, "main", "bytes"), ::testing::MatchesRegex("big\\.bin  .* / 4\\.0 MB  .*/s"));
  ExpectNothingCut(controls, "main");
  const std::string first = Screenshot(id, "updater_downloading");

  // The window answers while the download runs: it moves, and it draws
  // the download's progress.
  const Geometry before = GeometryOf(id);
  Tool({"/usr/bin/xdotool", "windowmove", "--sync", id, "40", "60"});
  EXPECT_NE(before.x, GeometryOf(id).x);
  EXPECT_TRUE(Eventually([&] { return ReadFile(Screenshot(id, "updater_downloading_later")) != ReadFile(first); },
                         *updater))
      << "the window did not redraw its progress";
  EXPECT_TRUE(DownloadShown(Controls())) << "the download is held: its bar stays";

  update.Release();
  controls = WaitForControls([](const auto& c) { return Find(c, "messagebox", "ok") != nullptr; }, *updater,
                             "the completed message");
  EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")), ToUtf8(kCompletedMessage));
  EXPECT_EQ(TextOf(controls, "messagebox", "ok"), "确定");
  ExpectNothingCut(controls, "messagebox");
  ASSERT_FALSE(WaitForWindow(ToUtf8(kMessageBoxTitle), *updater).empty());
  Screenshot("root", "updater_finished");
  ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "ok"), *updater);
  EXPECT_EQ(updater->Wait(30), 0) << updater->Output();
  EXPECT_TRUE(ReadFile(program + "/big.bin") == update.File());
  EXPECT_FALSE(std::filesystem::exists(program + "/update.txt"));
}

// Closing the window mid-download (Alt+F4) asks whether to stop; Yes ends
// the run with nothing of the download installed and update.txt kept, and
// the next run completes.
TEST_P(GuiTest, ClosingMidDownloadAndStoppingLeavesNothingHalfDone) {
  HeldUpdate update;
  const std::string program = work_.Native() + "/app";
  WriteFile(program + "/big.bin", "the old file");
  WriteFile(program + "/update.txt", update.ManifestUrl());
  auto updater = Start({"--program-folder", program});
  WaitForControls(DownloadShown, *updater, "the download's bar");
  const std::string id = WaitForWindow("自动更新", *updater);
  ASSERT_FALSE(id.empty());
  Tool({"/usr/bin/xdotool", "windowactivate", "--sync", id});
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "getactivewindow"}), id + "\n") << "Alt+F4 would go to another window";
  Tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
  std::vector<Control> controls = WaitForControls(
      [](const auto& c) { return Find(c, "messagebox", "yes") != nullptr; }, *updater, "the stop question");
  EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")), ToUtf8(kStopQuestion));
  EXPECT_EQ(TextOf(controls, "messagebox", "no"), "否");
  ASSERT_FALSE(WaitForWindow(ToUtf8(kMessageBoxTitle), *updater).empty());
  Screenshot("root", "updater_stop_question");
  ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "yes"), *updater);
  EXPECT_EQ(updater->Wait(30), 1) << updater->Output();
  EXPECT_EQ(ReadFile(program + "/big.bin"), "the old file");
  EXPECT_TRUE(std::filesystem::exists(program + "/update.txt"));
  EXPECT_FALSE(std::filesystem::exists(program + "/updatesoftranddict/big.bin"));
  EXPECT_FALSE(std::filesystem::exists(program + "/updatesoftranddict/.partial/big.bin"));

  update.Release();
  const testing::ProcessResult next = RunProcess({UPDATE_BINARY, "--program-folder", program, "--json"});
  EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
  EXPECT_TRUE(ReadFile(program + "/big.bin") == update.File());
}

// A box of the run never stands over the stop question, where a click
// meant for the question would land on it: when the download under way
// fails while the user is asked whether to stop, its failure question takes
// the stop question's place, and its answer is the run's (否 opens the
// patch address).
TEST_P(GuiTest, StopQuestionGivesWayToTheRunsFailureQuestion) {
  HeldUpdate update(u"00000000");
  const std::string program = work_.Native() + "/app";
  WriteFile(program + "/update.txt", update.ManifestUrl());
  const std::string bin = program + "-bin";
  WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> " + program + "-opened.txt\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  auto updater = Start({"--program-folder", program}, {{"PATH", bin + ":/usr/bin:/bin"}});
  WaitForControls(DownloadShown, *updater, "the download's bar");
  const std::string id = WaitForWindow("自动更新", *updater);
  ASSERT_FALSE(id.empty());
  Tool({"/usr/bin/xdotool", "windowactivate", "--sync", id});
  ASSERT_EQ(Tool({"/usr/bin/xdotool", "getactivewindow"}), id + "\n") << "Alt+F4 would go to another window";
  Tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
  WaitForControls([](const auto& c) { return Unwrapped(TextOf(c, "messagebox", "text")) == ToUtf8(kStopQuestion); },
                  *updater, "the stop question");
  ASSERT_FALSE(WaitForWindow(ToUtf8(kMessageBoxTitle), *updater).empty());

  update.Release();
  std::vector<Control> controls = WaitForControls(
      [](const auto& c) { return Find(c, "messagebox", "detail") != nullptr; }, *updater, "the failure question");
  int boxes = 0;
  for (const Control& c : controls) boxes += c.window == "messagebox" && c.name.empty();
  EXPECT_EQ(boxes, 1) << "one box at a time";
  EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")),
            ToUtf8(std::u16string(kCacheNotUpdated) + std::u16string(kQuestionTail)));
  std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "update"}));
  int mapped = 0;
  for (std::string shown; ids >> shown;) {
    mapped += Tool({"/usr/bin/xdotool", "getwindowname", shown}) == ToUtf8(kMessageBoxTitle) + "\n";
  }
  EXPECT_EQ(mapped, 1) << "one box at a time";
  Screenshot("root", "stop_question_gave_way");
  ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "no"), *updater);
  EXPECT_TRUE(Eventually([&] { return ReadFile(program + "-opened.txt") == "http://127.0.0.1:9/patch.zip\n"; },
                         *updater))
      << "否 was not taken: " << updater->Output();
  EXPECT_TRUE(std::filesystem::exists(program + "/update.txt"));
}

// A download that fails its checksum: the question with its detail below,
// 是 and 否; 否 opens the patch address, and where no browser takes it a
// box shows the address to copy.
TEST_P(GuiTest, FailureQuestionShowsItsDetailAndNoShowsTheAddressWithoutABrowser) {
  for (const bool browser : {true, false}) {
    SCOPED_TRACE(browser ? "with a browser" : "without a browser");
    HeldUpdate update(u"00000000");
    update.Release();
    const std::string program = work_.Native() + (browser ? "/with" : "/without");
    WriteFile(program + "/update.txt", update.ManifestUrl());
    // A stand-in opener: one that notes the address, or one that finds no
    // browser and gives up, as xdg-open does.
    const std::string bin = program + "-bin";
    WriteFile(bin + "/xdg-open", browser ? "#!/bin/sh\necho \"$1\" >> " + program + "-opened.txt\n"
                                         : "#!/bin/sh\necho 'no method available' >&2\nexit 3\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::remove(texts_path_);
    auto updater = Start({"--program-folder", program}, {{"PATH", bin + ":/usr/bin:/bin"}});

    std::vector<Control> controls = WaitForControls(
        [](const auto& c) { return Find(c, "messagebox", "no") != nullptr; }, *updater, "the failure question");
    EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")),
              ToUtf8(std::u16string(kCacheNotUpdated) + std::u16string(kQuestionTail)));
    // A long text wraps: the label then holds line breaks of its own.
    EXPECT_THAT(Unwrapped(TextOf(controls, "messagebox", "detail")),
                ::testing::MatchesRegex("big\\.bin: 应为 CRC-32 00000000,实际为 [0-9A-F]{8}"));
    EXPECT_EQ(TextOf(controls, "messagebox", "yes"), "是");
    ExpectNothingCut(controls, "messagebox");
    ASSERT_FALSE(WaitForWindow(ToUtf8(kMessageBoxTitle), *updater).empty());
    Screenshot("root", "failure_question");
    ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "no"), *updater);
    if (browser) {
      EXPECT_EQ(updater->Wait(30), 1) << updater->Output();
      EXPECT_EQ(ReadFile(program + "-opened.txt"), "http://127.0.0.1:9/patch.zip\n");
      continue;
    }
    controls = WaitForControls([](const auto& c) { return Find(c, "messagebox", "address") != nullptr; },
                               *updater, "the address to copy");
    EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")), ToUtf8(kNoBrowserText));
    EXPECT_EQ(TextOf(controls, "messagebox", "address"), "http://127.0.0.1:9/patch.zip");
    ExpectNothingCut(controls, "messagebox");
    ASSERT_FALSE(WaitForWindow(ToUtf8(kMessageBoxTitle), *updater).empty());
    Screenshot("root", "no_browser_address");
    ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "ok"), *updater);
    EXPECT_EQ(updater->Wait(30), 1) << updater->Output();
    EXPECT_TRUE(std::filesystem::exists(program + "/update.txt"));
  }
}

// The maker window: the design's texts in every control, nothing cut or
// overlapping; what is typed and picked makes the page.
TEST_P(GuiTest, MakerWindowShowsEveryControlWholeAndMakesThePage) {
  // 2.0 and the release before it, which gets a patch.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
  WriteFile(work_.Native() + "/放要更新的文件/app.bin", text + "version 2.0");
  WriteFile(work_.Native() + "/releases/1.0/app.bin", text + "version 1.0");
  auto maker = Start({"--maker", "--program-folder", work_.Native(), "--answer", "yes"});
  std::vector<Control> controls = WaitForControls(
      [](const auto& c) { return Find(c, "frmMakeinfor", "Command1") != nullptr; }, *maker, "the maker window");
  const std::string id = WaitForWindow(ToUtf8(maker_texts::kCaption), *maker);
  ASSERT_FALSE(id.empty());
  const std::pair<const char*, std::u16string> texts[] = {
      {"Label1", u"version"},   {"Label2", u"title"},       {"Label3", u"infor"},
      {"Label4", u"msg"},       {"Label5", u"patchurl"},    {"Label6", u"filecount"},
      {"Label7", u"totalsize"}, {"Label8", u"auto"},        {"Label9", std::u16string(maker_texts::kLabel9)},
      {"Label10", std::u16string(maker_texts::kLabel10)},   {"Label11", std::u16string(maker_texts::kLabel11)},
      {"Label12", std::u16string(maker_texts::kLabel12)},   {"txtkeyfile", u""},
      {"Label13", std::u16string(maker_texts::kLabel13)},   {"txtprevious", u""},
      {"Label14", std::u16string(maker_texts::kLabel14)},   {"txtlevel", std::u16string(maker_texts::kPatchLevel)},
      {"txtversion", u"1"},     {"txttitle", u"更新为1.2版本"}, {"txtauto", u"yes"},
      {"txturl", std::u16string(maker_texts::kCombo1Items[0].substr(0, maker_texts::kCombo1Items[0].find(u'=')))},
      {"cknoupdate", std::u16string(maker_texts::kRedirectScript)}, {"Command1", u"制作"},
  };
  for (const auto& [name, text] : texts) EXPECT_EQ(TextOf(controls, "frmMakeinfor", name), ToUtf8(text)) << name;
  std::string combo1 = ToUtf8(maker_texts::kCombo1Items[0]);
  for (const auto item : maker_texts::kCombo1Items) {
    combo1 += '|';  // two steps: GCC 12 warns falsely (-Wrestrict) on "|" + string
    combo1 += ToUtf8(item);
  }
  EXPECT_EQ(TextOf(controls, "frmMakeinfor", "Combo1"), combo1);

  ExpectNothingCut(controls, "frmMakeinfor");
  std::vector<const Control*> shown;
  for (const Control& c : controls) {
    if (c.window == "frmMakeinfor" && c.shown && !c.name.empty() && c.name != "panel") shown.push_back(&c);
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      const Control& a = *shown[i];
      const Control& b = *shown[j];
      const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << a.name << " and " << b.name << " overlap";
    }
  }
  Screenshot(id, "maker_window");

  // Typed into the title; the second item of Combo2 picked from its list.
  const Control title = *Find(controls, "frmMakeinfor", "txttitle");
  Tool({"/usr/bin/xdotool", "windowactivate", "--sync", id});
  ClickIn(id, title.x + 20, title.y + title.height / 2, *maker);
  Tool({"/usr/bin/xdotool", "key", "ctrl+a", "type", "Release 2.0"});
  WaitForControls([](const auto& c) { return TextOf(c, "frmMakeinfor", "txttitle") == "Release 2.0"; }, *maker,
                  "the typed title");
  const Control combo2 = *Find(controls, "frmMakeinfor", "Combo2");
  ClickIn(id, combo2.x + combo2.width - 12, combo2.y + combo2.height / 2, *maker);
  // The list drops down as a window of its own; the keys go to it once it
  // is mapped.
  EXPECT_TRUE(Eventually(
      [&] {
        std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "update"}));
        for (std::string shown; ids >> shown;) {
          if (shown != id) return true;
        }
        return false;
      },
      *maker))
      << "Combo2's list did not drop down";
  Tool({"/usr/bin/xdotool", "key", "Down", "Return"});
  WaitForControls(
      [](const auto& c) { return TextOf(c, "frmMakeinfor", "txturl") == "http://mirror.example.com/app/beta"; },
      *maker, "the address of Combo2's second item");
  const Control previous = *Find(controls, "frmMakeinfor", "txtprevious");
  ClickIn(id, previous.x + 20, previous.y + previous.height / 2, *maker);
  Tool({"/usr/bin/xdotool", "type", work_.Native() + "/releases/1.0"});
  WaitForControls(
      [&](const auto& c) { return TextOf(c, "frmMakeinfor", "txtprevious") == work_.Native() + "/releases/1.0"; },
      *maker, "the typed earlier folder");
  ClickControl(ToUtf8(maker_texts::kCaption), *Find(controls, "frmMakeinfor", "cknoupdate"), *maker);
  ClickControl(ToUtf8(maker_texts::kCaption), *Find(controls, "frmMakeinfor", "Command1"), *maker);

  // The page is whole once it ends in the script the tick adds.
  const std::string page_path = work_.Native() + "/放要更新的文件/upinfor.html";
  std::string page;
  EXPECT_TRUE(Eventually([&] { return (page = ReadFile(page_path)).ends_with("</script>"); }, *maker)) << page;
  EXPECT_NE(page.find("<title>Release 2.0</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<url>http://mirror.example.com/app/beta/app.bin</url>"), std::string::npos) << page;
  EXPECT_NE(page.find("<filecount>1</filecount>"), std::string::npos) << page;
  EXPECT_NE(page.find("<patch><from>"), std::string::npos) << page;
  WaitForControls([](const auto& c) { return TextOf(c, "frmMakeinfor", "txtshow") == "已写入补丁 1 个"; }, *maker,
                  "the count of patches below the boxes");
}

INSTANTIATE_TEST_SUITE_P(Dpi, GuiTest, ::testing::Values(96, 144),
                         [](const auto& info) { return "At" + std::to_string(info.param) + "Dpi"; });

}  // namespace
}  // namespace update
