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

std::optional<std::string> ProgramFolderProblem(const CommandLine& options) {
  if (!options.program_folder) return std::nullopt;
  // Read as "nothing to update", a mistyped folder would hide the mistake.
  const std::u16string folder = ProgramFolder(options);
  if (FolderExists(folder)) return std::nullopt;
  if (PathExists(folder)) return "--program-folder " + *options.program_folder + " is not a folder";
  return "--program-folder " + *options.program_folder + ": no such folder";
}

}  // namespace update
