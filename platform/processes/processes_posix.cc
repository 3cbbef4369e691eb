// The process table as /proc shows it.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/processes/processes.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// The kernel keeps a process's own name in 15 bytes; a name of 15 bytes
// there may have been cut from a longer one.
constexpr std::size_t kLongestWholeComm = 14;

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadLink(const std::string& path, std::string& target) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return false;
  target.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// The executable's file name, or the first word of the command line.
std::string ExecutableName(const std::string& folder) {
  std::string target;
  if (ReadLink(folder + "/exe", target)) {
    static constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return BaseName(target);
  }
  std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  return BaseName(first);
}

std::string Comm(const std::string& folder) {
  std::ifstream file(folder + "/comm");
  std::string comm;
  std::getline(file, comm);
  return comm;
}

bool IsNamed(const std::string& folder, const std::string& name) {
  if (ExecutableName(folder) == name) return true;
  return name.size() <= kLongestWholeComm && Comm(folder) == name;
}

}  // namespace

std::vector<int> ProcessIdsNamed(std::u16string_view executable_name) {
  const std::string name = ToUtf8(executable_name);
  std::vector<int> ids;
  if (name.empty() || name.find('/') != std::string::npos) return ids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return ids;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    if (IsNamed(std::string("/proc/") + entry->d_name, name)) ids.push_back(static_cast<int>(pid));
  }
  ::closedir(proc);
  return ids;
}

void TerminateProcess(int pid) {
  // kill() with 0 or a negative id signals whole groups.
  if (pid <= 0 || pid == ::getpid()) return;
  ::kill(pid, SIGTERM);
}

}  // namespace update
