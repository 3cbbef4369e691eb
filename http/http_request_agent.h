#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cookie/cookie.h"
#include "http/ordered_map.h"
#include "platform/http/http_request.h"
#include "platform/patterns/regexp.h"

namespace update {

// The agent through which every request of the updater goes. A caller opens
// a request (`doOpen`), gathers options and headers, then `doGet` or `doPost`
// gives the answer as decoded text; `status`, `Description` and the response
// members tell the rest.
//
// No failure of a request reaches the caller: it becomes a status code
// (the HTTP status, or -1 invalid answer / connection ended, -2 time-out or
// unusable address, -3 any other failure) and a description text. Pages that
// web-site firewalls serve in place of content are requested once more.
//
// Not thread-safe: an agent belongs to the thread that created it.
class httprequestagent {
 public:
  // Suspends the calling thread for a number of milliseconds.
  using SleepFunction = std::function<void(std::int32_t)>;
  // A text body is sent as UTF-8; bytes as they are.
  using RequestBody = std::variant<std::u16string, std::vector<std::uint8_t>>;

  // Raises Error when the platform request object cannot be created.
  explicit httprequestagent(SleepFunction sleep = nullptr);
  ~httprequestagent();
  httprequestagent(const httprequestagent&) = delete;
  httprequestagent& operator=(const httprequestagent&) = delete;

  // Cookies are sent and kept only while this holds -1.
  std::int16_t cookieEnable = 0;

