// The windows of the built `update` on a virtual display, driven as a user
// drives them: xdotool clicks and types, ImageMagick takes screenshots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_system.h"
#include "platform/utf.h"
#include "testing/background_process.h"
#include "testing/files.h"
#include "testing/nginx_server.h"
#include "testing/process.h"
#include "testing/publish.h"
#include "testing/temp_folder.h"
#include "testing/xvfb_display.h"
#include "ui/window_layout.h"
#include "ui/wx/wx_message_box.h"

namespace update {
namespace {

using testing::BackgroundProcess;
using testing::RunProcess;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

constexpr int kDpi = 96;  // the virtual display's

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class GuiTest : public ::testing::Test {
 protected:
  std::string Tool(const std::vector<std::string>& argv) {
    return RunProcess(argv, false, {{"DISPLAY", display_.Name()}}).out;
  }

  // The id of the first visible window of ours with this title, waiting for
  // it. (xdotool's own name search misses titles the toolkit stores as
  // UTF-8 only, so each window's name is compared here.)
  std::string WaitForWindow(const std::string& title, BackgroundProcess& program) {
    for (int i = 0; i < 500; ++i) {
      std::istringstream ids(Tool({"/usr/bin/xdotool", "search", "--onlyvisible", "--classname", "update"}));
      for (std::string id; ids >> id;) {
        if (Tool({"/usr/bin/xdotool", "getwindowname", id}) == title + "\n") return id;
      }
      if (!program.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ADD_FAILURE() << "no window named " << title << "; the program said: " << program.Output();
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

  void Click(int x, int y) {
    Tool({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }

  // Clicks a control of the maker window, given in twips from the window's
  // top left corner.
  void ClickAt(const Geometry& window, int left_twips, int top_twips, int dx, int dy) {
    Click(window.x + TwipsToPixels(left_twips, kDpi) + dx, window.y + TwipsToPixels(top_twips, kDpi) + dy);
  }

  static std::string ArtefactPath(const std::string& name) {
    std::filesystem::create_directories(GUI_ARTEFACTS);
    return std::string(GUI_ARTEFACTS) + "/" + name;
  }

  testing::XvfbDisplay display_;
};

int CountReddishPixels(const std::string& png) {
  const testing::ProcessResult pixels = RunProcess({"/usr/bin/convert", png, "txt:-"});
  int red = 0;
  std::istringstream lines(pixels.out);
  for (std::string line; std::getline(lines, line);) {
    int r = 0, g = 0, b = 0;
    const auto open = line.find(": (");
    if (open == std::string::npos || std::sscanf(line.c_str() + open + 3, "%d,%d,%d", &r, &g, &b) != 3) continue;
    if (r > 180 && g < 100 && b < 100) ++red;
  }
  return red;
}

TEST_F(GuiTest, UpdaterWindowRunsAnUpdateAndTheQuestionIsAnsweredNo) {
  TempFolder work;
  const std::string site = work.Native() + "/site";
  const std::string program = work.Native() + "/app";
  WriteFile(site + "/a.bin", "first file");
  WriteFile(site + "/b.bin", "second file");
  testing::NginxServer nginx(site);
  ManifestSource header;
  header.version = u"1";
  header.title = u"更新为1.2版本";
  header.infor = u"窗口测试";
  header.patchurl = u"http://example.com/patch.zip";
  header.auto_ = u"yes";
  testing::PublishFolder(CorePath(site), FromUtf8(nginx.Url("")), header);
  WriteFile(site + "/b.bin", "changed after publishing");  // its checksum no longer matches
  WriteFile(program + "/update.txt", nginx.Url("/upinfor.html"));

  // A stand-in browser that notes what it was asked to open.
  const std::string bin = work.Native() + "/bin";
  WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> " + work.Native() + "/opened.txt\n");
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);

  BackgroundProcess updater({UPDATE_BINARY, "--program-folder", program},
                            {{"DISPLAY", display_.Name()}, {"PATH", bin + ":/usr/bin:/bin"}});
  const std::string question = WaitForWindow(ToUtf8(kMessageBoxTitle), updater);
  const std::string window = WaitForWindow("自动更新", updater);
  ASSERT_FALSE(question.empty());
  ASSERT_FALSE(window.empty());

  // The window shows its progress while the question waits below it.
  const std::string shot = ArtefactPath("updater_window.png");
  std::filesystem::remove(shot);
  Tool({"/usr/bin/import", "-window", window, shot});
  const Geometry main = GeometryOf(window);
  EXPECT_EQ(main.width, TwipsToPixels(main_layout::kWidth, kDpi));
  EXPECT_EQ(main.height, TwipsToPixels(main_layout::kHeight, kDpi));
  const std::string size = RunProcess({"/usr/bin/identify", "-format", "%w %h", shot}).out;
  EXPECT_EQ(size, std::to_string(main.width) + " " + std::to_string(main.height));
  EXPECT_GT(CountReddishPixels(shot), 20) << "the red progress label is not to be seen in " << shot;

  // "否": download by hand, so the patch address opens.
  const Geometry box = GeometryOf(question);
  using namespace message_box_layout;
  Click(box.x + box.width - kMargin - kButtonWidth / 2, box.y + box.height - kMargin - kButtonHeight / 2);
  EXPECT_EQ(updater.Wait(30), 1) << updater.Output();
  EXPECT_EQ(ReadFile(work.Native() + "/opened.txt"), "http://example.com/patch.zip\n");
  EXPECT_TRUE(std::filesystem::exists(program + "/update.txt"));
}

TEST_F(GuiTest, MakerWindowMakesThePageFromWhatWasTypedAndPicked) {
  TempFolder work;
  WriteFile(work.Native() + "/放要更新的文件/app.bin", "version 2.0");
  BackgroundProcess maker({UPDATE_BINARY, "--maker", "--program-folder", work.Native(), "--answer", "yes"},
                          {{"DISPLAY", display_.Name()}});
  const std::string id = WaitForWindow("upinfor.html生成", maker);
  ASSERT_FALSE(id.empty());
  const Geometry window = GeometryOf(id);
  using namespace maker_layout;

  ClickAt(window, kTxttitle.left, kTxttitle.top, 20, 10);
  Tool({"/usr/bin/xdotool", "key", "ctrl+a", "type", "Release 2.0"});
  // Combo2's button at its right end opens the list; the second item is picked.
  ClickAt(window, kCombo2.left + kCombo2.width, kCombo2.top, -15, 12);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Tool({"/usr/bin/xdotool", "key", "Down", "Return"});
  ClickAt(window, kCknoupdate.left, kCknoupdate.top, 8, 8);
  ClickAt(window, kCommand1.left, kCommand1.top, 30, 20);

  const std::string page_path = work.Native() + "/放要更新的文件/upinfor.html";
  for (int i = 0; i < 250 && !std::filesystem::exists(page_path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const std::string page = ReadFile(page_path);
  EXPECT_NE(page.find("<title>Release 2.0</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<url>http://mirror.example.com/app/beta/app.bin</url>"), std::string::npos) << page;
  EXPECT_NE(page.find("<script>"), std::string::npos) << page;
  EXPECT_NE(page.find("<filecount>1</filecount>"), std::string::npos) << page;
  Tool({"/usr/bin/import", "-window", id, ArtefactPath("maker_window.png")});
}

}  // namespace
}  // namespace update
