// The one place where a request failure's kind becomes the text a user reads.
#include <string>

#include "platform/http/http_request.h"
#include "platform/text/utf.h"

namespace update {

std::u16string DescribeHttpFailure(HttpFailure kind, std::u16string_view detail) {
  const std::u16string cause(detail);
  switch (kind) {
    case HttpFailure::kTimedOut: return u"操作超时";
    case HttpFailure::kUnusableAddress: return u"URL 无效";
    case HttpFailure::kNameNotResolved: return u"无法解析服务器的名称或地址";
    case HttpFailure::kUnsupportedScheme: return u"URL 未使用可识别的协议";
    case HttpFailure::kConnectionEnded: return u"与服务器的连接意外终止";
    case HttpFailure::kInvalidAnswer: return u"服务器返回的信息无效或不可识别";
    case HttpFailure::kCannotConnect: return u"无法与服务器建立连接";
    case HttpFailure::kProxyUnreachable: return u"无法连接到代理服务器";
    case HttpFailure::kProxyAuthRequired: return u"代理服务器要求身份验证";
    case HttpFailure::kTooManyRedirects: return u"重定向失败: 重定向次数过多";
    // The TLS library's own words are English: the kind alone speaks.
    case HttpFailure::kBadCertificate: return u"服务器的安全证书无效";
    case HttpFailure::kCertificateUnknownIssuer: return u"服务器的安全证书不是由受信任的证书颁发机构颁发的";
    case HttpFailure::kCertificateNameMismatch: return u"服务器的安全证书与服务器的名称不符";
    case HttpFailure::kCertificateExpired: return u"服务器的安全证书已过期或尚未生效";
    case HttpFailure::kSecureChannelFailure: return u"安全连接失败: " + cause;
    case HttpFailure::kBodyNotSaved: return u"响应正文无法保存";
    case HttpFailure::kOutOfMemory: return u"内存不足";
    case HttpFailure::kBodyOverCap:
      return u"响应正文超过 " + FromUtf8(std::to_string(kMaxBodyInMemory >> 20)) + u" MiB 的上限";
    case HttpFailure::kRedirectRefused:
      return u"重定向被拒绝: 目标不是 http 或 https 地址,或从 https 降到了 http";
    case HttpFailure::kNoResponseYet: return u"尚未收到服务器的响应";
    case HttpFailure::kEmptyBody: return u"类型不匹配";
    case HttpFailure::kNotOpened: return u"请先调用 Open 方法";
    case HttpFailure::kBadHeaderName: return u"标头名称无效";
    case HttpFailure::kBadHeaderValue: return u"标头的值无效";
    case HttpFailure::kHeaderAbsent: return u"找不到请求的标头";
    case HttpFailure::kCannotCreate: return u"无法创建 HTTP 请求对象";
    case HttpFailure::kCancelled: return u"操作已取消";
    case HttpFailure::kOther: break;
  }
  return u"请求失败: " + cause;
}

HttpError::HttpError(HttpFailure kind, std::u16string_view detail)
    : Error(DescribeHttpFailure(kind, detail)), kind_(kind) {}

}  // namespace update
