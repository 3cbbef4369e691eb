#include "app/program_folder.h"

#include <filesystem>

#include "platform/console/console.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {

std::u16string ProgramFolder(const CommandLine& options) {
  if (!options.program_folder) return ExecutableFolder();
  // Built from UTF-16, the path keeps every character on both systems (a
  // narrow path on Windows would pass through the ANSI code page).
  const std::filesystem::path given(FromUtf8(*options.program_folder));
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
  std::u16string folder = (ec ? given : absolute.lexically_normal()).generic_u16string();
  for (char16_t& c : folder) {
    if (c == u'/') c = u'\\';
  }
  return folder;
}

std::optional<std::string> ProgramFolderProblem(const CommandLine& options) {
  if (!options.program_folder) return std::nullopt;
#ifndef _WIN32
  // Inside, "\\" separates folders: a real name holding one would be read
  // as two, and the run would work on another folder.
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(*options.program_folder, ec).string();
  if ((ec ? *options.program_folder : absolute).find('\\') != std::string::npos) {
    return "--program-folder " + *options.program_folder + ": a path holding \"\\\" cannot be used";
  }
#endif
  // Read as "nothing to update", a mistyped folder would hide the mistake.
  const std::u16string folder = ProgramFolder(options);
  if (FolderExists(folder)) return std::nullopt;
  if (PathExists(folder)) return "--program-folder " + *options.program_folder + " is not a folder";
  return "--program-folder " + *options.program_folder + ": no such folder";
}

}  // namespace update
