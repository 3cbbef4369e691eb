// The windows of the built `update` on a virtual display with a window
// manager, driven as a user drives them: xdotool moves, clicks and types,
// ImageMagick takes screenshots (kept as artefacts), and what the windows
// show is read back from their own controls (UPDATE_CONTROL_TEXTS).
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

#include "platform/file_system.h"
#include "platform/text_stream.h"
#include "platform/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/loopback_http.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/xvfb_display.h"
#include "common/checksum.h"
#include "maker/maker_texts.h"
#include "ui/window_layout.h"
#include "updater/main_window.h"
#include "updater/manifest.h"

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

  // Waits until the windows show what `wanted` looks for.
  std::vector<Control> WaitForControls(const std::function<bool(const std::vector<Control>&)>& wanted,
                                       BackgroundProcess& program, const std::string& what) {
    for (int i = 0; i < 500; ++i) {
      if (std::filesystem::exists(texts_path_)) {
        std::vector<Control> controls = Controls();
        if (wanted(controls)) return controls;
      }
      if (!program.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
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

  // The X window of ours with this title.
  std::string WindowNamed(const std::string& title) {
    std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "update"}));
    for (std::string id; ids >> id;) {
      if (Tool({"/usr/bin/xdotool", "getwindowname", id}) == title + "\n") return id;
    }
    return {};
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

  // Clicks the middle of a control of the window with this title.
  void ClickControl(const std::string& title, const Control& control, int dx = -1) {
    ClickIn(WindowNamed(title), dx < 0 ? control.x + control.width / 2 : control.x + dx,
            control.y + control.height / 2);
  }

  // Clicks at a place in a window's client area. (No --sync: it waits for
  // a pointer motion that never comes when the pointer is already there.)
  void ClickIn(const std::string& id, int x, int y) {
    Tool({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"});
  }

  std::string Screenshot(const std::string& id, const std::string& name) {
    std::filesystem::create_directories(GUI_ARTEFACTS);
    const std::string path =
        std::string(GUI_ARTEFACTS) + "/" + name + "_" + std::to_string(GetParam()) + "dpi.png";
    std::filesystem::remove(path);
    Tool({"/usr/bin/import", "-window", id, path});
    return path;
  }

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

// A server of one update whose file trickles: about 4 MiB in 64 KiB pieces,
// a piece every 40 ms, so that the download takes a few seconds.
class TricklingUpdate {
 public:
  explicit TricklingUpdate(const std::u16string& crc_override = u"") : file_(4 << 20, 'u') {
    for (std::size_t i = 0; i < file_.size(); ++i) file_[i] = static_cast<char>(i * 7 % 251);
    TempFolder scratch;
    ManifestSource source;
    source.version = u"1";
    source.title = kLongTitle;
    source.infor = kTenLines;
    source.patchurl = u"http://127.0.0.1:9/patch.zip";
    source.auto_ = u"yes";
    const std::u16string crc = crc_override.empty() ? FileCRC32(scratch.Write(u"f", file_), 1024) : crc_override;
    source.entries = {MakeEntry(FromUtf8(server_.Url("")), u"", u"big.bin", crc)};
    page_ = Gbk(WriteManifestPage(source));
    server_.Routes().Get("/upinfor.html", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(page_, "text/html");
    });
    server_.Routes().Get("/big.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(file_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (stop_) return false;
                                 std::this_thread::sleep_for(std::chrono::milliseconds(trickle_ ? 40 : 0));
                                 const std::size_t piece = std::min<std::size_t>(64 << 10, file_.size() - offset);
                                 return sink.write(file_.data() + offset, piece);
                               });
    });
  }
  ~TricklingUpdate() { stop_ = true; }

  [[nodiscard]] std::string ManifestUrl() const { return server_.Url("/upinfor.html"); }
  [[nodiscard]] const std::string& File() const { return file_; }
  void StopTrickling() { trickle_ = false; }

 private:
  std::string file_;
  std::string page_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> trickle_{true};
  testing::LoopbackHttpServer server_;
};

