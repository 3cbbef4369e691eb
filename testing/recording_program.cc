/*
 * Writes a shell script that records how it was started, and turns the files its starts leave
 * behind into Recording values. Script and reader share nothing but file names, which join the
 * script's path, the shell's process id and a suffix. The arguments file gets its final name last,
 * by a rename, so Recordings looks for that suffix and then finds the sibling files already
 * written. AwaitRecording polls Recordings until a start shows up.
 */
#include "testing/recording_program.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace update::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Strips line ends at the tail only. A file that is not there reads as empty, which leaves
// stdout_target and session empty where nothing recorded them.
std::string FirstLine(const fs::path& path) {
  std::string text = ReadAll(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Each NUL ends a part: "a\0\0" gives "a" and an empty argument. Bytes after the last NUL are
// dropped.
std::vector<std::string> SplitAtNul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t nul = bytes.find('\0'); nul != std::string::npos; nul = bytes.find('\0', from)) {
    parts.push_back(bytes.substr(from, nul - from));
    from = nul + 1;
  }
  return parts;
}

}  // namespace

void WriteRecordingScript(const std::string& path) {
  std::ofstream script(path, std::ios::binary);
  // The partial file is created before the loop, so a start without arguments still leaves an
  // (empty) .args file.
  script << "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "stem=\"$0.$$\"\n"
            "pwd > \"$stem.cwd\"\n"
            // Read before any redirection: the shell's own stdout.
            "out=$(readlink /proc/$$/fd/1)\n"
            "printf '%s\\n' \"$out\" > \"$stem.out\"\n"
            "cut -d' ' -f6 /proc/$$/stat > \"$stem.sid\"\n"
            ": > \"$stem.partial\"\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$stem.partial\"; done\n"
            "mv \"$stem.partial\" \"$stem.args\"\n";
  // Closed first: Linux can refuse to run a file that is still open for writing.
  script.close();
  ::chmod(path.c_str(), 0755);
}

std::vector<Recording> Recordings(const std::string& path) {
  const fs::path program(path);
  const std::string prefix = program.filename().string() + ".";
  std::vector<Recording> found;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives no entries instead of an exception.
  for (const auto& entry : fs::directory_iterator(program.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".args") continue;
    fs::path stem = entry.path();
    // For "tool.42.args" this leaves "tool.42", whose own extension ".42" then yields the pid
    // "42".
    stem.replace_extension();
    Recording recording;
    recording.pid = stem.extension().string().substr(1);
    recording.args = SplitAtNul(ReadAll(entry.path()));
    recording.cwd = FirstLine(fs::path(stem.string() + ".cwd"));
    recording.stdout_target = FirstLine(fs::path(stem.string() + ".out"));
    recording.session = FirstLine(fs::path(stem.string() + ".sid"));
    found.push_back(std::move(recording));
  }
  return found;
}

std::optional<Recording> AwaitRecording(const std::string& path) {
  // A wait for the state, bounded: a program that never starts fails the
  // test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    auto found = Recordings(path);
    // Directory order is unspecified, so after several starts this may be any of them.
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace update::testing
