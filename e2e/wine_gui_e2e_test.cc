// update.exe's windows under Wine on a virtual display, driven as a user
// drives them: xdotool moves windows and clicks buttons, ImageMagick keeps
// screenshots, and window_texts.exe reads every window's texts back from
// its own controls. Run by ./dev test windows, which names update.exe
// (UPDATE_EXE), the Wine wrapper (UPDATE_WINE_RUN), the tests' Wine prefix
// (WINEPREFIX) and window_texts.exe (UPDATE_WINDOW_TEXTS). Every step waits
// for a state (a window's texts, a window mapped and under the pointer),
// never for a time; a download stays held until the test lets it end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "maker/maker_texts.h"
#include "maker/maker_window.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/held_download.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/xvfb_display.h"
#include "ui/win32/win32_control_ids.h"
#include "ui/window_layout.h"
#include "updater/run_texts.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::BackgroundProcess;
using testing::ProcessResult;
using testing::RunProcess;
using namespace win32;  // the control ids

std::string U8(std::u16string_view text) { return ToUtf8(text); }

// What window_texts.exe tells of a window and its controls.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
struct Control {
  std::string window_class;
  int id = 0;
  Rect rect;
  bool visible = false;
  unsigned long style = 0;
  std::string text;
  std::vector<std::string> items;
  int position = -1;
  int first_line = -1;
};
struct Window {
  std::string window_class, title;
  int x = 0, y = 0, width = 0, height = 0;  // the client area, on the screen
  std::vector<Control> controls;

