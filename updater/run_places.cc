#include "updater/run_places.h"

#include "manifest/staging_layout.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// A path as the user's system writes it, for descriptions.
std::u16string Shown(std::u16string_view path) { return FromUtf8(NativePath(path)); }

std::u16string_view ParentOf(std::u16string_view path) {
  while (path.size() > 1 && path.back() == u'\\') path.remove_suffix(1);
  const auto slash = path.find_last_of(u'\\');
  if (slash == std::u16string_view::npos) return u".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

RunPlaces::RunPlaces(std::u16string program_folder)
    : program_folder_(std::move(program_folder)),
      staging_(program_folder_ + u"\\" + std::u16string(kStagingFolderName)) {}

std::optional<std::u16string> RunPlaces::RealProgramFolder() const {
  const std::lock_guard lock(mutex_);
  if (!real_program_folder_) real_program_folder_ = RealPath(program_folder_);
  return real_program_folder_;
}

std::optional<std::u16string> RunPlaces::RealStagingFolder() const {
  {
    const std::lock_guard lock(mutex_);
    if (real_staging_) return real_staging_;
  }
  // Kept only once the folder exists: before, its real path is where it
  // would be made.
  std::optional<std::u16string> real = RealPath(staging_);
  if (real && PathExists(staging_)) {
    const std::lock_guard lock(mutex_);
    real_staging_ = real;
  }
  return real;
}

std::optional<std::u16string> RunPlaces::RealFolder(std::u16string_view folder) const {
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = real_folders_.find(folder); found != real_folders_.end()) return found->second;
  }
  std::optional<std::u16string> real = RealPath(folder);
  // A folder not made yet may still be made elsewhere: kept once it exists.
  if (real && PathExists(folder)) {
    const std::lock_guard lock(mutex_);
    real_folders_.emplace(std::u16string(folder), *real);
  }
  return real;
}

void RunPlaces::FreshChecks() {
  const std::lock_guard lock(mutex_);
  real_folders_.clear();
  folders_no_link_.clear();
  real_staging_.reset();
}

bool RunPlaces::CheckNoLink(const std::u16string& place, bool folder) const {
  if (folder) {
    const std::lock_guard lock(mutex_);
    if (folders_no_link_.count(place) != 0) return true;
  }
  // Nothing there is no link (one look, as the name is not followed);
  // only a folder that exists stays what it is found to be.
  if (folder && !PathExists(place)) return false;
  if (IsLink(place)) throw Error(u"暂存文件夹中的链接不能使用,已拒绝: " + Shown(place));
  if (folder) {
    const std::lock_guard lock(mutex_);
    folders_no_link_.insert(place);
  }
  return true;
}

void RunPlaces::CheckStagingFolder() const {
  {
    const std::lock_guard lock(mutex_);
    if (folders_no_link_.count(staging_) != 0) return;
  }
  if (IsLink(staging_)) throw Error(u"暂存文件夹是一个链接,不能使用: " + Shown(staging_));
  if (PathExists(staging_)) {
    const std::lock_guard lock(mutex_);
    folders_no_link_.insert(staging_);
  }
}

void RunPlaces::CheckStagedPlace(std::u16string_view relative) const {
  // The install step lists the staging folder without following links, and
  // no write may leave it: a link on the way is refused.
  CheckStagingFolder();
  std::u16string place = staging_;
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t end = relative.find(u'\\', start);
    if (end == std::u16string_view::npos) end = relative.size();
    if (end > start) {
      place += u"\\";
      place += relative.substr(start, end - start);
      // Below a folder that is not there, nothing is.
      if (!CheckNoLink(place, end < relative.size())) return;
    }
    start = end + 1;
  }
}

void RunPlaces::CheckInstallPlace(const std::u16string& installed) const {
  // Links that stay inside the program folder are followed; a place whose
  // real folder lies outside it, or inside the staging folder, is refused.
  const std::optional<std::u16string> real_parent = RealFolder(ParentOf(installed));
  const std::optional<std::u16string> real_program = RealProgramFolder();
  if (real_parent && real_program && RealPathLiesIn(*real_parent, *real_program)) {
    const std::optional<std::u16string> real_staging = RealStagingFolder();
    if (!real_staging || !RealPathLiesIn(*real_parent, *real_staging)) return;
  }
  throw Error(DescribeFailure(FailureKind::kLinkOutside) + u": " + Shown(installed), FailureKind::kLinkOutside);
}

}  // namespace update
