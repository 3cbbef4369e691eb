#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace update::testing {

// A program running beside the test (a window under test, say): started with
// these arguments and environment changes, stdin closed, stdout and stderr
// collected into a file. The destructor kills it if it still runs.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env = {});
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();

  // Waits up to `seconds` for the program to end; its exit status, or
  // nothing when it still runs (or died of a signal).
  std::optional<int> Wait(double seconds);
  [[nodiscard]] bool Running();
  [[nodiscard]] std::string Output() const;
  [[nodiscard]] pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string output_path_;
  std::optional<int> exit_status_;
  bool reaped_ = false;
};

}  // namespace update::testing
