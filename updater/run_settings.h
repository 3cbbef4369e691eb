#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/connections.h"

namespace update {

// How requests reach the servers: the system's proxy configuration, no
// proxy at all, or the one proxy the command line names.
struct ProxyChoice {
  enum class Mode { kSystem, kDirect, kGiven };
  Mode mode = Mode::kSystem;
  std::u16string url;  // kGiven only
};

// Makes every request of the process go the way `choice` says; once, at
// start, in each copy of the logic (the window module on Linux has its own).
void ApplyProxyChoice(const ProxyChoice& choice);

// What the command line asks of an update run beyond its folder and face.
// Set before Form_Load.
struct RunSettings {
  // How many downloads may run at once (see MainWindow::SetConnections).
  int connections = kDefaultConnections;
  ProxyChoice proxy;
  // No file in the program folder changes while this process runs; after
  // `wait_seconds` the run ends as a failure, nothing installed.
  std::optional<std::int64_t> wait_pid;
  int wait_seconds = 60;
  // Started detached in the program folder when the run ends; relative to
  // the program folder unless absolute.
  std::optional<std::u16string> then_run;
  std::vector<std::u16string> then_run_args;
  // Whether a folder the user cannot write may be retried elevated; false
  // for --no-elevate and for the run an elevation started.
  bool may_elevate = true;
  bool elevated_run = false;
};

}  // namespace update
