/*
 * Sends one GET through the caller's agent with a fixed set of headers, and turns a status number
 * into an error text. The two functions share no state: the caller passes the status in itself.
 */
#include "updater/run_request.h"

#include <utility>

#include "common/strings.h"

namespace update {

std::u16string RequestWithRunHeaders(httprequestagent& agent, const std::u16string& url,
                                     const std::u16string& charset, HttpRequest::ProgressCallback progress,
                                     const BodyFile* body_file, std::int32_t deadline_ms) {
  // Set on every call, defaults included, so a reused agent does not keep the callback or deadline
  // of its previous request.
  agent.setProgressCallback(std::move(progress));
  agent.setDeadline(deadline_ms);
  agent.doOpen(url, false);
  if (body_file) agent.setResponseFile(body_file->path, body_file->validator, body_file->on_head);
  agent.setOption(kOptionEnableRedirects, true);
  agent.setRequestHeader(u"Accept", u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  agent.setRequestHeader(u"Accept-Language", u"zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3");
  agent.setRequestHeader(u"Connection", u"Keep-Alive");
  return agent.doGet(charset);
}

std::u16string HttpErrorText(std::int32_t status) {
  // Zero or below counts as no answer. 204 gives an empty text, while 304 lies outside 200 to 299
  // and gives one.
  if (status <= 0 || (status >= 200 && status <= 299)) return {};
  return u"服务器返回了 HTTP 状态 " + DecimalText(status);
}

}  // namespace update
