/*
 * Builds the progress line from one record, without touching any state.
 */
#include "maker/maker_view.h"

#include "common/strings.h"

namespace update {

std::u16string PatchingText(const PatchingProgress& progress) {
  std::u16string text = u"正在制作补丁 " + DecimalText(static_cast<long long>(progress.number)) + u"/" +
                        DecimalText(static_cast<long long>(progress.count)) + u": " + progress.file;
  // No percentage at size 0, which would divide by zero; 1 of 3 bytes gives 33, rounded down.
  if (progress.done > 0 && progress.size > 0) {
    text += u" (" + DecimalText(static_cast<long long>(progress.done * 100 / progress.size)) + u"%)";
  }
  return text;
}

}  // namespace update
