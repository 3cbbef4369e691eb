#include "app/program_folder.h"

#include <filesystem>

#include "platform/console.h"
#include "platform/file_system.h"

namespace update {

std::u16string ProgramFolder(const CommandLine& options) {
  if (!options.program_folder) return ExecutableFolder();
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(*options.program_folder, ec);
  return CorePath(ec ? *options.program_folder : absolute.lexically_normal().string());
}

}  // namespace update