bool DownloadShown(const std::vector<Control>& controls) {
  const Control* bar = nullptr;
  for (const Control& c : controls) {
    if (c.window == "main" && c.name == "progressbar") bar = &c;
  }
  return bar != nullptr && bar->shown;
}

// During a slow download the window shows its bar and bytes, moves when
// told, and tells the design's texts; a long title ends in an ellipsis
// (the whole title stays the label's text and its tooltip), ten lines of
// notes scroll; then the run completes.
TEST_P(GuiTest, UpdaterWindowAnswersDuringASlowDownloadAndCompletes) {
  TricklingUpdate update;
  const std::string program = work_.Native() + "/app";
  WriteFile(program + "/update.txt", update.ManifestUrl());
  auto updater = Start({"--program-folder", program});

  std::vector<Control> controls = WaitForControls(DownloadShown, *updater, "the download's bar");
  const std::string id = WindowNamed("自动更新");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(TextOf(controls, "main", "captiontext"), "自动更新");
  EXPECT_EQ(TextOf(controls, "main", "lbtitle"), ToUtf8(kLongTitle));
  EXPECT_EQ(TextOf(controls, "main", "lbinfor"), Escaped(ToUtf8(kTenLines)));
  EXPECT_EQ(TextOf(controls, "main", "lbprogress"), "进度:1/1");
  EXPECT_THAT(TextOf(controls, "main", "bytes"), ::testing::MatchesRegex("big\\.bin  .* / 4\\.0 MB  .*/s"));
  ExpectNothingCut(controls, "main");
  const std::string first = Screenshot(id, "updater_downloading");

  // The window answers while the download runs: it moves, and it draws.
  const Geometry before = GeometryOf(id);
  Tool({"/usr/bin/xdotool", "windowmove", "--sync", id, "40", "60"});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const Geometry after = GeometryOf(id);
  EXPECT_NE(before.x, after.x);
  const std::string later = Screenshot(id, "updater_downloading_later");
  EXPECT_NE(ReadFile(first), ReadFile(later)) << "the window did not redraw its progress";
  controls = Controls();
  EXPECT_TRUE(DownloadShown(controls)) << "the download ended too soon to watch it";

  update.StopTrickling();
  controls = WaitForControls([](const auto& c) { return Find(c, "messagebox", "ok") != nullptr; }, *updater,
                             "the completed message");
  EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")), ToUtf8(kCompletedMessage));
  EXPECT_EQ(TextOf(controls, "messagebox", "ok"), "确定");
  ExpectNothingCut(controls, "messagebox");
  Screenshot("root", "updater_finished");
  ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "ok"));
  EXPECT_EQ(updater->Wait(30), 0) << updater->Output();
  EXPECT_TRUE(ReadFile(program + "/big.bin") == update.File());
  EXPECT_FALSE(std::filesystem::exists(program + "/update.txt"));
}

// Closing the window mid-download (Alt+F4) asks whether to stop; Yes ends
// the run with nothing of the download installed and update.txt kept, and
// the next run completes.
TEST_P(GuiTest, ClosingMidDownloadAndStoppingLeavesNothingHalfDone) {
  TricklingUpdate update;
  const std::string program = work_.Native() + "/app";
  WriteFile(program + "/big.bin", "the old file");
  WriteFile(program + "/update.txt", update.ManifestUrl());
  auto updater = Start({"--program-folder", program});
  WaitForControls(DownloadShown, *updater, "the download's bar");
  const std::string id = WindowNamed("自动更新");
  Tool({"/usr/bin/xdotool", "windowactivate", "--sync", id});
  Tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
  std::vector<Control> controls = WaitForControls(
      [](const auto& c) { return Find(c, "messagebox", "yes") != nullptr; }, *updater, "the stop question");
  EXPECT_EQ(Unwrapped(TextOf(controls, "messagebox", "text")), ToUtf8(kStopQuestion));
  EXPECT_EQ(TextOf(controls, "messagebox", "no"), "否");
  Screenshot("root", "updater_stop_question");
  ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "yes"));
  EXPECT_EQ(updater->Wait(30), 1) << updater->Output();
  EXPECT_EQ(ReadFile(program + "/big.bin"), "the old file");
  EXPECT_TRUE(std::filesystem::exists(program + "/update.txt"));
  EXPECT_FALSE(std::filesystem::exists(program + "/updatesoftranddict/big.bin"));
  EXPECT_FALSE(std::filesystem::exists(program + "/updatesoftranddict/.partial/big.bin"));

  update.StopTrickling();
  const testing::ProcessResult next = RunProcess({UPDATE_BINARY, "--program-folder", program, "--json"});
  EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
  EXPECT_TRUE(ReadFile(program + "/big.bin") == update.File());
}

