#include "app/command_line.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(CommandLine, ReadsEveryOption) {
  const auto parsed = ParseCommandLine({"--program-folder", "/opt/app", "--json", "--answer=no"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->program_folder, "/opt/app");
  EXPECT_EQ(parsed.options->face, Face::kJson);
  EXPECT_EQ(parsed.options->answer, false);

  const auto other = ParseCommandLine({"--headless", "--program-folder=/x", "--answer", "yes"});
  ASSERT_TRUE(other.options);
  EXPECT_EQ(other.options->face, Face::kTerminal);
  EXPECT_EQ(other.options->program_folder, "/x");
  EXPECT_EQ(other.options->answer, true);

  const auto none = ParseCommandLine({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->face, Face::kDefault);
  EXPECT_FALSE(none.options->answer);
  EXPECT_FALSE(none.options->connections);

  for (const auto& [args, count] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"--connections", "1"}, 1}, {{"--connections=16"}, 16}, {{"--headless", "--connections", "6"}, 6}}) {
    const auto parsed_count = ParseCommandLine(args);
    ASSERT_TRUE(parsed_count.options) << parsed_count.error;
    EXPECT_EQ(parsed_count.options->connections, count);
  }
}

TEST(CommandLine, WrongLinesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},       {"stray"},         {"--answer"},          {"--answer", "maybe"},
      {"--json", "--headless"}, {"--program-folder"}, {"--help=1"}, {"--json=1"},
      {"-x"}, {"--connections"}, {"--connections", "0"}, {"--connections", "17"}, {"--connections=-1"},
      {"--connections", "six"}, {"--connections", "007"}, {"--maker", "--connections", "2"},
      {"--make", "--url", "http://h/", "--connections", "2"}};
  for (const auto& args : wrong) {
    const auto parsed = ParseCommandLine(args);
    EXPECT_FALSE(parsed.options) << args[0];
    EXPECT_FALSE(parsed.error.empty()) << args[0];
  }
}

TEST(CommandLine, MakeTakesTheBoxTextsAndVersionAsAText) {
  const auto parsed = ParseCommandLine({"--make", "--version", "2", "--title=新版本", "--url", "http://h/up",
                                        "--redirect-script", "--json", "--program-folder", "/x"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->mode, Mode::kMake);
  EXPECT_FALSE(parsed.options->version);
  EXPECT_EQ(parsed.options->make_texts, (MakeTexts{{"version", "2"}, {"title", "新版本"}, {"url", "http://h/up"}}));
  EXPECT_TRUE(parsed.options->redirect_script);
  EXPECT_EQ(parsed.options->face, Face::kJson);
  // Empty texts are texts too.
  EXPECT_EQ(ParseCommandLine({"--make", "--msg", "", "--url", "http://h/"}).options->make_texts.at("msg"), "");
}

TEST(CommandLine, MakeOptionsOnlyWithMake) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--title", "x"}, {"--redirect-script"}, {"--make", "--answer", "no"}, {"--make", "--title"},
           {"--url=x"}, {"--make=1"}}) {
    EXPECT_FALSE(ParseCommandLine(args).options) << args[0];
  }
}

TEST(CommandLine, MakerWindow) {
  const auto parsed = ParseCommandLine({"--maker", "--program-folder", "/x", "--answer", "yes"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->mode, Mode::kMaker);
  EXPECT_FALSE(ParseCommandLine({"--maker", "--json"}).options);
  EXPECT_FALSE(ParseCommandLine({"--maker", "--make"}).options);
}

TEST(CommandLine, HelpAndVersion) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).options->help);
  EXPECT_TRUE(ParseCommandLine({"-h"}).options->help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).options->version);
}

struct LineCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the reason, or nullptr when the line is right
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLines, AcceptedOrRefusedWithTheReason) {
  const auto& c = GetParam();
  const auto parsed = ParseCommandLine(c.args);
  if (c.error == nullptr) {
    EXPECT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.error, "");
  } else {
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.error, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLines,
    ::testing::Values(
        LineCase{"ShortHelp", {"-h"}, nullptr},
        LineCase{"ShortHelpTakesNoValue", {"-h=1"}, "unknown option -h=1"},
        LineCase{"UnknownLongOption", {"--x"}, "unknown option --x"},
        LineCase{"UnknownShortOption", {"-x"}, "unknown option -x"},
        LineCase{"MakeWithUrl", {"--make", "--url", "http://h/up"}, nullptr},
        LineCase{"MakeWithUrlAfterEquals", {"--make", "--url=http://h/up"}, nullptr},
        LineCase{"MakeWithoutUrl", {"--make"}, "--make needs --url BASE"},
        LineCase{"MakeWithOtherTextsButNoUrl", {"--make", "--title", "t", "--json"}, "--make needs --url BASE"},
        LineCase{"MakeWithEmptyUrl", {"--make", "--url", ""}, "--make needs --url BASE"},
        LineCase{"MakeHelpNeedsNoUrl", {"--make", "--help"}, nullptr},
        LineCase{"MakerWindowKeepsItsDefaults", {"--maker"}, nullptr},
        LineCase{"UrlWithoutMake", {"--url", "http://h/"}, "--url goes with --make"},
        LineCase{"MakeSigned", {"--make", "--url", "http://h/up", "--sign", "release.key"}, nullptr},
        LineCase{"SignWithoutMake", {"--sign", "release.key"}, "--sign goes with --make"},
        LineCase{"Keygen", {"--keygen", "--key", "release.key"}, nullptr},
        LineCase{"KeygenWithoutKey", {"--keygen"}, "--keygen needs --key KEYFILE"},
        LineCase{"KeygenWithEmptyKey", {"--keygen", "--key="}, "--key needs a file"},
        LineCase{"KeyWithoutKeygen", {"--key", "release.key"}, "--key goes with --keygen"},
        LineCase{"KeygenWithMake", {"--keygen", "--make", "--url", "u"}, "--keygen and --make cannot be used together"},
        LineCase{"KeygenWithAFace", {"--keygen", "--key", "k", "--json"}, "--json has no meaning with --keygen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UsageShowsTheShortHelpAndUrlRequiredForMake) {
  const std::string usage = UsageText();
  EXPECT_NE(usage.find("update --make --url BASE ["), std::string::npos) << usage;
  EXPECT_EQ(usage.find("[--url BASE]"), std::string::npos) << usage;
  EXPECT_NE(usage.find("update -h | --help"), std::string::npos) << usage;
  EXPECT_NE(HintText().find("update --help"), std::string::npos);
}

}  // namespace
}  // namespace update