  [[nodiscard]] const Control* WithId(int id) const {
    for (const Control& c : controls) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
  [[nodiscard]] std::vector<std::string> Texts(const std::string& window_class) const {
    std::vector<std::string> texts;
    for (const Control& c : controls) {
      if (c.window_class == window_class) texts.push_back(c.text);
    }
    return texts;
  }
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::vector<Window> ParseWindows(const std::string& out) {
  std::vector<Window> windows;
  for (const std::string& line : testing::Lines(out)) {
    const std::vector<std::string> f = Split(line);
    if (f[0] == "window" && f.size() >= 6) {
      Window w;
      w.window_class = f[2];
      w.title = Unescaped(f[3]);
      std::sscanf(f[4].c_str(), "%d,%d", &w.x, &w.y);
      std::sscanf(f[5].c_str(), "%d,%d", &w.width, &w.height);
      windows.push_back(w);
    } else if (f[0] == "control" && f.size() >= 7 && !windows.empty()) {
      Control c;
      c.window_class = f[1];
      c.id = std::stoi(f[2]);
      std::sscanf(f[3].c_str(), "%d,%d,%d,%d", &c.rect.left, &c.rect.top, &c.rect.right, &c.rect.bottom);
      c.visible = f[4] == "1";
      c.style = std::stoul(f[5], nullptr, 16);
      c.text = Unescaped(f[6]);
      windows.back().controls.push_back(c);
    } else if ((f[0] == "item" || f[0] == "position" || f[0] == "first_line") && f.size() >= 3 &&
               !windows.empty()) {
      for (Control& c : windows.back().controls) {
        if (c.id != std::stoi(f[1])) continue;
        if (f[0] == "item") c.items.push_back(Unescaped(f[2]));
        if (f[0] == "position") c.position = std::stoi(f[2]);
        if (f[0] == "first_line") c.first_line = std::stoi(f[2]);
      }
    }
  }
  return windows;
}

std::multiset<std::string> Sorted(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

std::string WithLf(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

constexpr unsigned long kVerticalScrollBar = 0x00200000;  // WS_VSCROLL

// Every visible control lies whole inside its window's client area.
void ExpectInsideClientArea(const Window& w) {
  for (const Control& c : w.controls) {
    if (!c.visible) continue;
    EXPECT_TRUE(c.rect.left >= 0 && c.rect.top >= 0 && c.rect.right <= w.width && c.rect.bottom <= w.height)
        << w.title << ": " << c.window_class << " " << c.id << " \"" << c.text << "\" at " << c.rect.left << ","
        << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << " is cut by the client area " << w.width
        << "x" << w.height;
  }
}

// No two visible controls overlap or touch.
void ExpectApart(const Window& w) {
  for (std::size_t i = 0; i < w.controls.size(); ++i) {
    for (std::size_t j = i + 1; j < w.controls.size(); ++j) {
      const Control& a = w.controls[i];
      const Control& b = w.controls[j];
      if (!a.visible || !b.visible) continue;
      const bool touch = a.rect.left <= b.rect.right && b.rect.left <= a.rect.right &&
                         a.rect.top <= b.rect.bottom && b.rect.top <= a.rect.bottom;
      EXPECT_FALSE(touch) << w.title << ": \"" << a.text << "\" and \"" << b.text << "\" touch";
    }
  }
}

class WineGui : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    const char* exe = std::getenv("UPDATE_EXE");
    const char* wine_run = std::getenv("UPDATE_WINE_RUN");
    const char* prefix = std::getenv("WINEPREFIX");
    const char* texts = std::getenv("UPDATE_WINDOW_TEXTS");
    if (!exe || !wine_run || !prefix || !texts) return;
    exe_ = exe;
    wine_run_ = wine_run;
    texts_exe_ = texts;
    // A prefix of their own: the windows' settings stay out of the other
    // tests' prefix, whose Wine server runs without a display.
    prefix_ = std::string(prefix) + "-gui";
    fs::create_directories(prefix_);
    display_ = std::make_unique<testing::XvfbDisplay>();
  }

  static void TearDownTestSuite() {
    StopWine();
    display_.reset();
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "drives update.exe under Wine (./dev test windows)";
    Settings(GetParam());
  }

  void TearDown() override {
    if (display_) StopWine();
  }

  static void StopWine() {
    if (prefix_.empty()) return;
    (void)RunProcess({"/usr/bin/wineserver", "-k"}, false, {{"WINEPREFIX", prefix_}});
    (void)RunProcess({"/usr/bin/wineserver", "-w"}, false, {{"WINEPREFIX", prefix_}});
  }

  // The Chinese fonts Windows has are WenQuanYi Micro Hei here (the message
  // and caption fonts too); Wine draws the windows' captions itself, as
  // Windows does (no window manager runs); the screen has `dpi`.
  static void Settings(int dpi) {
    std::ostringstream reg;
    reg << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n";
    for (const char* face : {"Microsoft YaHei UI", "Microsoft YaHei", "SimSun", "Tahoma", "MS Shell Dlg",
                             "MS Shell Dlg 2"}) {
      reg << '"' << face << "\"=\"WenQuanYi Micro Hei\"\n";
    }
    reg << "\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n\"Decorated\"=\"N\"\n";
    char dword[16];
    std::snprintf(dword, sizeof dword, "%08x", dpi);
    reg << "\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n\"LogPixels\"=dword:" << dword << "\n";
    const std::string file = prefix_ + "/gui-settings.reg";
    testing::WriteFile(file, reg.str());
    // Without a display: a prefix made now shows no window while it is set up.
    BackgroundProcess imported({wine_run_, prefix_, "regedit", "/S", WindowsPath(file)}, {{"DISPLAY", ""}});
    ASSERT_EQ(imported.Wait(120), 0) << imported.Output();
    StopWine();
    // Wine draws the caption buttons in Marlett; a prefix made without the
    // 32-bit Wine may not have copied its fonts in.
    const fs::path marlett = "/usr/share/wine/fonts/marlett.ttf";
    const fs::path fonts = prefix_ + "/drive_c/windows/Fonts";
    if (fs::exists(marlett) && fs::exists(fonts) && !fs::exists(fonts / "marlett.ttf")) {
      fs::copy_file(marlett, fonts / "marlett.ttf");
    }
  }

  // A Windows program of the test run to its end: its exit status and
  // output. (Not through a pipe: the Wine server and services it may start
  // live on and would hold a pipe open.)
  static std::pair<std::optional<int>, std::string> RunWine(
      const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> argv = {wine_run_, prefix_};
    argv.insert(argv.end(), args.begin(), args.end());
    BackgroundProcess program(argv, env);
    const std::optional<int> status = program.Wait(60);
    return {status, program.Output()};
  }

  static std::string WindowsPath(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return "Z:" + path;
  }

  std::vector<std::pair<std::string, std::string>> Env() const {
    // No browser on the PATH (and Wine's own launcher is off in the wrapper).
    return {{"DISPLAY", display_->Name()}, {"PATH", "/nonexistent"}};
  }

  std::unique_ptr<BackgroundProcess> Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {wine_run_, prefix_, exe_};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<BackgroundProcess>(argv, Env());
  }

  // The windows titled so, as window_texts.exe reads them; none when there
  // is none. A window that does not answer its messages fails the test,
  // unless it `may_close` right then: one being destroyed answers nothing,
  // and the next look tells whether it is gone.
  std::vector<Window> Read(const std::string& title, double wait_seconds = 0, bool may_close = false) {
    const auto [status, out] = RunWine({texts_exe_, "--wait", std::to_string(wait_seconds), title}, Env());
    if (!may_close) {
      EXPECT_NE(status, 2) << "a window titled " << title << " did not answer:\n" << out;
    }
    return ParseWindows(out);
  }

  // Every visible top-level window of the prefix, untitled ones too.
  std::vector<Window> ReadAll() {
    const auto [status, out] = RunWine({texts_exe_}, Env());
    EXPECT_NE(status, 2) << "a window did not answer:\n" << out;
    return ParseWindows(out);
  }

  // Polls `state` until it holds; false when the program ended first or
  // the state never came.
  static bool Eventually(const std::function<bool()>& state, BackgroundProcess& program, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (state()) return true;
      if (!program.Running()) return state();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits until a window titled so satisfies `ready`.
  std::optional<Window> WaitFor(const std::string& title, const std::function<bool(const Window&)>& ready,
                                BackgroundProcess& program, double seconds = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const Window& w : Read(title, 5)) {
        if (ready(w)) return w;
      }
      if (!program.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << "no window " << title << " as awaited; the program said: " << program.Output();
    return std::nullopt;
  }

  std::string Tool(const std::vector<std::string>& argv) { return RunProcess(argv, false, Env()).out; }

  std::string WindowUnderPointer() { return testing::WindowUnderPointer([this](const auto& argv) { return Tool(argv); }); }
  std::string TopLevelOf(const std::string& id) {
    return testing::TopLevelOf([this](const auto& argv) { return Tool(argv); }, id);
  }

  // Clicks a point of the screen once the pointer there is over the X window
  // of the window titled so (mapped, and no other in front of it), so that
  // the click reaches it. The caller waits for the click's effect.
  void ClickAt(const std::string& title, int x, int y, BackgroundProcess& program) {
    std::string id;
    const bool over = Eventually(
        [&] {
          id = XWindow(title);
          if (id.empty()) return false;
          Tool({"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y)});
          return WindowUnderPointer() == TopLevelOf(id);
        },
        program, 30);
    ASSERT_TRUE(over) << "the pointer never came over the window " << title << " (" << id << "; under it "
                      << WindowUnderPointer() << ")";
    Tool({"/usr/bin/xdotool", "click", "1"});
  }

  // Clicks the middle of a control of a window.
  void Click(const Window& w, const Control& c, BackgroundProcess& program) {
    ClickAt(w.title, w.x + (c.rect.left + c.rect.right) / 2, w.y + (c.rect.top + c.rect.bottom) / 2, program);
  }

  // The mapped X window Wine shows for our window titled so.
  std::string XWindow(const std::string& title) {
    std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "update.exe"}));
    for (std::string id; ids >> id;) {
      if (Tool({"/usr/bin/xdotool", "getwindowname", id}) == title + "\n") return id;
    }
    return {};
  }

  std::string Screenshot(const std::string& name) {
    fs::create_directories(WINE_GUI_ARTEFACTS);
    const std::string path = std::string(WINE_GUI_ARTEFACTS) + "/wine_" + name + "_" +
                             std::to_string(GetParam()) + "dpi.png";
    fs::remove(path);
    Tool({"/usr/bin/import", "-window", "root", path});
    EXPECT_TRUE(fs::exists(path));
    return path;
  }

  [[nodiscard]] int Px(int twips) const { return TwipsToPixels(twips, GetParam()); }

  static ManifestSource Header(const std::u16string& title, const std::u16string& infor) {
    ManifestSource header;
    header.version = u"1";
    header.title = title;
    header.infor = infor;
    header.msg = u"感谢使用新版本";
    header.patchurl = u"http://example.com/patch.zip";
    header.auto_ = u"yes";
    return header;
  }

  static inline std::string exe_, wine_run_, texts_exe_, prefix_;
  static inline std::unique_ptr<testing::XvfbDisplay> display_;
  testing::TempFolder work_;
  const std::string site_ = work_.Native() + "/site";
  const std::string program_ = work_.Native() + "/app";
};

std::string RandomBytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Counts the pixels of a screenshot's region that are not black (the
// empty root window).
int ShownPixels(const std::string& png, int x, int y, int width, int height) {
  const std::string geometry =
      std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  const ProcessResult pixels =
      RunProcess({"/usr/bin/convert", png, "-crop", geometry, "-fill", "white", "+opaque", "black", "-format",
                  "%[fx:mean*w*h]", "info:"});
  return static_cast<int>(std::stod(pixels.out.empty() ? "0" : pixels.out));
}

std::function<bool(const Window&)> BoxSaying(const std::string& text) {
  return [text](const Window& box) { return box.WithId(kBoxTextId) && box.WithId(kBoxTextId)->text == text; };
}

const std::u16string kLongTitle = u"更新为1.2版本:这一次的标题特意写得很长很长,长到窗口的宽度放不下它的全部文字为止";
const std::u16string kTenLines =
    u"第一行:新的设置\n第二行:新的图标\n第三行:更快的下载\n第四行:修正了一些问题\n第五行:更清楚的提示\n"
    u"第六行:支持高分辨率屏幕\n第七行:窗口在下载时仍能响应\n第八行:可以中途停止\n第九行:下次运行时继续\n第十行:感谢使用";

TEST_P(WineGui, UpdaterWindowAnswersDuringASlowDownloadAndFinishes) {
  testing::WriteFile(site_ + "/big.bin", RandomBytes(3 << 20));
  testing::WriteFile(site_ + "/readme.txt", "version 1.2");
  testing::HeldDownloadServer server(site_, "big.bin");
  testing::PublishFolder(CorePath(site_), FromUtf8(server.Url("")), Header(kLongTitle, kTenLines));
  testing::WriteFile(program_ + "/update.txt", server.Url("/upinfor.html") + "\r\n");

  auto run = Start({"--program-folder", program_});
  const std::string caption = U8(kAutoUpdateCaption);
  auto downloading = [](const Window& w) {
    const Control* bar = w.WithId(kBarId);
    return bar && bar->visible && bar->position > 0;
  };
  const std::optional<Window> first = WaitFor(caption, downloading, *run);
  ASSERT_TRUE(first) << run->Output();
  const Window& w = *first;

  // The design's texts, read from the controls.
  EXPECT_EQ(w.width, Px(main_layout::kClientWidth));
  EXPECT_EQ(w.height, Px(main_layout::kClientHeight));
  ASSERT_TRUE(w.WithId(kTitleId) && w.WithId(kInforId) && w.WithId(kProgressId) && w.WithId(kBytesId));
  EXPECT_EQ(w.WithId(kTitleId)->text, U8(kLongTitle)) << "lbtitle holds the whole title; its drawing ends in an ellipsis";
  EXPECT_EQ(WithLf(w.WithId(kInforId)->text), U8(kTenLines));
  EXPECT_TRUE(w.WithId(kInforId)->style & kVerticalScrollBar) << "ten lines of notes scroll";
  EXPECT_THAT(w.WithId(kProgressId)->text, ::testing::AnyOf("进度:1/2", "进度:2/2"));
  EXPECT_TRUE(w.WithId(kBytesId)->visible);
  EXPECT_THAT(w.WithId(kBytesId)->text, HasSubstr(" / 3.0 MB"));
  for (int id : {kCommand1Id, kCommand2Id, kCommand3Id}) {
    ASSERT_TRUE(w.WithId(id));
    EXPECT_FALSE(w.WithId(id)->visible);
    EXPECT_GE(w.WithId(id)->rect.left, w.width) << "the developer buttons lie right of the window";
  }
  ExpectInsideClientArea(w);
  Screenshot("updater_download");

  // The whole title shows where the pointer rests on it.
  const Control& title = *w.WithId(kTitleId);
  Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(w.x + (title.rect.left + title.rect.right) / 2),
        std::to_string(w.y + (title.rect.top + title.rect.bottom) / 2)});
  const bool tip = Eventually(
      [&] {
        for (const Window& shown : ReadAll()) {
          if (shown.window_class == "tooltips_class32") return true;
        }
        return false;
      },
      *run);
  EXPECT_TRUE(tip) << "no tooltip over the title";
  Screenshot("updater_title_tooltip");
  Tool({"/usr/bin/xdotool", "mousemove", "0", "0"});

  // The notes scroll: a click on the scroll bar's lower arrow shows the next line.
  const Control& notes = *w.WithId(kInforId);
  EXPECT_EQ(notes.first_line, 0);
  const int arrow = 6 * GetParam() / 96;  // inside the arrow at the bar's lower end
  ClickAt(caption, w.x + notes.rect.right - arrow, w.y + notes.rect.bottom - arrow, *run);
  EXPECT_TRUE(WaitFor(
      caption, [](const Window& shown) { return shown.WithId(kInforId) && shown.WithId(kInforId)->first_line == 1; },
      *run, 30))
      << "the notes did not scroll";
  Screenshot("updater_notes_scrolled");

  // Moved mid-download, the window follows, draws itself at its new place
  // and its progress goes on.
  const std::string id = XWindow(caption);
  ASSERT_FALSE(id.empty());
  Tool({"/usr/bin/xdotool", "windowmove", "--sync", id, "40", "60"});
  const int position = w.WithId(kBarId)->position;
  const std::optional<Window> moved = WaitFor(
      caption,
      [&](const Window& shown) {
        return shown.x < w.x && shown.y < w.y && shown.WithId(kBarId) && shown.WithId(kBarId)->position > position;
      },
      *run, 30);
  ASSERT_TRUE(moved) << "the window did not follow, or the bar did not move on";
  EXPECT_TRUE(Eventually(
      [&] {
        const std::string after_move = Screenshot("updater_moved");
        return ShownPixels(after_move, moved->x, moved->y, moved->width, moved->height) >
               moved->width * moved->height * 9 / 10;
      },
      *run, 30))
      << "the window is drawn at its new place";
  server.Release();

  // The finished run: its boxes, below the window, answered with a click.
  const std::optional<Window> done = WaitFor(U8(kMessageBoxTitle), BoxSaying(U8(kCompletedMessage)), *run, 90);
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->WithId(kOkButtonId));
  EXPECT_EQ(done->WithId(kOkButtonId)->text, U8(kOkCaption));
  EXPECT_EQ(done->WithId(kBoxBelowId), nullptr) << "nothing below the text";
  EXPECT_GT(done->y, moved->y + moved->height) << "the box stands below the window";
  ExpectInsideClientArea(*done);
  Screenshot("updater_finished");
  Click(*done, *done->WithId(kOkButtonId), *run);
  const std::optional<Window> thanks = WaitFor(U8(kMessageBoxTitle), BoxSaying("感谢使用新版本"), *run);
  ASSERT_TRUE(thanks);
  Click(*thanks, *thanks->WithId(kOkButtonId), *run);

  EXPECT_EQ(run->Wait(30), 0) << run->Output();
  EXPECT_EQ(testing::ReadFile(program_ + "/big.bin"), testing::ReadFile(site_ + "/big.bin"));
  EXPECT_FALSE(fs::exists(program_ + "/update.txt"));
}

