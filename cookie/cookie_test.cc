/*
 * Replays short lists of operations on a fresh cookie jar and compares the resulting request
 * header text and the number of records. Add, Input and Clear build the operations, the TEST_P
 * body carries them out in order on one jar, and the table gives the outcome expected for one
 * owner. The last test reads the stored names and values directly, because the header text covers
 * a single owner.
 */
#include "cookie/cookie.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace update {
namespace {

using ::testing::ElementsAre;

struct Op {
  enum Kind { kAdd, kAddByInput, kClear } kind;
  // A response header block for kAdd, a "name=value; name=value" string for kAddByInput, unused
  // for kClear.
  std::u16string text;
  // The same default as JarCase::owner, so a row that names no owner reads the record it wrote.
  std::u16string id = u"agent";
};

Op Add(std::u16string headers, std::u16string id = u"agent") { return {Op::kAdd, std::move(headers), std::move(id)}; }
Op Input(std::u16string ckstr, std::u16string id = u"agent") { return {Op::kAddByInput, std::move(ckstr), std::move(id)}; }
Op Clear() { return {Op::kClear, u""}; }

// Expected both for an owner without a record and for one whose stored cookies are all marked
// deleted.
constexpr char16_t kNone[] = u"aadds=dfsf; aaaasx=bbbb; ";

struct JarCase {
  const char* name;
  std::vector<Op> ops;
  std::u16string expected;  // getCookie(owner) after the operations
  // Counts owners, not cookies: a deleted cookie stays stored, so its record still counts, and
  // input without a pair creates none.
  std::size_t records;      // records in the jar afterwards
  std::u16string owner = u"agent";
};

void PrintTo(const JarCase& c, std::ostream* os) { *os << c.name; }

class CookieJar : public ::testing::TestWithParam<JarCase> {};

TEST_P(CookieJar, GivesHeaderText) {
  const auto& c = GetParam();
  cookie jar;
  // Order matters: the first successful call for an owner creates the record and keeps duplicate
  // names, and later calls merge into it.
  for (const Op& op : c.ops) {
    switch (op.kind) {
      case Op::kAdd: jar.add(op.id, op.text); break;
      case Op::kAddByInput: jar.addByInput(op.id, op.text); break;
      case Op::kClear: jar.clear(); break;
    }
  }
  // Names added last come first, as getCookie walks them backwards; a new value for a stored name
  // does not move it.
  EXPECT_EQ(jar.getCookie(c.owner), c.expected);
  EXPECT_EQ(jar.cookieSets.size(), c.records);
}

// The header pattern is not tied to a line start, so "X-Note: Set-Cookie: a=1" counts, but a CR or
// LF must end the value. A name runs to the first "=", which makes "x; a=1" one cookie called "x;
// a" and gives "a=b=c" the value "b=c". In an existing record, b=1 then b=2 in one call appends b
// and overwrites it, leaving b=2; a new record keeps both entries of a name, and a later a=3
// changes both. Only spaces are trimmed, so " \t1 " is stored as "\t1".
INSTANTIATE_TEST_SUITE_P(
    Cookie, CookieJar,
    ::testing::Values(
        JarCase{"EmptyJar", {}, kNone, 0},
        JarCase{"AfterClear", {Add(u"Set-Cookie: a=1\r\n"), Clear()}, kNone, 0},
        JarCase{"OwnerWithoutRecord", {Add(u"Set-Cookie: a=1\r\n")}, kNone, 1, u"other"},
        JarCase{"OneCookie", {Add(u"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n")}, u"aadds=dfsf; a=1; ", 1},
        JarCase{"LastStoredIsListedFirst",
                {Add(u"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n")}, u"aadds=dfsf; b=2; a=1; ", 1},
        JarCase{"AttributesAreDropped",
                {Add(u"Set-Cookie: sid=42; path=/; secure\r\n")}, u"aadds=dfsf; sid=42; ", 1},
        JarCase{"HeaderNameInAnyCase",
                {Add(u"set-cookie: a=1\r\nSET-COOKIE: b=2\n")}, u"aadds=dfsf; b=2; a=1; ", 1},
        JarCase{"HeaderNameInsideALine", {Add(u"X-Note: Set-Cookie: a=1\r\n")}, u"aadds=dfsf; a=1; ", 1},
        JarCase{"DeletedIsLeftOut",
                {Add(u"Set-Cookie: a=1\r\n"), Add(u"Set-Cookie: a=deleted\r\n")}, kNone, 1},
        JarCase{"DeletedInCapitalsIsLeftOut",
                {Add(u"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"), Add(u"Set-Cookie: a=DELETED\r\n")},
                u"aadds=dfsf; b=2; ", 1},
        JarCase{"RealValueBringsDeletedBack",
                {Add(u"Set-Cookie: a=1\r\n"), Add(u"Set-Cookie: a=deleted\r\n"), Add(u"Set-Cookie: a=3\r\n")},
                u"aadds=dfsf; a=3; ", 1},
        JarCase{"AddStoresEmptyValue",
                {Add(u"Set-Cookie: a=1\r\n"), Add(u"Set-Cookie: a=\r\n")}, u"aadds=dfsf; a=; ", 1},
        JarCase{"InputKeepsStoredValueOnEmpty", {Input(u"a=1"), Input(u"a=")}, u"aadds=dfsf; a=1; ", 1},
        JarCase{"InputStoresNewNameWithEmptyValue", {Input(u"a=1"), Input(u"b=")}, u"aadds=dfsf; b=; a=1; ", 1},
        JarCase{"FirstRecordKeepsDuplicateNames",
                {Add(u"Set-Cookie: a=1\r\nSet-Cookie: a=2\r\n")}, u"aadds=dfsf; a=2; a=1; ", 1},
        JarCase{"NewOwnerRecordKeepsDuplicateNames",
                {Add(u"Set-Cookie: x=1\r\n", u"other"), Add(u"Set-Cookie: a=1\r\nSet-Cookie: a=2\r\n")},
                u"aadds=dfsf; a=2; a=1; ", 2},
        JarCase{"LaterAddChangesEveryEntryOfTheName",
                {Add(u"Set-Cookie: a=1\r\nSet-Cookie: a=2\r\n"), Add(u"Set-Cookie: a=3\r\n")},
                u"aadds=dfsf; a=3; a=3; ", 1},
        JarCase{"ExistingRecordKeepsLaterOfDuplicates",
                {Add(u"Set-Cookie: a=1\r\n"), Add(u"Set-Cookie: b=1\r\nSet-Cookie: b=2\r\n")},
                u"aadds=dfsf; b=2; a=1; ", 1},
        JarCase{"NamesDifferingInCaseAreTwoCookies",
                {Add(u"Set-Cookie: a=1\r\n"), Add(u"Set-Cookie: A=2\r\n")}, u"aadds=dfsf; A=2; a=1; ", 1},
        JarCase{"OwnersDifferingInCaseAreTwo",
                {Add(u"Set-Cookie: a=1\r\n"), Add(u"Set-Cookie: a=2\r\n", u"Agent")}, u"aadds=dfsf; a=2; ", 2, u"Agent"},
        JarCase{"InputWithoutFinalSemicolon", {Input(u"a=1; b=2")}, u"aadds=dfsf; b=2; a=1; ", 1},
        JarCase{"InputWithFinalSemicolon", {Input(u" a=1; b=2; ")}, u"aadds=dfsf; b=2; a=1; ", 1},
        JarCase{"EmptyInputCreatesNoRecord", {Input(u"")}, kNone, 0},
        JarCase{"InputWithoutEqualsCreatesNoRecord", {Input(u"abc")}, kNone, 0},
        JarCase{"InputPieceWithoutEqualsJoinsNextName", {Input(u"x; a=1")}, u"aadds=dfsf; x; a=1; ", 1},
        JarCase{"InputValueMayHoldEquals", {Input(u"a=b=c;\tb=2")}, u"aadds=dfsf; b=2; a=b=c; ", 1},
        JarCase{"InputMergesIntoRecordOfAdd",
                {Add(u"Set-Cookie: a=1\r\n"), Input(u"a=2; c=3")}, u"aadds=dfsf; c=3; a=2; ", 1},
        JarCase{"OnlySpacesAreTrimmed",
                {Add(u"Set-Cookie:  a = \t1 ;x\r\n")}, u"aadds=dfsf; a=\t1; ", 1},
        JarCase{"LineWithoutBreakAtEndIsNotTaken",
                {Add(u"Set-Cookie: a=1\r\nSet-Cookie: b=2")}, u"aadds=dfsf; a=1; ", 1},
        JarCase{"OnlyLineWithoutBreakCreatesNoRecord", {Add(u"Set-Cookie: a=1")}, kNone, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cookie, StoresTrimmedPairsPerOwnerInOrderOfArrival) {
  cookie jar;
  jar.add(u"agent", u"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n");
  jar.add(u"other", u"Set-Cookie: c=3\r\n");
  // The outer spaces go and a final ";" is supplied, then "d " and " 4" are trimmed one by one.
  // The pair joins the first record although another owner's was created in between.
  jar.addByInput(u"agent", u" d = 4 ");

  ASSERT_EQ(jar.cookieSets.size(), 2u);
  EXPECT_EQ(jar.cookieSets[0].owner, u"agent");
  EXPECT_THAT(jar.cookieSets[0].names, ElementsAre(u"a", u"b", u"d"));
  EXPECT_THAT(jar.cookieSets[0].values, ElementsAre(u"1", u"2", u"4"));
  EXPECT_EQ(jar.cookieSets[1].owner, u"other");
  EXPECT_THAT(jar.cookieSets[1].names, ElementsAre(u"c"));
  EXPECT_THAT(jar.cookieSets[1].values, ElementsAre(u"3"));
}

}  // namespace
}  // namespace update
