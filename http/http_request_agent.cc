/*
 * Runs a request through its attempts and turns whatever goes wrong into a status, a text and a
 * failure kind. doOpen clears the settings of the request before, so headers, options and the
 * response file must be set after it and before doGet or doPost. These call doRequest, which
 * sends, reads the charset, produces the text and repeats once after a firewall page; they call it
 * a second time when the status is -1. The body stays in the request object or, with a response
 * file set, goes through streamed_, and the body methods choose their source by whether streamed_
 * is set. TakeResponseHead runs in the middle of the sending and decides whether the body begins,
 * continues or leaves the file.
 */
#include "http/http_request_agent.h"

#include <chrono>
#include <thread>

#include "common/search.h"
#include "common/strings.h"
#include "common/text_decoding.h"
#include "http/firewall_pages.h"
#include "http/response_decoding.h"
#include "http/response_head.h"
#include "http/streamed_body.h"
#include "platform/text/ascii.h"
#include "platform/files/file_system.h"
#include "platform/errors/error.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// The jar is filled and read under this one key, whatever address is requested.
const std::u16string kCookieOwner = u"agent";

std::u16string Words(bool value) { return value ? u"True" : u"False"; }

// The status a failed request stands for; nothing for "keep the HTTP status
// when one was stored, else -3".
std::optional<std::int16_t> StatusForFailure(HttpFailure kind) {
  // The value -1 does more than describe: doGet and doPost repeat a request that ends with it. A
  // kind moved to that group is therefore also tried again.
  switch (kind) {
    case HttpFailure::kInvalidAnswer:
    case HttpFailure::kConnectionEnded: return -1;
    case HttpFailure::kTimedOut:
    case HttpFailure::kUnusableAddress:
    case HttpFailure::kNameNotResolved:
    case HttpFailure::kUnsupportedScheme: return -2;
    default: return std::nullopt;
  }
}

// The kind of a failure that the request object raised; nothing for others.
std::optional<HttpFailure> KindOf(const std::exception& e) {
  // Exceptions of other types, such as the Error thrown for a file that could not be written, have
  // no kind here; RecordFailure records them as kOther.
  if (const auto* failure = dynamic_cast<const HttpError*>(&e)) return failure->Kind();
  return std::nullopt;
}

bool Is(const std::optional<HttpFailure>& kind, HttpFailure wanted) { return kind == wanted; }

// The bytes a request sends: a POST's body (text as UTF-8), nothing else.
std::vector<std::uint8_t> BodyBytes(const std::u16string& method, const std::u16string& text) {
  if (method != u"POST") return {};
  const std::string utf8 = ToUtf8(text);
  return {utf8.begin(), utf8.end()};
}

// The counterpart for a body given as bytes; std::visit in SendStreamingIfAsked picks between the
// two by what the variant holds.
std::vector<std::uint8_t> BodyBytes(const std::u16string& method, const std::vector<std::uint8_t>& bytes) {
  return method == u"POST" ? bytes : std::vector<std::uint8_t>();
}

// For use while another exception is being handled: one thrown by Finish would take the place of
// the failure that matters.
void CloseQuietly(StreamedBody& body) {
  try {
    body.Finish();
  } catch (const std::exception&) {
  }
}

