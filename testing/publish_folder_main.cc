// publish_folder FOLDER BASE_URL [TITLE] [MSG]: writes FOLDER/upinfor.html for
// the files below FOLDER, addressed below BASE_URL. Used by the demo.
#include <filesystem>
#include <iostream>

#include "platform/file_system.h"
#include "platform/utf.h"
#include "testing/publish.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: publish_folder FOLDER BASE_URL [TITLE] [MSG]\n";
    return 2;
  }
  update::ManifestSource header;
  header.version = u"1";
  header.title = argc > 3 ? update::FromUtf8(argv[3]) : u"更新为1.2版本";
  header.infor = u"";
  header.msg = argc > 4 ? update::FromUtf8(argv[4]) : u"";
  header.auto_ = u"yes";
  const auto folder = std::filesystem::absolute(argv[1]).lexically_normal().string();
  update::testing::PublishFolder(update::CorePath(folder), update::FromUtf8(argv[2]), header);
  return 0;
}