TEST_P(WineGui, FailureQuestionShowsItsDetailBelowAndTheAddressWhenNoBrowserOpens) {
  testing::WriteFile(site_ + "/a.txt", "first file");
  testing::WriteFile(site_ + "/b.bin", "second file");
  testing::NginxServer nginx(site_);
  testing::PublishFolder(CorePath(site_), FromUtf8(nginx.Url("")), Header(u"更新为1.2版本", u"窗口测试"));
  testing::WriteFile(site_ + "/b.bin", "changed after publishing");  // its checksum no longer matches
  testing::WriteFile(program_ + "/update.txt", nginx.Url("/upinfor.html"));

  auto run = Start({"--program-folder", program_});
  const std::string question = U8(kCacheNotUpdated) + U8(kQuestionTail);
  const std::optional<Window> box = WaitFor(U8(kMessageBoxTitle), BoxSaying(question), *run);
  ASSERT_TRUE(box);
  const Control* detail = box->WithId(kBoxBelowId);
  ASSERT_TRUE(detail) << "the failure's detail stands below the question";
  EXPECT_THAT(detail->text, HasSubstr("b.bin"));
  EXPECT_THAT(detail->text, HasSubstr("CRC-32"));
  EXPECT_GT(detail->rect.top, box->WithId(kBoxTextId)->rect.bottom) << "apart from the question";
  ASSERT_TRUE(box->WithId(kYesButtonId) && box->WithId(kNoButtonId));
  EXPECT_EQ(box->WithId(kYesButtonId)->text, U8(kYesCaption));
  EXPECT_EQ(box->WithId(kNoButtonId)->text, U8(kNoCaption));
  EXPECT_EQ(box->WithId(kOkButtonId), nullptr);
  ExpectInsideClientArea(*box);
  ExpectApart(*box);
  const std::vector<Window> main = Read(U8(kAutoUpdateCaption));
  ASSERT_EQ(main.size(), 1u);
  EXPECT_GT(box->y, main[0].y + main[0].height) << "the box stands below the window";
  Screenshot("failure_question");

  // "否": the patch address, which no browser opens here, is shown to be copied.
  Click(*box, *box->WithId(kNoButtonId), *run);
  const std::optional<Window> address = WaitFor(U8(kMessageBoxTitle), BoxSaying(U8(kNoBrowserText)), *run);
  ASSERT_TRUE(address);
  ASSERT_TRUE(address->WithId(kBoxBelowId) && address->WithId(kOkButtonId));
  EXPECT_EQ(address->WithId(kBoxBelowId)->text, "http://example.com/patch.zip");
  EXPECT_EQ(address->WithId(kOkButtonId)->text, U8(kOkCaption));
  ExpectInsideClientArea(*address);
  Screenshot("no_browser");
  Click(*address, *address->WithId(kOkButtonId), *run);

  EXPECT_EQ(run->Wait(30), 1) << run->Output();
  EXPECT_TRUE(fs::exists(program_ + "/update.txt"));
}

