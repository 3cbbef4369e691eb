/*
 * Feeds argument vectors to ParseCommandLine and checks what comes back: a filled CommandLine for
 * a right line, or no options and a reason for a wrong one. The tests ahead of the table look into
 * the result's fields or only at whether the line is accepted. The table pairs a line with the
 * exact error text, which also pins which of several faults the user hears of. Each call builds
 * its own parser, so the tests share no state and can run in any order. A reworded reason or a
 * reordered rule in the parser has to be matched here.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "updater/connections.h"

namespace update {
namespace {

// Covers both ways to pass a value, with the two swapped between the first two lines: the folder
// stands apart from its option and the answer is joined by "=", then the other way round.
TEST(CommandLine, ReadsEveryOption) {
  const auto parsed = ParseCommandLine({"--program-folder", "/opt/app", "--json", "--answer=no"});
  // ASSERT rather than EXPECT: the lines below read through options, which is empty for a refused
  // line, so the test has to stop here and print the reason.
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->program_folder, "/opt/app");
  EXPECT_EQ(parsed.options->face, Face::kJson);
  // Compares the optional itself, not its value. An option that was not given is an empty
  // optional, which is not equal to false, so this tells "--answer=no" from no answer at all.
  EXPECT_EQ(parsed.options->answer, false);

  const auto other = ParseCommandLine({"--headless", "--program-folder=/x", "--answer", "yes"});
  ASSERT_TRUE(other.options);
  EXPECT_EQ(other.options->face, Face::kTerminal);
  EXPECT_EQ(other.options->program_folder, "/x");
  EXPECT_EQ(other.options->answer, true);

  // An empty line is right and asks for an update run. The parser skips CLI11 altogether then, and
  // the fields keep the defaults of CommandLine.
  const auto none = ParseCommandLine({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->face, Face::kDefault);
  EXPECT_FALSE(none.options->answer);
  EXPECT_FALSE(none.options->connections);

  // The number is tried apart from its option, after "=", and behind a flag. 16 passes here and 17
  // is refused in the next test, so both tests are tied to a limit of 16, while the table further
  // down follows kMaxConnections.
  for (const auto& [args, count] : std::vector<std::pair<std::vector<std::string>, int>>{
           {{"--connections", "1"}, 1}, {{"--connections=16"}, 16}, {{"--headless", "--connections", "6"}, 6}}) {
    const auto parsed_count = ParseCommandLine(args);
    ASSERT_TRUE(parsed_count.options) << parsed_count.error;
    EXPECT_EQ(parsed_count.options->connections, count);
  }
}

// Asks only for a refusal with some reason, so a row may break more than one rule. "007" falls to
// its length, three digits where the limit has two, before its value is looked at; "-1" and "six"
// fall to the first character that is no digit.
TEST(CommandLine, WrongLinesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> wrong = {
      {"--bogus"},       {"stray"},         {"--answer"},          {"--answer", "maybe"},
      {"--json", "--headless"}, {"--program-folder"}, {"--help=1"}, {"--json=1"},
      {"-x"}, {"--connections"}, {"--connections", "0"}, {"--connections", "17"}, {"--connections=-1"},
      {"--connections", "six"}, {"--connections", "007"}, {"--maker", "--connections", "2"},
      {"--make", "--url", "http://h/", "--connections", "2"}};
  // A failure is labelled with args[0], so a row needs at least one argument.
  for (const auto& args : wrong) {
    const auto parsed = ParseCommandLine(args);
    EXPECT_FALSE(parsed.options) << args[0];
    EXPECT_FALSE(parsed.error.empty()) << args[0];
  }
}

// The parser splits the line at the first "--": the eight arguments before it are its own, the
// three after it go to the started program untouched. The second "--" is therefore an ordinary
// argument and has to survive in then_run_args.
TEST(CommandLine, ReadsTheOptionsOfARunInTheField) {
  const auto parsed =
      ParseCommandLine({"--wait-pid", "4242", "--wait-seconds=5", "--then-run", "app.exe", "--proxy",
                        "http://user:pw@proxy:3128", "--no-elevate", "--", "--json", "a b", "--"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->wait_pid, 4242);
  EXPECT_EQ(parsed.options->wait_seconds, 5);
  EXPECT_EQ(parsed.options->then_run, "app.exe");
  // What follows "--" is the started program's, options and all.
  EXPECT_EQ(parsed.options->then_run_args, (std::vector<std::string>{"--json", "a b", "--"}));
  // Shows that the "--json" behind the separator did not reach the parser's own options, where it
  // would have set Face::kJson.
  EXPECT_EQ(parsed.options->face, Face::kDefault);
  EXPECT_EQ(parsed.options->proxy, "http://user:pw@proxy:3128");
  EXPECT_FALSE(parsed.options->no_proxy);
  EXPECT_TRUE(parsed.options->no_elevate);
  EXPECT_FALSE(parsed.options->elevated_run);

  // The rule between the two elevated options runs one way: --event-pipe needs --elevated-run, but
  // --elevated-run is accepted alone, as here.
  const auto plain = ParseCommandLine({"--no-proxy", "--elevated-run"});
  ASSERT_TRUE(plain.options) << plain.error;
  EXPECT_TRUE(plain.options->no_proxy);
  EXPECT_TRUE(plain.options->elevated_run);
  EXPECT_FALSE(plain.options->wait_pid);
  EXPECT_FALSE(plain.options->then_run);
  EXPECT_TRUE(plain.options->then_run_args.empty());
}

// An argument that is exactly "--make" turns --version from a flag into an option with a value.
// The parser looks for it before it registers the options, so it would count even if it came after
// --version.
TEST(CommandLine, MakeTakesTheBoxTextsAndVersionAsAText) {
  const auto parsed = ParseCommandLine({"--make", "--version", "2", "--title=新版本", "--url", "http://h/up",
                                        "--redirect-script", "--json", "--program-folder", "/x"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->mode, Mode::kMake);
  // With --make no version flag is registered, so the request for the program's version stays off
  // although "--version" is on the line.
  EXPECT_FALSE(parsed.options->version);
  // Compares the whole map, so it also proves that a text left out gets no entry, rather than an
  // empty one. The keys are the option names without "--".
  EXPECT_EQ(parsed.options->make_texts, (MakeTexts{{"version", "2"}, {"title", "新版本"}, {"url", "http://h/up"}}));
  EXPECT_TRUE(parsed.options->redirect_script);
  EXPECT_EQ(parsed.options->face, Face::kJson);
  // Empty texts are texts too.
  EXPECT_EQ(ParseCommandLine({"--make", "--msg", "", "--url", "http://h/"}).options->make_texts.at("msg"), "");
  EXPECT_FALSE(parsed.options->expires_days);
  // "u" is enough as an address: the parser only asks that --url is there and not empty, and
  // leaves its form alone.
  const auto expiring = ParseCommandLine({"--make", "--url", "u", "--sign", "k", "--expires", "90"});
  ASSERT_TRUE(expiring.options) << expiring.error;
  EXPECT_EQ(expiring.options->expires_days, 90);
}

// Every --previous counts, in the line's order; the last --patch-level.
TEST(CommandLine, MakeTakesEachEarlierFolderAndTheLevel) {
  // The third --previous takes "--json" as its folder, because an option short of its value takes
  // the next argument whatever it looks like. Each --previous takes exactly one, so "--url" after
  // the first folder is read as an option again.
  const auto parsed = ParseCommandLine({"--make", "--previous", "/rel/1.0", "--url", "u", "--previous=/rel/1.1",
                                        "--patch-level", "5", "--previous", "--json", "--patch-level=7"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->previous, (std::vector<std::string>{"/rel/1.0", "/rel/1.1", "--json"}));
  EXPECT_EQ(parsed.options->patch_level, 7);
  // "--json" was used up as a folder above, so it must not also choose the JSON output.
  EXPECT_EQ(parsed.options->face, Face::kDefault);
  const auto plain = ParseCommandLine({"--make", "--url", "u"});
  ASSERT_TRUE(plain.options) << plain.error;
  EXPECT_TRUE(plain.options->previous.empty());
  EXPECT_FALSE(plain.options->patch_level);
}

// A value is the next argument whatever it looks like, or what follows "=",
// even nothing; bytes pass as they are.
TEST(CommandLine, ValuesArriveAsGiven) {
  // "--msg=" and "--version=" stand in front of other arguments on purpose: CLI11 alone would take
  // the next argument as their value. The parser appends a NUL to them and strips it from the
  // value, which leaves an empty text. "--patchurl=a=b" is split at its first "=" only.
  const auto parsed = ParseCommandLine({"--make", "--url", "http://h/", "--title", "--json", "--msg=", "--infor", "-h",
                                        "--auto", "更新完毕", "--patchurl=a=b", "--version=", "--program-folder",
                                        "--x=1"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->make_texts, (MakeTexts{{"url", "http://h/"},
                                                   {"title", "--json"},
                                                   {"msg", ""},
                                                   {"infor", "-h"},
                                                   {"auto", "更新完毕"},
                                                   {"patchurl", "a=b"},
                                                   {"version", ""}}));
  // This value gets the NUL as well, since the parser marks anything that starts with "--" and
  // holds a "=", before it is known to be an option or a value. The folder comes out right only
  // because the mark is stripped from separate values too.
  EXPECT_EQ(parsed.options->program_folder, "--x=1");
  EXPECT_EQ(parsed.options->face, Face::kDefault);
  // "-h" asks for help only when CLI11 leaves it over. Here --infor has taken it as its text.
  EXPECT_FALSE(parsed.options->help);

  // The last of a repeated option counts.
  const auto repeated = ParseCommandLine({"--answer", "yes", "--answer=no", "--connections", "2", "--connections=09"});
  ASSERT_TRUE(repeated.options) << repeated.error;
  EXPECT_EQ(repeated.options->answer, false);
  // "09" has no more digits than the limit of 16 and reads as 0, then 0 * 10 + 9 = 9. One leading
  // zero passes in this way, while "007" is too long.
  EXPECT_EQ(repeated.options->connections, 9);
}

// Covers both directions: options that need --make given without it, and --make given with an
// option that excludes it, with a text short of its value, or with a value of its own.
TEST(CommandLine, MakeOptionsOnlyWithMake) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--title", "x"}, {"--redirect-script"}, {"--make", "--answer", "no"}, {"--make", "--title"},
           {"--url=x"}, {"--make=1"}}) {
    EXPECT_FALSE(ParseCommandLine(args).options) << args[0];
  }
}

TEST(CommandLine, MakerWindow) {
  // --answer is accepted with the maker window: the rules exclude it only with --make and
  // --keygen.
  const auto parsed = ParseCommandLine({"--maker", "--program-folder", "/x", "--answer", "yes"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->mode, Mode::kMaker);
  EXPECT_FALSE(ParseCommandLine({"--maker", "--json"}).options);
  EXPECT_FALSE(ParseCommandLine({"--maker", "--make"}).options);
}

// The two spellings of help take different paths. "--help" is a flag that CLI11 counts, while "-h"
// is unknown to CLI11 and is picked out of the arguments it leaves over.
TEST(CommandLine, HelpAndVersion) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).options->help);
  EXPECT_TRUE(ParseCommandLine({"-h"}).options->help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).options->version);
}

// One row of the table. The name becomes part of the test's name, so GoogleTest needs it unique
// and made of letters, digits or underscores. The pointers are not copied, so they must point to
// text that lives until the tests have run, such as literals.
struct LineCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the reason, or nullptr when the line is right
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Built from the constant so that these rows follow a changed limit; the rows for days, patch
// levels and seconds spell their limits out and must be edited by hand. It is a string at
// namespace scope because the rows keep its c_str(), which has to stay valid while they run.
const std::string kConnectionsReason = "--connections takes a number from 1 to " + std::to_string(kMaxConnections);

class CommandLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLines, AcceptedOrRefusedWithTheReason) {
  const auto& c = GetParam();
  const auto parsed = ParseCommandLine(c.args);
  // The null pointer has to be sorted out first: comparing a std::string with a null C string is
  // undefined.
  if (c.error == nullptr) {
    EXPECT_TRUE(parsed.options) << parsed.error;
    // An accepted line must leave no reason behind, so a caller finds either options or an error,
    // not both.
    EXPECT_EQ(parsed.error, "");
  } else {
    EXPECT_FALSE(parsed.options);
    // The full text is compared, so this also checks which fault wins: leftover arguments first,
    // then the first broken rule in the order of the list, then a bad value. "--title" alone lacks
    // both its text and --make, and the reason is "--title goes with --make". "--expires 30" alone
    // breaks two rules, and the one about --make is listed first.
    EXPECT_EQ(parsed.error, c.error);
  }
}

// Many rows sit on an edge of the parser. 4294967296 has ten digits like the largest process id,
// 4294967295, so it passes the length check and falls to the range check. In "--answer=" followed
// by "yes", the empty value is kept, so "yes" is left over and reported as a stray argument
// instead of becoming the answer. "--make=1" still counts as --make being given, so --url beside
// it breaks no rule and the reason is the flag's value.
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
        LineCase{"SignedWithExpiry", {"--make", "--url", "u", "--sign", "k", "--expires", "30"}, nullptr},
        LineCase{"ExpiryAtTheLimits", {"--make", "--url", "u", "--sign", "k", "--expires=1", "--expires", "3650"},
                 nullptr},
        LineCase{"ExpiryWithoutSign", {"--make", "--url", "u", "--expires", "30"},
                 "--expires goes with --make --sign: only a signed page can expire"},
        LineCase{"ExpiryWithoutMake", {"--expires", "30"}, "--expires goes with --make --sign"},
        LineCase{"ExpiryZero", {"--make", "--url", "u", "--sign", "k", "--expires", "0"},
                 "--expires takes a number of days from 1 to 3650"},
        LineCase{"ExpiryTooLong", {"--make", "--url", "u", "--sign", "k", "--expires", "3651"},
                 "--expires takes a number of days from 1 to 3650"},
        LineCase{"ExpiryNotWhole", {"--make", "--url", "u", "--sign", "k", "--expires", "1.5"},
                 "--expires takes a number of days from 1 to 3650"},
        LineCase{"ExpiryNegative", {"--make", "--url", "u", "--sign", "k", "--expires=-3"},
                 "--expires takes a number of days from 1 to 3650"},
        LineCase{"ExpiryMissing", {"--make", "--url", "u", "--sign", "k", "--expires"},
                 "--expires takes a number of days from 1 to 3650"},
        LineCase{"ExpiryWithUpdateRun", {"--json", "--expires", "5"}, "--expires goes with --make --sign"},
        LineCase{"MakeWithPatches", {"--make", "--url", "u", "--previous", "a", "--patch-level", "3"}, nullptr},
        LineCase{"PatchLevelAtTheLimits", {"--make", "--url", "u", "--patch-level=1", "--patch-level", "22"}, nullptr},
        LineCase{"PreviousWithoutMake", {"--previous", "a"}, "--previous goes with --make"},
        LineCase{"PreviousWithMaker", {"--maker", "--previous", "a"}, "--previous goes with --make"},
        LineCase{"PreviousMissing", {"--make", "--url", "u", "--previous"}, "--previous needs a folder"},
        LineCase{"PreviousEmpty", {"--make", "--url", "u", "--previous="}, "--previous needs a folder"},
        LineCase{"PreviousEmptyAmongOthers", {"--make", "--url", "u", "--previous", "a", "--previous", ""},
                 "--previous needs a folder"},
        LineCase{"PreviousTakesOneFolderEachTime", {"--make", "--url", "u", "--previous", "a", "b"},
                 "unexpected argument b"},
        LineCase{"PatchLevelWithoutMake", {"--patch-level", "3"}, "--patch-level goes with --make"},
        LineCase{"PatchLevelZero", {"--make", "--url", "u", "--patch-level", "0"},
                 "--patch-level takes a number from 1 to 22"},
        LineCase{"PatchLevelTooHigh", {"--make", "--url", "u", "--patch-level=23"},
                 "--patch-level takes a number from 1 to 22"},
        LineCase{"PatchLevelNotANumber", {"--make", "--url", "u", "--patch-level", "max"},
                 "--patch-level takes a number from 1 to 22"},
        LineCase{"PatchLevelMissing", {"--make", "--url", "u", "--patch-level"},
                 "--patch-level takes a number from 1 to 22"},
        LineCase{"Keygen", {"--keygen", "--key", "release.key"}, nullptr},
        LineCase{"KeygenWithoutKey", {"--keygen"}, "--keygen needs --key KEYFILE"},
        LineCase{"KeygenWithEmptyKey", {"--keygen", "--key="}, "--key needs a file"},
        LineCase{"KeyWithoutKeygen", {"--key", "release.key"}, "--key goes with --keygen"},
        LineCase{"KeygenWithMake", {"--keygen", "--make", "--url", "u"}, "--keygen and --make cannot be used together"},
        LineCase{"KeygenWithAFace", {"--keygen", "--key", "k", "--json"}, "--json has no meaning with --keygen"},
        LineCase{"KeygenWithAFolder", {"--keygen", "--key", "k", "--program-folder", "/x"},
                 "--program-folder has no meaning with --keygen"},
        LineCase{"KeygenWithConnections", {"--keygen", "--key", "k", "--connections", "2"},
                 "--connections has no meaning with --keygen"},
        LineCase{"KeygenWithVersion", {"--keygen", "--key", "k", "--version"},
                 "--version has no meaning with --keygen"},
        LineCase{"KeygenWithMaker", {"--keygen", "--key", "k", "--maker"}, "--maker has no meaning with --keygen"},
        LineCase{"KeygenHelpNeedsNoKey", {"--keygen", "-h"}, nullptr},
        LineCase{"FacesTogether", {"--json", "--headless"}, "--headless and --json cannot be used together"},
        LineCase{"SameFaceTwice", {"--json", "--json"}, nullptr},
        LineCase{"MakerWithAFace", {"--maker", "--headless"},
                 "--maker opens a window: --headless and --json do not apply"},
        LineCase{"MakerWithMake", {"--maker", "--make", "--url", "u"}, "--maker and --make cannot be used together"},
        LineCase{"AnswerWithMake", {"--make", "--url", "u", "--answer", "no"}, "--answer has no meaning with --make"},
        LineCase{"ConnectionsWithMaker", {"--maker", "--connections", "2"}, "--connections goes with an update run"},
        LineCase{"ConnectionsWithMake", {"--make", "--url", "u", "--connections=2"},
                 "--connections goes with an update run"},
        LineCase{"TitleWithoutMake", {"--title", "t"}, "--title goes with --make"},
        LineCase{"TitleWithoutMakeOrText", {"--title"}, "--title goes with --make"},
        LineCase{"RedirectScriptWithoutMake", {"--redirect-script"}, "--redirect-script goes with --make"},
        LineCase{"VersionAsATextWithoutMake", {"--version", "2"}, "unexpected argument 2"},
        LineCase{"FlagWithAValue", {"--json=1"}, "--json takes no value"},
        LineCase{"FlagWithTrue", {"--headless=true"}, "--headless takes no value"},
        LineCase{"FlagWithAnEmptyValue", {"--json="}, "--json takes no value"},
        LineCase{"HelpWithAValue", {"--help=1"}, "--help takes no value"},
        LineCase{"MakeWithAValue", {"--make=1", "--url", "u"}, "--make takes no value"},
        LineCase{"VersionWithAValue", {"--version=1"}, "--version takes no value"},
        LineCase{"AnswerMissing", {"--answer"}, "--answer takes yes or no"},
        LineCase{"AnswerNeitherYesNorNo", {"--answer", "maybe"}, "--answer takes yes or no"},
        LineCase{"AnswerEmptyAfterEqualsLeavesTheNext", {"--answer=", "yes"}, "unexpected argument yes"},
        LineCase{"FolderMissing", {"--json", "--program-folder"}, "--program-folder needs a folder"},
        LineCase{"FolderEmpty", {"--program-folder", ""}, "--program-folder needs a folder"},
        LineCase{"FolderEmptyAfterEquals", {"--program-folder=", "--json"}, "--program-folder needs a folder"},
        LineCase{"TextMissing", {"--make", "--url", "u", "--title"}, "--title needs a text"},
        LineCase{"KeyMissing", {"--keygen", "--key"}, "--key needs a file"},
        LineCase{"StrayArgument", {"--json", "stray"}, "unexpected argument stray"},
        LineCase{"WindowsStyleOptionIsNoOption", {"/json"}, "unexpected argument /json"},
        LineCase{"DoubleDashWithoutThenRun", {"--", "--json"}, "arguments after -- go with --then-run"},
        LineCase{"ThenRunWithArguments", {"--then-run", "app.exe", "--json", "--", "--json", "-x", "--"}, nullptr},
        LineCase{"ThenRunWithoutFile", {"--then-run"}, "--then-run needs a file"},
        LineCase{"ThenRunEmpty", {"--then-run="}, "--then-run needs a file"},
        LineCase{"ThenRunWithMake", {"--make", "--url", "u", "--then-run", "a"}, "--then-run goes with an update run"},
        LineCase{"WaitPid", {"--wait-pid", "4242", "--wait-seconds", "0"}, nullptr},
        LineCase{"WaitPidZero", {"--wait-pid", "0"}, "--wait-pid takes a process id"},
        LineCase{"WaitPidNotANumber", {"--wait-pid=me"}, "--wait-pid takes a process id"},
        LineCase{"WaitPidTooLarge", {"--wait-pid", "4294967296"}, "--wait-pid takes a process id"},
        LineCase{"WaitSecondsWithoutPid", {"--wait-seconds", "5"}, "--wait-seconds goes with --wait-pid"},
        LineCase{"WaitSecondsTooLong", {"--wait-pid", "1", "--wait-seconds", "86401"},
                 "--wait-seconds takes a number from 0 to 86400"},
        LineCase{"WaitPidWithMaker", {"--maker", "--wait-pid", "1"}, "--wait-pid goes with an update run"},
        LineCase{"ProxyAndNoProxy", {"--proxy", "http://p:3128", "--no-proxy"},
                 "--proxy and --no-proxy cannot be used together"},
        LineCase{"ProxyMissing", {"--proxy"}, "--proxy needs an address"},
        LineCase{"NoProxyWithAValue", {"--no-proxy=1"}, "--no-proxy takes no value"},
        LineCase{"NoElevateWithKeygen", {"--keygen", "--key", "k", "--no-elevate"},
                 "--no-elevate goes with an update run"},
        LineCase{"EventPipeOfTheElevatedRun",
                 {"--json", "--elevated-run", "--event-pipe", "update-events-0123456789abcdef0123456789abcdef"}, nullptr},
        LineCase{"EventPipeWithoutElevatedRun", {"--event-pipe", "update-events-0123456789abcdef0123456789abcdef"},
                 "--event-pipe goes with --elevated-run"},
        LineCase{"EventPipeThatIsAFile", {"--elevated-run", "--event-pipe", "C:\\Windows\\win.ini"},
                 "--event-pipe needs the name of an event pipe"},
        LineCase{"EventPipeOfAnotherPipe", {"--elevated-run", "--event-pipe=update-events-..\\x"},
                 "--event-pipe needs the name of an event pipe"},
        LineCase{"UnknownOptionWithAValue", {"--bogus=1"}, "unknown option --bogus"},
        LineCase{"ShortOptionsDoNotCombine", {"-hx"}, "unknown option -hx"},
        LineCase{"OptionNamesKeepTheirCase", {"--JSON"}, "unknown option --JSON"},
        LineCase{"UnknownOptionBeforeOtherFaults", {"--json", "--headless", "--bogus"}, "unknown option --bogus"},
        LineCase{"ConnectionsMissing", {"--connections"}, kConnectionsReason.c_str()},
        LineCase{"ConnectionsEmptyAfterEquals", {"--connections="}, kConnectionsReason.c_str()},
        LineCase{"ConnectionsZero", {"--connections", "0"}, kConnectionsReason.c_str()},
        LineCase{"ConnectionsAboveTheLimit", {"--connections", std::to_string(kMaxConnections + 1)},
                 kConnectionsReason.c_str()},
        LineCase{"ConnectionsAtTheLimit", {"--connections", std::to_string(kMaxConnections)}, nullptr},
        LineCase{"ConnectionsSigned", {"--connections", "+5"}, kConnectionsReason.c_str()},
        LineCase{"ConnectionsHex", {"--connections", "0x5"}, kConnectionsReason.c_str()},
        LineCase{"ConnectionsWithALeadingZero", {"--connections", "09"}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The help text is written by hand, apart from the rules, so nothing else ties it to the parser's
// demand for --url with --make.
TEST(CommandLine, UsageShowsTheShortHelpAndUrlRequiredForMake) {
  const std::string usage = UsageText();
  // The trailing "[" pins --url BASE as the last part before the optional ones, outside any
  // brackets.
  EXPECT_NE(usage.find("update --make --url BASE ["), std::string::npos) << usage;
  EXPECT_EQ(usage.find("[--url BASE]"), std::string::npos) << usage;
  EXPECT_NE(usage.find("update -h | --help"), std::string::npos) << usage;
  // Looks for the bare command because the hint puts it in quotes and ends with a full stop and a
  // newline.
  EXPECT_NE(HintText().find("update --help"), std::string::npos);
}

}  // namespace
}  // namespace update
