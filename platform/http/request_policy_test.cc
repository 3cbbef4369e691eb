/*
 * Checks the request policy by plain calls, with no network, server or real clock. Addresses are
 * parsed from literals, redirects are resolved against one parsed base, body pieces are handed
 * straight to a sink, and the watch is fed invented time points. Each test builds its own objects,
 * so no state passes between tests and their order does not matter. Failures are compared by kind,
 * or only by the fact that an HttpError was raised.
 */
#include "platform/http/request_policy.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace update {
namespace {

// Turns the exception into a value that EXPECT_EQ can compare. An address that parses gives
// kOther, which no caller here expects, so a missing exception still fails the test.
HttpFailure FailureOf(std::u16string_view url) {
  try {
    (void)ParseAddress(url);
  } catch (const HttpError& e) {
    return e.Kind();
  }
  return HttpFailure::kOther;  // no failure
}

struct AddressCase {
  const char* name;
  std::u16string url;
  std::string host;
  std::uint16_t port;
  std::string target;
  bool https;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class Address : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Address, IsTakenApart) {
  const HttpAddress address = ParseAddress(GetParam().url);
  EXPECT_EQ(address.host, GetParam().host);
  EXPECT_EQ(address.port, GetParam().port);
  EXPECT_EQ(address.target, GetParam().target);
  EXPECT_EQ(address.https, GetParam().https);
}

// The scheme may be in capitals, a fragment is dropped, user info stays out of the host, and a
// query without a path gets "/" before it. The lambda makes each name part of the test's name, so
// names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    RequestPolicy, Address,
    ::testing::Values(AddressCase{"Plain", u"http://example.com", "example.com", 80, "/", false},
                      AddressCase{"PortAndQuery", u"HTTP://h:8080/a/b?c=d#frag", "h", 8080, "/a/b?c=d", false},
                      AddressCase{"QueryOnly", u"https://h?x", "h", 443, "/?x", true},
                      AddressCase{"UserInfo", u"http://u:p@h:81/", "h", 81, "/", false},
                      AddressCase{"V6", u"http://[::1]:9/x", "::1", 9, "/x", false},
                      AddressCase{"Chinese", u"http://h/更新 1.html", "h", 80, "/%E6%9B%B4%E6%96%B0%201.html",
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestPolicy, UnusableAddressesAndOtherSchemes) {
  // 99999 does not fit a 16-bit port, "8x" is not wholly digits, and the last address never closes
  // its bracket.
  for (const char16_t* url : {u"http://", u"::::", u"http://:80/", u"http://h:99999/", u"http://h:8x/",
                              u"http://[::1/"}) {
    EXPECT_EQ(FailureOf(url), HttpFailure::kUnusableAddress) << ToUtf8(url);
  }
  for (const char16_t* url : {u"ftp://h/", u"file:///etc/passwd"}) {
    EXPECT_EQ(FailureOf(url), HttpFailure::kUnsupportedScheme) << ToUtf8(url);
  }
}

TEST(RequestPolicy, RedirectTargetsResolveAgainstTheBase) {
  // The explicit port and the directory matter: "next.html" must replace only "page.html", while
  // "?p=2" must keep the whole path.
  const HttpAddress base = ParseAddress(u"https://h:8443/dir/page.html?q=1");
  const std::pair<const char*, const char*> cases[] = {
      {"http://other/x", "http://other/x"},
      {"//other/x", "https://other/x"},
      {"/root", "https://h:8443/root"},
      {"next.html", "https://h:8443/dir/next.html"},
      {"?p=2", "https://h:8443/dir/page.html?p=2"},
  };
  for (const auto& [location, expected] : cases) {
    EXPECT_EQ(ResolveRedirect(base, location).url, expected) << location;
  }
  EXPECT_FALSE(RedirectAllowed(base, ResolveRedirect(base, "http://h/")));
  EXPECT_TRUE(RedirectAllowed(base, ResolveRedirect(base, "/x")));
  EXPECT_THROW((void)ResolveRedirect(base, "ftp://h/x"), HttpError);
  // "mailto:" has no "//", yet must count as a scheme and not as a relative path.
  EXPECT_THROW((void)ResolveRedirect(base, "mailto:a@b"), HttpError);
}

TEST(RequestPolicy, HeadersAndSwitches) {
  EXPECT_EQ(CheckedHeader(u"X-Name", u"中"), std::make_pair(std::string("X-Name"), std::string("中")));
  for (const auto& [name, value] : {std::pair<std::u16string, std::u16string>{u"", u"v"}, {u"A:B", u"v"},
                                    {u"A\nB", u"v"}, {u"A", u"v\r\nInjected: 1"}}) {
    EXPECT_THROW((void)CheckedHeader(name, value), HttpError) << ToUtf8(name) << ToUtf8(value);
  }
  for (const HttpOptionValue& off : {HttpOptionValue(false), HttpOptionValue(std::int64_t{0}),
                                     HttpOptionValue(u""), HttpOptionValue(u"0"), HttpOptionValue(u"FALSE")}) {
    EXPECT_FALSE(Truthy(off));
  }
  for (const HttpOptionValue& on : {HttpOptionValue(true), HttpOptionValue(std::int64_t{-1}),
                                    HttpOptionValue(u"True"), HttpOptionValue(u"1")}) {
    EXPECT_TRUE(Truthy(on));
  }
}

TEST(RequestPolicy, BodyInMemoryIsCappedAndAnEmptyOneIsATypeMismatch) {
  ResponseBodySink sink;
  try {
    (void)sink.Body();
    FAIL();
  } catch (const HttpError& e) {
    EXPECT_EQ(e.Kind(), HttpFailure::kEmptyBody);
    EXPECT_EQ(e.Description(), u"类型不匹配");
  }
  // Two halves fill the cap exactly and are accepted, so the single byte after them is the first
  // one over it.
  const std::vector<std::uint8_t> piece(kMaxBodyInMemory / 2, 1);
  EXPECT_EQ(sink.Add(piece, nullptr), std::nullopt);
  EXPECT_EQ(sink.Add(piece, nullptr), std::nullopt);
  EXPECT_EQ(sink.Add(std::vector<std::uint8_t>(1), nullptr), HttpFailure::kBodyOverCap);
  // With a consumer the memory cap no longer decides, even though the sink is full; the consumer's
  // refusal does.
  EXPECT_EQ(sink.Add(piece, [](std::span<const std::uint8_t>) { return false; }), HttpFailure::kBodyNotSaved);
}

TEST(RequestPolicy, BodyTakenLeavesNoneBehind) {
  ResponseBodySink sink;
  EXPECT_THROW((void)sink.Take(), HttpError);
  EXPECT_EQ(sink.Add(std::vector<std::uint8_t>{1, 2, 3}, nullptr), std::nullopt);
  EXPECT_EQ(sink.Take(), (std::vector<std::uint8_t>{1, 2, 3}));
  // The byte count survives Take, so Body gives an empty vector here and does not raise
  // kEmptyBody.
  EXPECT_TRUE(sink.Body().empty());
  EXPECT_EQ(sink.Bytes(), 3u);
}

// Time points made up, not measured: the arithmetic of the watch.
TEST(RequestPolicy, WatchEndsSilentAndCrawlingTransfers) {
  using std::chrono::milliseconds;
  const TransferWatch::Clock::time_point t0{};
  HttpSettings settings;
  settings.send_timeout = settings.receive_timeout = 1000;
  settings.minimum_speed = 1000;
  settings.speed_window_ms = 2000;

  TransferWatch silent;
  silent.Start(settings, t0);
  // The idle limit is inclusive: 999 ms of silence passes, 1000 ms does not.
  EXPECT_FALSE(silent.Stalled(0, t0 + milliseconds(999)));
  EXPECT_TRUE(silent.Stalled(0, t0 + milliseconds(1000)));

  TransferWatch crawling;  // a byte every half second: never silent, too slow
  crawling.Start(settings, t0);
  bool stalled = false;
  // The bytes come 500 ms apart, within the idle limit of 1000 ms. At i = 4 the 2000 ms window
  // closes with 4 bytes moved where 2000 were needed.
  for (int i = 1; i <= 4 && !stalled; ++i) stalled = crawling.Stalled(i, t0 + milliseconds(500 * i));
  EXPECT_TRUE(stalled);

  TransferWatch fast;
  fast.Start(settings, t0);
  // 1000 bytes every 500 ms is twice the minimum speed; the 10 seconds span several windows, so
  // the restart of a window is covered too.
  for (int i = 1; i <= 20; ++i) EXPECT_FALSE(fast.Stalled(1000u * i, t0 + milliseconds(500 * i)));
}

}  // namespace
}  // namespace update