TEST_P(WineGui, MakerWindowShowsEveryControlWholeAndMakesThePage) {
  // 2.0 and the release before it, which gets a patch.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
  testing::WriteFile(work_.Native() + "/放要更新的文件/app.bin", text + "version 2.0");
  const std::string earlier = work_.Native() + "/releases/1.0";
  testing::WriteFile(earlier + "/app.bin", text + "version 1.0");
  auto run = Start({"--maker", "--program-folder", work_.Native(), "--answer", "yes"});
  const std::string caption = U8(maker_texts::kCaption);
  const std::optional<Window> maker = WaitFor(caption, [](const Window& w) { return !w.controls.empty(); }, *run);
  ASSERT_TRUE(maker);
  const Window& w = *maker;
  EXPECT_EQ(w.width, Px(maker_layout::kClientWidth));
  EXPECT_EQ(w.height, Px(maker_layout::kClientHeight));

  EXPECT_EQ(Sorted(w.Texts("Static")), (std::multiset<std::string>{"version", "title", "infor", "msg", "patchurl", "filecount",
                                                "totalsize", "auto", U8(maker_texts::kLabel9),
                                                U8(maker_texts::kLabel10), U8(maker_texts::kLabel11),
                                                U8(maker_texts::kLabel12), U8(maker_texts::kLabel13),
                                                U8(maker_texts::kLabel14)}));
  EXPECT_EQ(Sorted(w.Texts("Edit")), (std::multiset<std::string>{U8(maker_texts::kVersion), U8(maker_texts::kTitle), "", "", "", "",
                                               "", U8(maker_texts::kAuto),
                                               U8(MakerWindow::AddressOfItem(maker_texts::kCombo1Items[0])), "", "",
                                               "", U8(maker_texts::kPatchLevel)}));
  // The key file's label and its empty box, each at its place.
  const auto at = [&](const std::string& window_class, const maker_layout::Place& p) -> const Control* {
    for (const Control& c : w.controls) {
      if (c.window_class == window_class && c.rect.left == Px(p.left) && c.rect.top == Px(p.top)) return &c;
    }
    return nullptr;
  };
  const Control* key_label = at("Static", maker_layout::kLabel12);
  const Control* key_box = at("Edit", maker_layout::kTxtkeyfile);
  ASSERT_TRUE(key_label && key_box);
  EXPECT_EQ(key_label->text, U8(maker_texts::kLabel12));
  EXPECT_EQ(key_box->text, "");
  // The patches' row: the earlier folders and the level, each at its place.
  const Control* previous_box = at("Edit", maker_layout::kTxtprevious);
  const Control* level_box = at("Edit", maker_layout::kTxtlevel);
  ASSERT_TRUE(at("Static", maker_layout::kLabel13) && at("Static", maker_layout::kLabel14) && previous_box && level_box);
  EXPECT_EQ(previous_box->text, "");
  EXPECT_EQ(level_box->text, U8(maker_texts::kPatchLevel));
  ASSERT_TRUE(w.WithId(kCombo1Id) && w.WithId(kCombo2Id) && w.WithId(kCknoupdateId) && w.WithId(kMakeButtonId));
  std::vector<std::string> combo1, combo2;
  for (auto item : maker_texts::kCombo1Items) combo1.push_back(U8(item));
  for (auto item : maker_texts::kCombo2Items) combo2.push_back(U8(item));
  EXPECT_EQ(w.WithId(kCombo1Id)->items, combo1);
  EXPECT_EQ(w.WithId(kCombo2Id)->items, combo2);
  EXPECT_EQ(w.WithId(kCombo1Id)->text, combo1[0]);
  EXPECT_EQ(w.WithId(kCknoupdateId)->text, U8(maker_texts::kRedirectScript));
  EXPECT_EQ(w.WithId(kMakeButtonId)->text, U8(maker_texts::kMake));
  ExpectInsideClientArea(w);
  ExpectApart(w);
  Screenshot("maker");

  // The earlier release typed into its box (update.exe takes /tmp/... on
  // Wine's current drive, Z:).
  const auto text_at = [this](const std::vector<Window>& read, const maker_layout::Place& p) {
    for (const Window& window : read) {
      for (const Control& c : window.controls) {
        if (c.window_class == "Edit" && c.rect.left == Px(p.left) && c.rect.top == Px(p.top)) return c.text;
      }
    }
    return std::string("(no box)");
  };
  Click(w, *previous_box, *run);
  Tool({"/usr/bin/xdotool", "type", earlier});
  EXPECT_TRUE(Eventually([&] { return text_at(Read(caption), maker_layout::kTxtprevious) == earlier; }, *run, 30))
      << text_at(Read(caption), maker_layout::kTxtprevious);

  // 制作: the page is written, "完毕" closes by itself (--answer), and
  // closing the window ends the maker.
  // "完毕" stands for a second only: a reader that waits for it is started,
  // and has begun looking, before the click.
  BackgroundProcess done_box({wine_run_, prefix_, texts_exe_, "--wait", "90", U8(kMessageBoxTitle)}, Env());
  ASSERT_TRUE(Eventually([&] { return done_box.Output().find("waiting") != std::string::npos; }, done_box, 60))
      << done_box.Output();
  Click(w, *w.WithId(kMakeButtonId), *run);
  ASSERT_EQ(done_box.Wait(120), 0) << "no box after 制作: " << done_box.Output();
  const std::vector<Window> boxes = ParseWindows(done_box.Output());
  ASSERT_EQ(boxes.size(), 1u) << done_box.Output();
  EXPECT_TRUE(BoxSaying(U8(maker_texts::kDone))(boxes[0])) << done_box.Output();
  EXPECT_TRUE(Eventually([&] { return Read(U8(kMessageBoxTitle), 0, true).empty(); }, *run, 30))
      << "完毕 closed by itself";
  const std::string page = testing::ReadFile(work_.Native() + "/放要更新的文件/upinfor.html");
  EXPECT_THAT(page, HasSubstr("<filecount>1</filecount>"));
  EXPECT_TRUE(page.ends_with("</root></div>")) << "the page is whole: " << page;
  EXPECT_THAT(page, HasSubstr("<patch><from>"));
  EXPECT_EQ(text_at(Read(caption), maker_layout::kTxtshow), "已写入补丁 1 个");
  (void)RunWine({texts_exe_, "--close", caption}, Env());
  EXPECT_EQ(run->Wait(30), 0) << run->Output();
}