// A download that fails its checksum: the question with its detail below,
// 是 and 否; 否 opens the patch address, and where no browser takes it a
// box shows the address to copy.
TEST_P(GuiTest, FailureQuestionShowsItsDetailAndNoShowsTheAddressWithoutABrowser) {
  for (const bool browser : {true, false}) {
    SCOPED_TRACE(browser ? "with a browser" : "without a browser");
    TricklingUpdate update(u"00000000");
    update.StopTrickling();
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
    Screenshot("root", "failure_question");
    ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "no"));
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
    Screenshot("root", "no_browser_address");
    ClickControl(ToUtf8(kMessageBoxTitle), *Find(controls, "messagebox", "ok"));
    EXPECT_EQ(updater->Wait(30), 1) << updater->Output();
    EXPECT_TRUE(std::filesystem::exists(program + "/update.txt"));
  }
}

// The maker window: the design's texts in every control, nothing cut or
// overlapping; what is typed and picked makes the page.
TEST_P(GuiTest, MakerWindowShowsEveryControlWholeAndMakesThePage) {
  WriteFile(work_.Native() + "/放要更新的文件/app.bin", "version 2.0");
  auto maker = Start({"--maker", "--program-folder", work_.Native(), "--answer", "yes"});
  std::vector<Control> controls = WaitForControls(
      [](const auto& c) { return Find(c, "frmMakeinfor", "Command1") != nullptr; }, *maker, "the maker window");
  const std::string id = WindowNamed(ToUtf8(maker_texts::kCaption));
  ASSERT_FALSE(id.empty());
  const std::pair<const char*, std::u16string> texts[] = {
      {"Label1", u"version"},   {"Label2", u"title"},       {"Label3", u"infor"},
      {"Label4", u"msg"},       {"Label5", u"patchurl"},    {"Label6", u"filecount"},
      {"Label7", u"totalsize"}, {"Label8", u"auto"},        {"Label9", std::u16string(maker_texts::kLabel9)},
      {"Label10", std::u16string(maker_texts::kLabel10)},   {"Label11", std::u16string(maker_texts::kLabel11)},
      {"Label12", std::u16string(maker_texts::kLabel12)},   {"txtkeyfile", u""},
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
  ClickIn(id, title.x + 20, title.y + title.height / 2);
  Tool({"/usr/bin/xdotool", "key", "ctrl+a", "type", "Release 2.0"});
  const Control combo2 = *Find(controls, "frmMakeinfor", "Combo2");
  ClickIn(id, combo2.x + combo2.width - 12, combo2.y + combo2.height / 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Tool({"/usr/bin/xdotool", "key", "Down", "Return"});
  ClickControl(ToUtf8(maker_texts::kCaption), *Find(controls, "frmMakeinfor", "cknoupdate"));
  ClickControl(ToUtf8(maker_texts::kCaption), *Find(controls, "frmMakeinfor", "Command1"));

  const std::string page_path = work_.Native() + "/放要更新的文件/upinfor.html";
  for (int i = 0; i < 250 && !std::filesystem::exists(page_path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const std::string page = ReadFile(page_path);
  EXPECT_NE(page.find("<title>Release 2.0</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<url>http://mirror.example.com/app/beta/app.bin</url>"), std::string::npos) << page;
  EXPECT_NE(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("<filecount>1</filecount>"), std::string::npos) << page;
}

INSTANTIATE_TEST_SUITE_P(Dpi, GuiTest, ::testing::Values(96, 144),
                         [](const auto& info) { return "At" + std::to_string(info.param) + "Dpi"; });

}  // namespace
}  // namespace update
