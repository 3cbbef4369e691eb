/*
 * Builds errors that carry a text, a kind and a system code, and gets the user's text back from
 * any exception.
 */
#include "platform/errors/error.h"

#include "platform/text/utf.h"

namespace update {

// The base is initialised before the members, so ToUtf8 reads the description before it is moved
// from.
Error::Error(std::u16string description, FailureKind kind, long system_code)
    : std::runtime_error(ToUtf8(description)),
      description_(std::move(description)),
      kind_(kind),
      system_code_(system_code) {}

std::u16string DescriptionOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Description();
  return FromUtf8(e.what());
}

}  // namespace update
