// patch_tool make OLD NEW PATCH | patch_tool apply OLD PATCH RESULT
// The patch engine of platform/patch from the command line, for the patch
// rows of bench/run.sh: "make" writes a patch as the maker does (default
// level), "apply" applies one as a run does, so that each can be timed beside
// the zstd tool as a process of its own. Exit status 0 done, 1 failed (the
// failure on stderr), 2 wrong command line.
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/files/file_system.h"
#include "platform/patch/zstd_patch.h"

namespace {

const char* NameOf(update::PatchFailure failure) {
  using update::PatchFailure;
  switch (failure) {
    case PatchFailure::kOldFileUnreadable: return "the old file cannot be read";
    case PatchFailure::kNewFileUnreadable: return "the new file cannot be read";
    case PatchFailure::kPatchUnreadable: return "the patch cannot be read";
    case PatchFailure::kDamagedPatch: return "the patch is damaged";
    case PatchFailure::kWindowOverCap: return "the pair needs a window over the cap";
    case PatchFailure::kWrongReference: return "the patch starts from another old file";
    case PatchFailure::kResultNotWritten: return "the output cannot be written";
    case PatchFailure::kCancelled: return "cancelled";
  }
  return "unknown failure";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: patch_tool make OLD NEW PATCH | patch_tool apply OLD PATCH RESULT\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const auto old_path = update::CorePath(argv[2]);
  const auto second = update::CorePath(argv[3]);
  const auto output = update::CorePath(argv[4]);
  std::optional<update::PatchFailure> failure;
  if (mode == "make") {
    failure = update::MakePatch(old_path, second, output);
  } else if (mode == "apply") {
    failure = update::ApplyPatch(old_path, second, output);
  } else {
    std::fprintf(stderr, "patch_tool: unknown mode %s\n", argv[1]);
    return 2;
  }
  if (failure) {
    std::fprintf(stderr, "patch_tool: %s: %s\n", argv[1], NameOf(*failure));
    return 1;
  }
  return 0;
}
