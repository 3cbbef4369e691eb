#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace update {

// Pages that web-site firewalls serve in place of content, found by their
// phrases, and how long to wait before asking once more.

// The wait for a body read as text, or 0: a reload page (under 5120 code
// units) 3000 ms, the attack page (any length) 10000 ms, a "Forbidden, ..."
// page (under 1024 code units) 1000 ms.
[[nodiscard]] std::int32_t FirewallWait(const std::u16string& text);

// Whether a body could read as text holding one of the phrases, decided on
// its bytes: false only when decoding it (BytesToBstrC with `charset` and
// `headers`) certainly gives a text without any, so it need not be decoded.
// The bytes are looked at for each phrase in GBK and in UTF-8 (and ASCII
// in any letter case for the Forbidden ones); a body that names a content
// encoding, a charset other than those (or a meta tag naming one when
// `charset` is empty), or that has comments, character references or "\u"
// escapes, which decoding resolves, may hold one.
[[nodiscard]] bool MayHoldFirewallPhrase(std::span<const std::uint8_t> body, std::u16string_view charset,
                                         std::u16string_view headers);

}  // namespace update
