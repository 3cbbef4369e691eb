// File routines meeting Linux permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/file_routines.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

namespace update {
namespace {

using testing::TempFolder;

TEST(ReadTextFile, UnreadableFileRaises) {
  TempFolder dir;
  const auto path = dir.Write(u"update.txt", "http://x/");
  ::chmod(NativePath(path).c_str(), 0);
  // Root can read a file whatever its mode bits, so the read runs without privileges. The lambda
  // answers 0 for the expected refusal, 1 if the read succeeded and 2 for an Error with another
  // beginning.
  const int status = testing::RunUnprivileged([&] {
    try {
      (void)ReadTextFile(path, false);
      return 1;
    } catch (const Error& e) {
      return e.Description().rfind(u"拒绝访问", 0) == 0 ? 0 : 2;
    }
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace update
