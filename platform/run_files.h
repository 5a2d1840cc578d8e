// Files that a run keeps under hidden names while it works, and the clearing away of those that
// runs which died (killed, or cut off by a power cut) left behind.
//
// A hidden name says whose it is, in a form that no name made by hand takes by accident:
//
//   "." NAME ".tesselon-" PID "-" TAG "-" CHECK "." KIND
//
// NAME is the file's own name (cut where the whole would not fit in kLongestName bytes), PID the
// process id of the run, TAG numbers joined by "-" that keep the run's names apart, KIND "part"
// (being written), "old" (an earlier file moved aside), "restore" (the copy of the POSIX
// restore script) or "commit" (the record of a commit, platform/commit_journal.h), and CHECK the
// POSIX `cksum` CRC of the name's UTF-8 bytes without the field
// "-" CHECK, in decimal. Numbers have no leading zeros. The restore script builds and checks the
// same form with `cksum`, so that either clears what the other left.
//
// Only files of exactly this form are ever cleared, and only once the process that named them
// no longer exists. Earlier versions named their files ".NAME.PID-TAG.part" or ".old"; a user's
// ".notes.20240115-1.part" has that form too, so such files are left alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_services.h"

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

namespace runfiles {

// The longest file name, in bytes, that the usual file systems take.
inline constexpr std::int64_t kLongestName = 255;

// The POSIX `cksum` CRC of `bytes` (the first number `cksum` prints for them).
std::uint32_t cksum(std::string_view bytes);

// The hidden name for `name` of the process `pid` (this process when 0), with `tag` (numbers
// joined by "-") and `kind`. NAME is cut to the same length whatever the process id, so that
// the restore script, which learns its id only when it runs, cuts a name as the program does.
std::string hiddenName(const std::string& name, const std::string& tag, const char* kind,
                       std::int64_t pid = 0);

// `name` as a hidden name keeps it (cut to fit as hiddenName cuts it).
std::string keptName(const std::string& name, const std::string& tag, const char* kind);

// What a hidden name of the form above tells.
struct RunFile {
  std::string name;  // the file's own name, as far as it was kept
  std::int64_t pid = 0;
  std::string tag;
  std::string kind;
};

// `fileName` read as a hidden run file; nullopt unless it has exactly the form above, its check
// included.
std::optional<RunFile> parseRunFile(const std::string& fileName);

// Asks whether a process exists: 0 when it does, else the errno of the failure (as kill(pid, 0)).
using ProcessProbe = int (*)(std::int64_t pid);

// True while the process `pid` runs, or may: one that exists but belongs to another user (the
// probe fails with EPERM) runs. Only a probe that fails with ESRCH tells that it is gone.
bool processRuns(std::int64_t pid, ProcessProbe probe = nullptr);

// Deletes the hidden run files in `folder` whose process no longer runs, after undoing the
// commits such runs left half done (platform/commit_journal.h). Best effort: what cannot be
// deleted stays for a later run, and it never throws.
void removeLeftovers(FileServices& files, const std::string& folder);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline QString hiddenName(const QString& name, const QString& tag, const char* kind,
                          std::int64_t pid = 0) {
  return QString::fromStdString(hiddenName(name.toStdString(), tag.toStdString(), kind, pid));
}
inline QString keptName(const QString& name, const QString& tag, const char* kind) {
  return QString::fromStdString(keptName(name.toStdString(), tag.toStdString(), kind));
}
inline std::optional<RunFile> parseRunFile(const QString& fileName) {
  return parseRunFile(fileName.toStdString());
}
inline void removeLeftovers(FileServices& files, const QString& folder) {
  removeLeftovers(files, folder.toStdString());
}
#endif

}  // namespace runfiles

}  // namespace tesselon
