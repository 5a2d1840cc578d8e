// The table of the user's words for the failures of the platform services.
#include "words/failure_words.h"

#include <cerrno>
#include <string>

#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace words {

namespace {

// The words for the failures a file operation meets most, by errno; empty for the others.
QString errnoWords(int error) {
  switch (error) {
    case ENOENT:
      return text("No such file or folder.");
    case EACCES:
    case EPERM:
      return text("Access is not permitted.");
    case ENOSPC:
      return text("There is not enough free space on the disk.");
    case EDQUOT:
      return text("The disk quota is exceeded.");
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
QString kindWords(FailureKind kind) {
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

QString reasonOf(const RuntimeFailure& failure) {
  if (failure.error() != 0) {
    const QString common = errnoWords(failure.error());
    const QString reason = QString::fromStdString(failure.reason());
    return common.isEmpty() ? reason : common + u" ("_s + reason + u")"_s;
  }
  const QString own = kindWords(failure.kind());
  return own.isEmpty() ? QString::fromStdString(failure.reason()) : own;
}

const char* outOfMemoryWords() {
  static const std::string words = text("There is not enough memory.").toStdString();
  return words.c_str();
}

QString messageOf(const RuntimeFailure& failure) {
  const QString reason = reasonOf(failure);
  return failure.path().empty() ? reason
                                : QString::fromStdString(failure.path()) + u": "_s + reason;
}

}  // namespace words

}  // namespace tesselon
