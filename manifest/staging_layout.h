#pragma once

#include <string_view>

namespace update {

// The places the page format reserves for the updater below the program
// folder: an entry may name none of them (CheckEntryPlaces), since the run
// keeps its own files there and would stage an entry into itself.

// The staging folder, below the program folder: downloads are staged here
// and installed from here.
inline constexpr std::u16string_view kStagingFolderName = u"updatesoftranddict";

// Below the staging folder: the folder that downloads arrive in, mirroring
// the entries' places, and never collected by the install.
inline constexpr std::u16string_view kPartialFolderName = u".partial";

// Below the staging folder: a download that a cut connection or a killed run
// left is continued only with the validator the server gave for it (a strong
// ETag or a Last-Modified), kept in a file of its own in this folder,
// mirroring the entries' places.
inline constexpr std::u16string_view kValidatorFolderName = u".resume";

// Below the downloads folder (and the validators' folder): patches arrive
// here, mirroring the entries' places, and their results are made here
// before they are staged.
inline constexpr std::u16string_view kPatchFolderName = u".patches";

// Below the staging folder: the journal of an install, and the backups of the
// files it replaces. The install never collects them as staged files.
inline constexpr std::u16string_view kJournalName = u".journal";
inline constexpr std::u16string_view kBackupFolderName = u".backup";

}  // namespace update
