// The table of the user's words for the failures of the platform services.
#include "words/failure_words.h"

#include <cerrno>
#include <string>

#include "words/translation.h"

namespace tesselon {

namespace words {

namespace {

// The failure's texts as UTF-8, whichever string type it holds them in.
[[maybe_unused]] const std::string& utf8(const std::string& text) { return text; }
#ifdef QT_CORE_LIB
// for callers still on QString
std::string utf8(const QString& text) { return text.toStdString(); }
#endif

// The words for the failures a file operation meets most, by errno; empty for the others.
Text errnoWords(int error) {
  switch (error) {
    case ENOENT:
      return text("No such file or folder.");
    case EACCES:
    case EPERM:
      return text("Access is not permitted.");
    case ENOSPC:
      return text("There is not enough free space on the disk.");
#ifdef EDQUOT
    case EDQUOT:
      return text("The disk quota is exceeded.");
#endif
    case EROFS:
      return text("Nothing can be written to a read-only place.");
    case EEXIST:
      return text("A file or folder of the same name is there already.");
    case EISDIR:
      return text("This is a folder, not a file.");
    case ENOTDIR:
      return text("Something on the path is not a folder.");
    case ENAMETOOLONG:
      return text("The name is too long.");
    case EIO:
      return text("An input/output error happened while reading or writing.");
    // The process's limit (ulimit -f) or the file system's (under 4 GiB on FAT32).
    case EFBIG:
      return text(
          "The file is too large: it goes beyond the limit on the size of a file (ulimit -f, or "
          "the file system's, such as the 4 GiB of FAT32).");
    case EMFILE:
    case ENFILE:
      return text("Too many files are open.");
    default:
      return {};
  }
}

// The words for the kinds the platform services find without a failed system call; empty for
// the other kinds, whose failures carry a sentence of their own.
Text kindWords(FailureKind kind) {
  switch (kind) {
    case FailureKind::kEndedEarly:
      return text("The file ends early.");
    case FailureKind::kLinkedName:
      return text("Nothing is written through a symbolic link.");
    case FailureKind::kFifo:
      return text("A FIFO (named pipe) cannot be read.");
    // The services' own count of open files is full.
    case FailureKind::kTooManyOpen:
      return text("No file number is free.");
    case FailureKind::kNumberInUse:
      return text("The file number is in use.");
    case FailureKind::kNotOpen:
      return text("The file is not open.");
    case FailureKind::kNoProgram:
      return text("There is no program to start.");
    case FailureKind::kSettingsUnsaved:
      return text("The settings cannot be saved.");
    default:
      return {};
  }
}

}  // namespace

Text reasonOf(const RuntimeFailure& failure) {
  const std::string reason = utf8(failure.reason());
  if (failure.error() != 0) {
    const Text common = errnoWords(failure.error());
    return common.empty() ? Text(reason) : common + " (" + reason + ")";
  }
  const Text own = kindWords(failure.kind());
  return own.empty() ? Text(reason) : own;
}

const char* outOfMemoryWords() {
  static const std::string words = text("There is not enough memory.").str();
  return words.c_str();
}

Text messageOf(const RuntimeFailure& failure) {
  const std::string path = utf8(failure.path());
  const Text reason = reasonOf(failure);
  return path.empty() ? reason : path + ": " + reason;
}

}  // namespace words

}  // namespace tesselon
