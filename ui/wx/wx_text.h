/*
 * Converts between UTF-16 strings and the toolkit's wxString, going through UTF-8 both ways.
 */
#pragma once

#include <wx/string.h>

#include <string>

#include "platform/text/utf.h"

namespace update {

inline wxString ToWx(const std::u16string& text) { return wxString::FromUTF8(ToUtf8(text)); }
inline std::u16string FromWx(const wxString& text) { return FromUtf8(text.utf8_string()); }

}  // namespace update
