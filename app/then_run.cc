/*
 * Resolves the named program to one path, gives up the caller's folder lock, then launches. An
 * empty result means nothing was to be started, while a result with started false means the launch
 * failed.
 */
#include "app/then_run.h"

#include <filesystem>

#include "platform/console/console.h"
#include "platform/processes/program_runner.h"

namespace update {
namespace {

std::u16string NativeFolder(std::u16string_view program_folder) {
  std::u16string folder(program_folder);
#ifndef _WIN32
  // On POSIX a backslash is an ordinary file name character, so \opt\app must become /opt/app
  // before std::filesystem can split it.
  for (char16_t& c : folder) {
    if (c == u'\\') c = u'/';
  }
#endif
  return folder;
}

}  // namespace

std::u16string ThenRunTarget(std::u16string_view program_folder, std::u16string_view file) {
  const std::filesystem::path given{std::u16string(file)};
  const std::filesystem::path target =
      given.is_absolute() ? given : std::filesystem::path(NativeFolder(program_folder)) / given;
  // Works on the text alone: /opt/app/v1/../x becomes /opt/app/x, and the file need not exist.
  return target.lexically_normal().u16string();
}

std::optional<ThenRunStart> StartThenRun(const RunSettings& settings, std::u16string_view program_folder,
                                         FolderLock& lock) {
  if (!settings.then_run || settings.elevated_run) return std::nullopt;
  lock.Release();
  ThenRunStart start{ThenRunTarget(program_folder, *settings.then_run), false};
  start.started = StartDetached(start.target, settings.then_run_args, NativeFolder(program_folder));
  if (!start.started) WriteDiagnosticLine(u"update: " + std::u16string(kThenRunFailedText) + start.target);
  return start;
}

}  // namespace update