  void doOpen(std::u16string purl, bool pasync);
  std::u16string doGet(const std::u16string& encode = {});
  // Kept for completeness: nothing on the run path calls it.
  std::u16string doPost(const std::u16string& encode, const RequestBody& body);
  // Kept for completeness: nothing on the run path calls it.
  void setProxy(const std::u16string& ip);
  // The description of the failed attempt; an attempt repeated after a cut
  // connection keeps the first one's text until the next doOpen, so decide
  // on LastFailure, never on this text.
  [[nodiscard]] std::u16string Description() const { return errorText; }
  // How the last attempt of the last request failed: nothing when it was
  // answered (whatever the HTTP status) and its body read.
  [[nodiscard]] std::optional<HttpFailure> LastFailure() const { return lastFailure_; }
  // Whether the last response came over HTTP/2 or newer: its server takes
  // many requests at once on one connection.
  [[nodiscard]] bool ResponseMultiplexed() const { return httpRequest && httpRequest->Multiplexed(); }
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] std::u16string getResponse(const std::u16string& encode);
  [[nodiscard]] std::u16string GetAllResponseHeaders();
  [[nodiscard]] std::u16string GetResponseHeader(const std::u16string& header);
  // Kept for completeness: nothing on the run path calls it.
  void setUserAgent(const std::u16string& puseragent) { userAgent = puseragent; }
  // A copy of the last response's body; empty when there is none.
  [[nodiscard]] std::vector<std::uint8_t> ResponseBody();
  // The same with its content encoding (gzip, deflate) undone: the bytes
  // the text was decoded from. Empty when there is none or it cannot be
  // undone.
  [[nodiscard]] std::vector<std::uint8_t> DecodedResponseBody();
  // The same, given up by the agent (no copy where there is nothing to
  // undo): for a caller that has the text and needs the bytes once more.
  // ResponseBody and DecodedResponseBody are empty afterwards.
  [[nodiscard]] std::vector<std::uint8_t> TakeDecodedResponseBody();
  // Frees the last response's body held in memory, for a caller that needs
  // no more than its text; ResponseBody is empty afterwards.
  void ForgetResponseBody();
  // The body's highest index (its length less one); 0 when there is none.
  [[nodiscard]] std::int32_t Length();
  // The CRC-32 of the response file, summed while the body arrived; nothing
  // when the file does not hold that body alone from its start (a
  // continued or failed one): then only reading the file tells.
  [[nodiscard]] std::optional<std::u16string> ResponseFileCRC32() const;
  void setOption(std::int16_t i, const HttpOptionValue& optvalue);
  void setRequestHeader(const std::u16string& key, const std::u16string& value);
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] std::u16string getUserAgent() const { return userAgent; }
  // Kept for completeness: nothing on the run path calls it.
  [[nodiscard]] std::u16string getCharset();
  // Kept for completeness: nothing on the run path calls it.
  void addCookie(const std::u16string& ckstr);
  [[nodiscard]] std::u16string getCookie();
  // Empties the jar and replaces the request object, whose time-outs and
  // proxy fall back to the defaults. Raises when it cannot be created.
  // Kept for completeness: nothing on the run path calls it.
  void clearCookie();
  [[nodiscard]] std::int16_t status() const { return statusCode; }
  // Kept for completeness: nothing on the run path calls it.
  void setTimeouts(std::int32_t ResolveTimeout, std::int32_t ConnectTimeout,
                   std::int32_t SendTimeout, std::int32_t ReceiveTimeout);
  // Each following request must be done within this many milliseconds
  // (0: no limit), else it fails as the time-out does.
  void setDeadline(std::int32_t milliseconds);
  // Tells `callback` how the body of each following request arrives (see
  // HttpRequest::ProgressCallback), until another callback or nullptr is set;
  // kept across doOpen and clearCookie.
  void setProgressCallback(HttpRequest::ProgressCallback callback);
  // Ends each following request as cancelled once `cancelled` says so (see
  // HttpRequest::SetCancelCheck), and skips the waits and repeated attempts
  // then; kept across doOpen and clearCookie.
  void setCancelCheck(std::function<bool()> cancelled);
  // What the body of a response did to the response file.
  enum class FileUse {
    kBegun,      // the file holds this body from its start
    kContinued,  // appended to the kept bytes (a 206 from where they end)
    kKept,       // an answer that is no success: the kept bytes stay, its body is not written
  };
  // Told of the final response's head (status, "Name: value" lines) and of
  // what its body does to the file, before the first byte is written.
  using ResponseHeadCallback = std::function<void(std::int32_t status, std::u16string_view headers, FileUse use)>;

  // The next request's body goes to this file while it arrives, instead of
  // memory (forgotten at the next doOpen). Such a body is not read as text:
  // doGet and doPost give the empty text, and getResponse reads a
  // page-sized body as text when asked (a longer one gives the empty text).
  // The firewall pages are looked for all the same: in a page-sized body
  // when its bytes may hold a phrase, in a longer one only the attack
  // phrase. ResponseBody reads the file.
  //
  // With a `validator` (a strong ETag or a Last-Modified the server gave for
  // the body the file holds the start of), each attempt asks only for the
  // bytes after those the file holds (Range, and If-Range with the
  // validator): a 206 from there is appended, any other success begins the
  // file again (its validator is used for the next attempt), any other
  // answer leaves the file as it is. An attempt cut short is so continued
  // by the next one.
  void setResponseFile(const std::u16string& path, std::u16string validator = {},
                       ResponseHeadCallback on_head = nullptr);

 private:
  std::u16string doRequest(const std::u16string& method, const RequestBody& body,
                           const std::u16string& charset);
  // Asks for the rest of a body the response file holds the start of.
  void AskForTheRest();
  // Sends the request; its body goes to responseFile_ when one is set.
  void SendStreamingIfAsked(const std::u16string& method, const RequestBody& body);
  // One attempt's charset step: the charset named by Content-Type.
  [[nodiscard]] std::u16string CharsetFromContentType();
  // Decides from the final response's head what its body is to the file.
  bool TakeResponseHead(std::int32_t status, std::u16string_view headers);
  // The body as text; raises what reading the response raises.
  [[nodiscard]] std::u16string DecodeResponse(const std::u16string& encode);
  // What doGet and doPost give: the body as text, or for a body in the
  // response file the empty text; raises what reading the response raises.
  [[nodiscard]] std::u16string ResultText(const std::u16string& charset);
  // The wait before a repeated attempt, or none.
  [[nodiscard]] std::int32_t FirewallRetryWait(const std::u16string& result, const std::u16string& charset);
  // Sets the status and the description from what a request raised.
  void RecordFailure(const std::exception& e);
  void Wait(std::int32_t milliseconds) const;
  [[nodiscard]] bool Cancelled() const { return cancelled_ && cancelled_(); }

  std::unique_ptr<HttpRequest> httpRequest;
  std::int16_t statusCode = 0;
  std::u16string errorText;
  std::optional<HttpFailure> lastFailure_;
  std::u16string requestUrl;
  bool asyncMode = false;
  cookie cookieJar;
  std::u16string responseCharset;
  std::u16string userAgent;
  OrderedMap<std::u16string, std::u16string> requestHeaders;
  OrderedMap<std::int16_t, HttpOptionValue> requestOptions;
  RegExp charsetPattern;
  std::int32_t resolveTimeout = 0;
  SleepFunction sleep_;
  HttpRequest::ProgressCallback progress_;
  std::function<bool()> cancelled_;
  std::optional<std::u16string> responseFile_;
  std::u16string rangeValidator_;
  std::uint64_t continueAfter_ = 0;  // this attempt's, from the file
  ResponseHeadCallback onResponseHead_;
  // The last response's body, when it went to responseFile_.
  std::unique_ptr<class StreamedBody> streamed_;
};

}  // namespace update