void RealSleep(std::int32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// Without a `sleep` the waits block the thread; a caller can pass its own function to keep them
// from taking real time.
httprequestagent::httprequestagent(SleepFunction sleep)
    : httpRequest(std::make_unique<HttpRequest>()), sleep_(sleep ? std::move(sleep) : RealSleep) {
  // Case is ignored so that "Charset=" in a header matches as well.
  charsetPattern.Global = true;
  charsetPattern.IgnoreCase = true;
}

// Defined here because the header only declares StreamedBody, and destroying the unique_ptr to it
// needs the complete type.
httprequestagent::~httprequestagent() = default;

void httprequestagent::doOpen(std::u16string purl, bool pasync) {
  // The marker is taken out wherever it stands: "/a强制/b" is requested as "/a/b".
  requestUrl = ReplaceAll(purl, u"强制", u"");
  asyncMode = pasync;
  requestHeaders.RemoveAll();
  requestOptions.RemoveAll();
  errorText.clear();
  lastFailure_.reset();
  responseCharset.clear();
  statusCode = 0;
  // The file, its validator and the callback belong to one opened request. Cookies, user agent,
  // time-outs and the progress and cancel callbacks are left as they are.
  responseFile_.reset();
  rangeValidator_.clear();
  onResponseHead_ = nullptr;
}

void httprequestagent::setResponseFile(const std::u16string& path, std::u16string validator,
                                       ResponseHeadCallback on_head) {
  responseFile_ = path;
  rangeValidator_ = std::move(validator);
  onResponseHead_ = std::move(on_head);
}

void httprequestagent::AskForTheRest() {
  // Zero means that no range was asked for, which TakeResponseHead relies on, so each early return
  // below must leave it at zero.
  continueAfter_ = 0;
  if (!responseFile_ || rangeValidator_.empty() || !PathExists(*responseFile_)) return;
  continueAfter_ = FileSize(*responseFile_);
  if (continueAfter_ == 0) return;
  // With 1000 bytes in the file this asks for "bytes=1000-": offsets count from 0, so 1000 is the
  // first byte not yet held.
  httpRequest->SetRequestHeader(u"Range", u"bytes=" + DecimalText(static_cast<long long>(continueAfter_)) + u"-");
  // If the body has changed since, the server answers with the whole new one in place of a range,
  // so parts of two different bodies are not joined.
  httpRequest->SetRequestHeader(u"If-Range", rangeValidator_);
}

std::u16string httprequestagent::doGet(const std::u16string& encode) {
  std::u16string result = doRequest(u"GET", std::u16string(), encode);
  // Only -1 is worth a second call; a time-out or an unusable address (-2) is returned at once. As
  // each doRequest can itself send twice, one doGet sends at most four requests.
  if (statusCode == -1 && !Cancelled()) {
    Wait(3000);
    result = doRequest(u"GET", std::u16string(), encode);
  }
  return result;
}

// Repeats as doGet does, with the same body, so a server may receive that body more than once.
std::u16string httprequestagent::doPost(const std::u16string& encode, const RequestBody& body) {
  std::u16string result = doRequest(u"POST", body, encode);
  if (statusCode == -1 && !Cancelled()) {
    Wait(3000);
    result = doRequest(u"POST", body, encode);
  }
  return result;
}

std::u16string httprequestagent::doRequest(const std::u16string& method, const RequestBody& body,
                                           const std::u16string& charset) {
  std::u16string result;
  std::u16string working_charset = charset;
  bool retried = false;
  for (;;) {
    // Cleared for each attempt so that LastFailure speaks of the last one alone; errorText is left
    // as it was.
    lastFailure_.reset();
    try {
      httpRequest->Open(method, requestUrl, asyncMode);
      if (!userAgent.empty()) httpRequest->SetRequestHeader(u"User-Agent", userAgent);
      for (const auto& [number, value] : requestOptions) httpRequest->SetOption(number, value);
      for (const auto& [name, value] : requestHeaders) httpRequest->SetRequestHeader(name, value);
      // Read from the jar on each attempt, so a cookie set by a firewall page goes along with the
      // repeated request.
      if (cookieEnable == -1) httpRequest->SetRequestHeader(u"Cookie", cookieJar.getCookie(kCookieOwner));
      AskForTheRest();
      // A failure before the next status arrives must find 0 here, or RecordFailure would keep the
      // status of the attempt before.
      statusCode = 0;
      SendStreamingIfAsked(method, body);
      httpRequest->WaitForResponse();
      statusCode = static_cast<std::int16_t>(httpRequest->Status());
      if (cookieEnable == -1) cookieJar.add(kCookieOwner, GetAllResponseHeaders());
      // A charset given by the caller wins; Content-Type is asked only when there is none.
      if (working_charset.empty()) working_charset = CharsetFromContentType();
      responseCharset = working_charset;
      result = ResultText(working_charset);
      // After one repeat the wait is taken as 0, so the second answer is returned even if it is a
      // firewall page again.
      const std::int32_t wait = retried ? 0 : FirewallRetryWait(result, working_charset);
      if (wait == 0 || Cancelled()) return result;
      Wait(wait);
      retried = true;
    } catch (const std::exception& e) {
      RecordFailure(e);
      return result;
    }
  }
}

std::u16string httprequestagent::CharsetFromContentType() {
  const std::u16string content_type = GetResponseHeader(u"Content-Type");
  if (content_type.empty()) return {};
  charsetPattern.Pattern = u"charset=([a-zA-Z0-9\\-]{1,})";
  const auto matches = charsetPattern.Execute(content_type);
  // "text/html; Charset=GB2312" gives "gb2312". No match gives the empty text, which leaves the
  // charset open for the decoding.
  std::u16string charset = matches.empty() ? std::u16string() : LowerAscii(matches[0].SubMatches[0]);
  ShowDebugMessage(content_type + u"  ===" + charset, false);
  return charset;
}

// An empty body in the file is thrown to doRequest's handler: a status of 200 stays, while
// LastFailure becomes kEmptyBody and the description says that no data came.
std::u16string httprequestagent::ResultText(const std::u16string& charset) {
  if (!streamed_) return DecodeResponse(charset);
  // No body at all gives no byte array, as for a body held in memory.
  if (streamed_->Size() == 0) throw HttpError(HttpFailure::kEmptyBody);
  return {};
}

std::int32_t httprequestagent::FirewallRetryWait(const std::u16string& result, const std::u16string& charset) {
  if (!streamed_) return FirewallWait(result);
  // A body too long to be read as text can only be the attack page.
  if (!streamed_->Whole()) return streamed_->HoldsAttackPhrase() ? 10000 : 0;
  // Most files cannot hold a phrase, which their bytes tell without decoding them.
  const std::u16string headers = GetAllResponseHeaders();
  // Both calls must get the same charset and headers, because an answer of false holds only for
  // that way of decoding.
  if (!MayHoldFirewallPhrase(streamed_->Head(), charset, headers)) return 0;
  return FirewallWait(BytesToBstrC(streamed_->Head(), charset, headers));
}

void httprequestagent::RecordFailure(const std::exception& e) {
  const std::optional<HttpFailure> kind = KindOf(e);
  std::u16string t = TrimSpaces(DescriptionOf(e));
  // Line breaks are dropped to keep the description and the debug message on one line.
  t = ReplaceAll(ReplaceAll(t, u"\n", u""), u"\r", u"");
  // The three words at the end tell the kind: a time-out reads "TrueFalseFalse".
  ShowDebugMessage(u"timeout=" + DecimalText(resolveTimeout) + u"url=" + requestUrl +
                       u" doRequest.err=" + t + u"=" + Words(Is(kind, HttpFailure::kTimedOut)) +
                       Words(Is(kind, HttpFailure::kInvalidAnswer)) +
                       Words(Is(kind, HttpFailure::kConnectionEnded)),
                   false);
  // A mapped kind replaces even a stored HTTP status: a connection cut while a 200 was being read
  // gives -1. Other failures keep a positive status, so a 404 with an empty body stays 404, and a
  // failed file write during sending, when the status is still 0, gives -3.
  if (const auto status = kind ? StatusForFailure(*kind) : std::nullopt) {
    statusCode = *status;
  } else if (statusCode <= 0) {
    statusCode = -3;
  }
  errorText = Is(kind, HttpFailure::kEmptyBody) ? u"服务器返回空数据" : t;
  // An exception without a kind must still set a value, since an empty lastFailure_ means that the
  // request was answered.
  lastFailure_ = kind.value_or(HttpFailure::kOther);
}

void httprequestagent::Wait(std::int32_t milliseconds) const { sleep_(milliseconds); }

void httprequestagent::SendStreamingIfAsked(const std::u16string& method, const RequestBody& body) {
  // Dropped even when no file is set: a streamed_ left from an earlier request would make the body
  // methods read the wrong source.
  streamed_.reset();
  if (responseFile_) streamed_ = std::make_unique<StreamedBody>(*responseFile_, continueAfter_);
  try {
    const std::vector<std::uint8_t> bytes = std::visit([&](const auto& b) { return BodyBytes(method, b); }, body);
    if (streamed_) {
      // Both callbacks use streamed_ while SendInto runs, so it must not be replaced until the
      // call returns.
      httpRequest->SendInto([this](std::span<const std::uint8_t> piece) { return streamed_->Add(piece); }, bytes,
                            [this](std::int32_t status, std::u16string_view headers) {
                              return TakeResponseHead(status, headers);
                            });
    } else {
      httpRequest->Send(bytes);
    }
  } catch (...) {
    // The file is closed whatever happened: on Windows a file still open
    // keeps its name after it is deleted.
    if (streamed_) CloseQuietly(*streamed_);
    // The file's own failure (a full disk) says more than "not saved".
    if (streamed_ && !streamed_->WriteFailure().empty()) throw Error(streamed_->WriteFailure());
    throw;
  }
  // Here there is no earlier failure to protect, so an exception from Finish goes on to doRequest
  // and counts as a failed attempt.
  if (streamed_) streamed_->Finish();
}

bool httprequestagent::TakeResponseHead(std::int32_t status, std::u16string_view headers) {
  // Stays so whenever no range was asked for, whatever the status: even an error page then begins
  // the file.
  FileUse use = FileUse::kBegun;
  if (continueAfter_ > 0) {
    const std::optional<std::u16string> range = HeaderValue(headers, u"Content-Range");
    const std::optional<std::uint64_t> start = range ? ContentRangeStart(*range) : std::nullopt;
    // With 1000 bytes held, a 206 whose Content-Range is "bytes 1000-4999/5000" is appended. A 206
    // that starts elsewhere or names no start, and a 416, leave the file alone; a 200 begins it
    // again.
    if (status == 206 && start == continueAfter_) {
      use = FileUse::kContinued;
    } else if (status < 200 || status > 299 || status == 206) {
      // A part from elsewhere is no more the file than an error page is.
      use = FileUse::kKept;
    }
  }
  const auto body_use = use == FileUse::kBegun       ? StreamedBody::Use::kWhole
                        : use == FileUse::kContinued ? StreamedBody::Use::kContinuation
                                                     : StreamedBody::Use::kNotTheFile;
  if (!streamed_->Take(body_use)) return false;
  // Replaced only when the file begins anew. In the other two cases the held bytes still belong to
  // the old validator, which the next attempt sends.
  if (use == FileUse::kBegun) rangeValidator_ = RangeValidator(headers);
  // Called from inside the transfer (a C callback on Linux): nothing may
  // leave it as an exception; a caller's failure there ends the transfer.
  try {
    if (onResponseHead_) onResponseHead_(status, headers, use);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::u16string httprequestagent::DecodeResponse(const std::u16string& encode) {
  if (!streamed_) return DecodeResponseText(httpRequest->ResponseBody(), encode, GetAllResponseHeaders());
  // No body at all gives no byte array, as for a body held in memory.
  if (streamed_->Size() == 0) throw HttpError(HttpFailure::kEmptyBody);
  // Whole tells that Head holds the entire body; a longer one is not decoded and gives the empty
  // text.
  return streamed_->Whole() ? BytesToBstrC(streamed_->Head(), encode, GetAllResponseHeaders()) : u"";
}

// Decodes the last body again, perhaps in another charset. A failure gives the empty text and
// leaves the status and description alone.
std::u16string httprequestagent::getResponse(const std::u16string& encode) {
  try {
    return DecodeResponse(encode);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::uint8_t> httprequestagent::ResponseBody() {
  try {
    // Reads the file as a whole, so after a continued body the result includes the bytes that were
    // there before this request.
    if (streamed_) return streamed_->Size() == 0 ? std::vector<std::uint8_t>() : ReadFileBytes(*responseFile_);
    return httpRequest->ResponseBody();
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::uint8_t> httprequestagent::DecodedResponseBody() {
  try {
    return ContentDecodedBody(ResponseBody(), GetAllResponseHeaders());
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::uint8_t> httprequestagent::TakeDecodedResponseBody() {
  try {
    // A body in the response file is read from it, as ResponseBody does.
    std::vector<std::uint8_t> body = streamed_ ? ResponseBody() : httpRequest->TakeResponseBody();
    // The bytes are moved along, so a body without a content encoding need not be copied.
    return ContentDecodedBody(std::move(body), GetAllResponseHeaders());
  } catch (const std::exception&) {
    return {};
  }
}

void httprequestagent::ForgetResponseBody() {
  // A body in the response file takes no such memory, and the file must stay for the caller.
  if (streamed_) return;
  try {
    (void)httpRequest->TakeResponseBody();
  } catch (const std::exception&) {
  }
}

std::optional<std::u16string> httprequestagent::ResponseFileCRC32() const {
  // A status of 0 or below means that the attempt failed, and the sum of a body cut short must not
  // pass for that of the file.
  if (!streamed_ || statusCode <= 0) return std::nullopt;
  return streamed_->FileCRC32();
}

std::int32_t httprequestagent::Length() {
  try {
    // A body of five bytes gives 4. One byte and no body both give 0, so 0 does not tell them
    // apart.
    if (streamed_) return streamed_->Size() == 0 ? 0 : static_cast<std::int32_t>(streamed_->Size() - 1);
    // A body given up (ForgetResponseBody) is none.
    const std::size_t size = httpRequest->ResponseBody().size();
    return size == 0 ? 0 : static_cast<std::int32_t>(size - 1);
  } catch (const std::exception&) {
    return 0;
  }
}

// Gives the empty text when the headers cannot be read, so that this alone does not turn an
// answered request into a failed one.
std::u16string httprequestagent::GetAllResponseHeaders() {
  try {
    return httpRequest->GetAllResponseHeaders();
  } catch (const std::exception& e) {
    ShowDebugMessage(u"GetAllResponseHeaders " + DescriptionOf(e), false);
    return {};
  }
}

std::u16string httprequestagent::GetResponseHeader(const std::u16string& header) {
  try {
    return httpRequest->GetResponseHeader(header);
  } catch (const std::exception& e) {
    ShowDebugMessage(u"GetResponseHeader " + DescriptionOf(e), false);
    return {};
  }
}

std::u16string httprequestagent::getCharset() {
  if (responseCharset.empty()) {
    try {
      // The detected name is kept until doOpen or the next answer sets it anew; when detection
      // fails it stays empty and the next call tries again.
      responseCharset = DetectCharset(streamed_ ? ResponseBody() : httpRequest->ResponseBody());
    } catch (const std::exception&) {
    }
  }
  return responseCharset;
}

void httprequestagent::setOption(std::int16_t i, const HttpOptionValue& optvalue) {
  // The first value given for a number stands until doOpen empties the map.
  requestOptions.AddIfAbsent(i, optvalue);
}

void httprequestagent::setRequestHeader(const std::u16string& key, const std::u16string& value) {
  // Dropped in any letter case, which leaves the Host header to follow from the address.
  if (LowerAscii(key) == u"host") return;
  requestHeaders.AddIfAbsent(key, value);
}

void httprequestagent::setProxy(const std::u16string& ip) {
  try {
    httpRequest->SetProxy(2, ip);
  } catch (const std::exception&) {
  }
}

void httprequestagent::addCookie(const std::u16string& ckstr) { cookieJar.addByInput(kCookieOwner, ckstr); }

std::u16string httprequestagent::getCookie() { return cookieJar.getCookie(kCookieOwner); }

void httprequestagent::clearCookie() {
  cookieJar.clear();
  // The new object is created before the old one is let go: if that raises, the old one stays in
  // use, though the jar is already empty.
  httpRequest = std::make_unique<HttpRequest>();
  // The new object knows neither callback, so both are set again from the agent's copies. A
  // deadline is not kept in the agent and must be set again by the caller.
  httpRequest->SetProgressCallback(progress_);
  httpRequest->SetCancelCheck(cancelled_);
}

void httprequestagent::setProgressCallback(HttpRequest::ProgressCallback callback) {
  progress_ = std::move(callback);
  httpRequest->SetProgressCallback(progress_);
}

void httprequestagent::setCancelCheck(std::function<bool()> cancelled) {
  // Kept here as well because Cancelled asks it between attempts, when the request object is not
  // running.
  cancelled_ = std::move(cancelled);
  httpRequest->SetCancelCheck(cancelled_);
}

void httprequestagent::setDeadline(std::int32_t milliseconds) { httpRequest->SetDeadline(milliseconds); }

void httprequestagent::setTimeouts(std::int32_t ResolveTimeout, std::int32_t ConnectTimeout,
                                   std::int32_t SendTimeout, std::int32_t ReceiveTimeout) {
  // Kept only for the debug message in RecordFailure; the request object gets its own value below.
  resolveTimeout = ResolveTimeout;
  try {
    httpRequest->SetTimeouts(ResolveTimeout, ConnectTimeout, SendTimeout, ReceiveTimeout);
  } catch (const std::exception&) {
  }
}

}  // namespace update
