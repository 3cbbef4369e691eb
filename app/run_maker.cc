#include "app/run_maker.h"

#include <iostream>

#include "app/program_folder.h"
#include "maker/maker_window.h"
#include "platform/utf.h"
#include "platform/console.h"
#include "ui/console_maker_view.h"
#include "ui/wx/wx_app.h"
#include "updater/main_view.h"

namespace update {
namespace {

const std::map<std::string, MakerBox> kBoxOfOption = {
    {"version", MakerBox::txtversion}, {"title", MakerBox::txttitle},       {"infor", MakerBox::txtinfor},
    {"msg", MakerBox::txtmsg},         {"patchurl", MakerBox::txtpatchurl}, {"auto", MakerBox::txtauto},
    {"url", MakerBox::txturl}};

}  // namespace

int RunMake(const CommandLine& options) {
  ConsoleMakerView view(std::cout, options.face == Face::kJson);
  MakerWindow window(view, ProgramFolder(options));
  window.Form_Load();
  for (const auto& [option, text] : options.make_texts) view.SetText(kBoxOfOption.at(option), FromUtf8(text));
  view.SetRedirectScript(options.redirect_script);
  window.Command1_Click();
  return view.Finish();
}

int RunMaker(const CommandLine& options) {
  if (!DisplayAvailable()) {
    std::cerr << "update: the maker window needs a display; use update --make without one\n";
    return kExitFailed;
  }
  return RunMakerWindow(ProgramFolder(options), options.answer);
}

}  // namespace update
