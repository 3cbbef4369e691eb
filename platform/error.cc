/*
 * Keeps an error's text twice, as UTF-8 for what() and as UTF-16 for the user, and finds the best
 * text of any exception.
 */
#include "platform/error.h"

#include "platform/utf.h"

namespace update {

Error::Error(std::u16string description)
    : std::runtime_error(ToUtf8(description)), description_(std::move(description)) {}

std::u16string DescriptionOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->Description();
  return FromUtf8(e.what());
}

}  // namespace update
