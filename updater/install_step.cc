/*
 * Runs InstallTransaction for a start of the program and for its install stage, returning nothing
 * on success and a text to show when recovering or moving files fails. Each function builds its
 * own transaction, so only the journal and backups on disk link a cut-short install to its
 * recovery. Recovery has to come first, because Begin clears the backups folder and writes a new
 * journal.
 */
#include "updater/install_step.h"

#include "manifest/staging_layout.h"
#include "platform/console/console.h"
#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// Where an install that cannot be made whole left the user's files, and
// how to end the state by hand.
std::u16string RecoveryGuidance(const std::u16string& staging) {
  const auto shown = [](const std::u16string& path) { return FromUtf8(NativePath(path)); };
  return u"。原有文件中已被替换的,其备份在 " + shown(staging + u"\\" + std::u16string(kBackupFolderName)) +
         u"(或在原文件旁,名为“原名.bak~…”);新文件在 " + shown(staging) + u"。请核对程序文件夹中的文件,必要时从备份取回,然后删除 " +
         shown(staging + u"\\" + std::u16string(kJournalName)) + u" 再运行";
}

}  // namespace

std::optional<std::u16string> RecoverInterruptedInstall(const RunPlaces& places) {
  const std::u16string& program = places.ProgramFolder();
  const std::u16string& staging = places.StagingFolder();
  try {
    InstallTransaction install(program, staging);
    const std::u16string backups = u"\\" + std::u16string(kBackupFolderName);
    // Recover calls this for every place before it changes anything. One relative place stands for
    // three: "\a\b" is checked as target, as staged file and as backup, since a rollback moves
    // files between them.
    const auto outcome = install.Recover([&](const std::u16string& relative) {
      places.CheckInstallPlace(program + relative);
      places.CheckStagedPlace(relative);
      places.CheckStagedPlace(backups + relative);
    });
    if (outcome == InstallTransaction::Recovery::kFinished) {
      WriteDiagnosticLine(u"update: 上次中断的安装已完成");
    } else if (outcome == InstallTransaction::Recovery::kRestored) {
      WriteDiagnosticLine(u"update: 上次中断的安装已撤销,原有文件已还原");
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    return u"上次中断的安装无法恢复: " + DescriptionOf(e) + RecoveryGuidance(staging);
  }
}

InUseRetry ReportedInUseRetry() {
  return SystemInUseRetry([](std::u16string_view path) {
    WriteDiagnosticLine(u"update: " + DescribeFailure(FailureKind::kInUse) + u",稍候重试: " +
                        FromUtf8(NativePath(path)));
  });
}

std::optional<std::u16string> InstallStagedFiles(const RunPlaces& places, const std::vector<StagedFile>& files,
                                                 InUseRetry in_use) {
  // Leaves before a transaction exists, so no journal is written.
  if (files.empty()) return std::nullopt;
  InstallTransaction install(places.ProgramFolder(), places.StagingFolder(), std::move(in_use));
  try {
    install.Begin(files);
    install.Apply();
  } catch (const std::exception& e) {
    std::u16string description = DescriptionOf(e);
    try {
      // RollBack goes by what stands on disk, so it fits a failed Begin as well as an Apply
      // stopped partway.
      install.RollBack();
    } catch (const std::exception& undo) {
      description += u";还原未完成,下次运行时继续还原: " + DescriptionOf(undo);
    }
    return description;
  }
  // Outside the try on purpose: once the install is marked done and backups start to go, a
  // rollback could no longer restore every old file.
  install.Commit();
  return std::nullopt;
}

}  // namespace update
