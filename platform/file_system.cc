// What both file-system backends share.
#include <algorithm>

#include "platform/file_system.h"
#include "platform/utf.h"

namespace update {

// Both systems take "/" between parts; the core writes "\".
std::u16string CorePath(std::string_view native) {
  std::u16string path = FromUtf8(native);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

}  // namespace update