INSTANTIATE_TEST_SUITE_P(, WineGui, ::testing::Values(96, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Closing the window mid-download and answering 是 stops the run: nothing
// partial is installed, update.txt stays, and the next run completes.
class WineGuiStop : public WineGui {};

TEST_P(WineGuiStop, ClosingMidDownloadStopsAndTheNextRunCompletes) {
  testing::WriteFile(site_ + "/big.bin", RandomBytes(3 << 20));
  testing::WriteFile(site_ + "/readme.txt", "version 1.2");
  testing::HeldDownloadServer server(site_, "big.bin");
  testing::PublishFolder(CorePath(site_), FromUtf8(server.Url("")), Header(u"更新为1.2版本", u"中途停止"));
  testing::WriteFile(program_ + "/update.txt", server.Url("/upinfor.html") + "\r\n");
  testing::WriteFile(program_ + "/big.bin", "version 1.0");

  auto run = Start({"--program-folder", program_});
  const std::string caption = U8(kAutoUpdateCaption);
  const std::optional<Window> w = WaitFor(
      caption, [](const Window& w) { return w.WithId(kBarId) && w.WithId(kBarId)->visible; }, *run);
  ASSERT_TRUE(w);
  // Alt+F4, as a user closes a window that has no close button.
  const std::string id = XWindow(caption);
  ASSERT_FALSE(id.empty());
  Tool({"/usr/bin/xdotool", "windowfocus", "--sync", id});
  Tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
  const std::optional<Window> ask = WaitFor(U8(kMessageBoxTitle), BoxSaying(U8(kStopQuestion)), *run, 20);
  ASSERT_TRUE(ask);
  ASSERT_TRUE(ask->WithId(kYesButtonId) && ask->WithId(kNoButtonId));
  EXPECT_EQ(ask->WithId(kYesButtonId)->text, U8(kYesCaption));
  EXPECT_EQ(ask->WithId(kNoButtonId)->text, U8(kNoCaption));
  Screenshot("stop_question");
  Click(*ask, *ask->WithId(kYesButtonId), *run);

  EXPECT_EQ(run->Wait(30), 1) << run->Output();
  EXPECT_EQ(testing::ReadFile(program_ + "/big.bin"), "version 1.0") << "nothing partial installed";
  EXPECT_TRUE(fs::exists(program_ + "/update.txt"));
  EXPECT_FALSE(fs::exists(program_ + "/updatesoftranddict/big.bin")) << "nothing partial staged";
  // What arrived stays for the next run only with the validator that lets
  // it be continued, and only as the start of the file.
  const std::string part = program_ + "/updatesoftranddict/.partial/big.bin";
  if (fs::exists(part)) {
    EXPECT_TRUE(fs::exists(program_ + "/updatesoftranddict/.resume/big.bin")) << "a part without its validator";
    const std::string arrived = testing::ReadFile(part);
    EXPECT_EQ(arrived, testing::ReadFile(site_ + "/big.bin").substr(0, arrived.size()));
  }

  server.Release();
  auto next = Start({"--program-folder", program_, "--answer", "yes"});
  EXPECT_EQ(next->Wait(120), 0) << next->Output();
  EXPECT_EQ(testing::ReadFile(program_ + "/big.bin"), testing::ReadFile(site_ + "/big.bin"));
  EXPECT_FALSE(fs::exists(program_ + "/update.txt"));
}

// A box of the run never stands over the stop question, where a click
// meant for the question would land on it: when the download under way
// fails while the user is asked whether to stop, its failure question takes
// the stop question's place, and its answer ends the run.
TEST_P(WineGuiStop, StopQuestionGivesWayToTheRunsFailureQuestion) {
  const std::string bytes = RandomBytes(3 << 20);
  testing::WriteFile(site_ + "/big.bin", bytes);
  testing::HeldDownloadServer server(site_, "big.bin");
  testing::PublishFolder(CorePath(site_), FromUtf8(server.Url("")), Header(u"更新为1.2版本", u"中途失败"));
  testing::WriteFile(site_ + "/big.bin", std::string(bytes.rbegin(), bytes.rend()));  // its checksum no longer matches
  testing::WriteFile(program_ + "/update.txt", server.Url("/upinfor.html") + "\r\n");

  auto run = Start({"--program-folder", program_});
  const std::string caption = U8(kAutoUpdateCaption);
  ASSERT_TRUE(WaitFor(caption, [](const Window& w) { return w.WithId(kBarId) && w.WithId(kBarId)->visible; }, *run));
  const std::string id = XWindow(caption);
  ASSERT_FALSE(id.empty());
  Tool({"/usr/bin/xdotool", "windowfocus", "--sync", id});
  Tool({"/usr/bin/xdotool", "key", "--clearmodifiers", "alt+F4"});
  ASSERT_TRUE(WaitFor(U8(kMessageBoxTitle), BoxSaying(U8(kStopQuestion)), *run, 20));

  server.Release();
  const std::string question = U8(kCacheNotUpdated) + U8(kQuestionTail);
  const std::optional<Window> box = WaitFor(U8(kMessageBoxTitle), BoxSaying(question), *run);
  ASSERT_TRUE(box);
  EXPECT_EQ(Read(U8(kMessageBoxTitle)).size(), 1u) << "one box at a time";
  Screenshot("stop_question_gave_way");
  ASSERT_TRUE(box->WithId(kYesButtonId));
  Click(*box, *box->WithId(kYesButtonId), *run);
  EXPECT_EQ(run->Wait(30), 1) << run->Output();
  EXPECT_TRUE(fs::exists(program_ + "/update.txt"));
}

INSTANTIATE_TEST_SUITE_P(, WineGuiStop, ::testing::Values(96),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace update
