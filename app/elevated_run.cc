/*
 * Hands a run over to an elevated copy: decides whether to, builds the copy's command line, starts
 * it and turns its outcome into an exit status. RunElevatedCopy ties the last three together, with
 * one callback building the arguments once the pipe name is known and the other relaying what
 * arrives to stdout. An empty result tells the caller that there is no exit status to pass on.
 */
#include "app/elevated_run.h"

#include <algorithm>
#include <iostream>

#include "platform/console/console.h"
#include "platform/errors/failure.h"
#include "platform/processes/elevation.h"
#include "platform/text/utf.h"

namespace update {

bool ShouldRunElevated(bool may_elevate, bool can_ask, bool has_update_address,
                       const std::function<bool()>& folders_may_change) {
  return may_elevate && can_ask && has_update_address && !folders_may_change();
}

std::vector<std::string> ElevatedArguments(const CommandLine& options, const std::string& pipe) {
  std::vector<std::string> args = options.arguments;
  std::vector<std::string> mark = {"--elevated-run"};
  if (options.face == Face::kJson) {
    mark.push_back("--event-pipe");
    mark.push_back(pipe);
  }
  // std::find gives the first "--", or the end when there is none, so {"--headless"} becomes
  // {"--headless", "--elevated-run"}.
  args.insert(std::find(args.begin(), args.end(), "--"), mark.begin(), mark.end());
  return args;
}

std::optional<int> RunElevatedCopy(const CommandLine& options) {
  const bool relay = options.face == Face::kJson;
  const ElevatedRun run = RunElevatedRelaying(
      OwnProgramFile(),
      [&](const std::u16string& pipe) {
        std::vector<std::u16string> args;
        for (const std::string& arg : ElevatedArguments(options, ToUtf8(pipe))) args.push_back(FromUtf8(arg));
        return args;
      },
      [relay](std::string_view bytes) {
        // Only the JSON face asked for the pipe; nothing else is let in.
        if (!relay) return;
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed per chunk so that a reader of stdout gets events as they are relayed.
        std::cout.flush();
      });
  return StatusAfterElevatedCopy(run);
}

std::optional<int> StatusAfterElevatedCopy(const ElevatedRun& run) {
  switch (run.outcome) {
    case ElevatedRun::Outcome::kEnded: return run.exit_status;
    case ElevatedRun::Outcome::kDeclined: WriteDiagnosticLine(u"update: 未获得管理员权限"); break;
    case ElevatedRun::Outcome::kNotStarted:
      WriteDiagnosticLine(u"update: 无法以管理员权限运行: " + DescribeSystemCode(run.system_code));
      break;
  }
  return std::nullopt;
}

}  // namespace update
