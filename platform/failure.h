// The one failure type of the platform layer: what failed, on which path, of what kind, and the
// system's reason. The words the user is shown are chosen from it in words/failure_words.h.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#ifdef QT_CORE_LIB
#include <QString>
#include <concepts>
#include <type_traits>
#endif

namespace tesselon {

#ifdef QT_CORE_LIB
namespace detail {
// For callers still on QString.
template <typename... T>
concept AnyQString = (std::same_as<std::remove_cvref_t<T>, QString> || ...);
inline std::string utf8Of(const QString& text) { return text.toStdString(); }
template <typename T>
  requires(!std::same_as<std::remove_cvref_t<T>, QString>)
std::string utf8Of(const T& text) {
  return std::string(static_cast<const std::string&>(text));
}
inline std::string utf8Of(const char* text) { return text; }
}  // namespace detail
#endif

// What kind of failure a RuntimeFailure is, for the code that decides what to do about it and for
// the table of the user's words.
enum class FailureKind {
  kOther,
  kNotFound,      // no such file or folder
  kExists,        // the name is taken
  kNoSpace,       // the disk (or the user's quota) is full
  kAccess,        // not allowed, or a read-only place
  kTooManyOpen,   // the process holds as many files (or file numbers) as it may
  kBrokenChain,   // pieces that do not make a chain
  kDamagedPiece,  // a piece whose bytes are not the ones its split wrote
  // Found by the file services themselves, with no system call that failed:
  kEndedEarly,   // a file ended before the bytes that were to be read
  kLinkedName,   // a symbolic link under a name that is to be written
  kFifo,         // a FIFO (named pipe) under a name that is to be read
  kNumberInUse,  // a file number that is taken already, or out of range
  kNotOpen,      // a file number with no open file
  // Found by the other platform services:
  kNoProgram,        // no program was named to start
  kSettingsUnsaved,  // the settings store refused to keep a value
};

// The kind of failure the errno value `err` means.
FailureKind failureKindOf(int err);

class RuntimeFailure : public std::runtime_error {
 public:
  // `operation` names what was attempted ("open", "write", ...), `path` the file it concerned
  // (native form, may be empty) and `reason` why it failed: the system's own text, or a sentence
  // of the program's for the user. `error` is the errno value of the system call that failed, 0
  // when none did; the kind follows from it.
  RuntimeFailure(std::string operation, std::string path, std::string reason, int error = 0);
  // A failure of the program's own finding, of the kind `kind`, with its sentence for the user.
  RuntimeFailure(std::string operation, std::string path, std::string reason, FailureKind kind);
  // A failure the platform services found themselves (kEndedEarly and the kinds below it), told
  // by its kind alone: its reason is empty.
  RuntimeFailure(std::string operation, std::string path, FailureKind kind);

#ifdef QT_CORE_LIB
  // For callers still on QString: taken where at least one of the texts is a QString (a template,
  // so that calls on standard types, "{}" and words::Text among them, never find it).
  template <typename O, typename P = std::string, typename R = std::string>
    requires detail::AnyQString<O, P, R>
  RuntimeFailure(const O& operation, const P& path, const R& reason, int error = 0)
      : RuntimeFailure(detail::utf8Of(operation), detail::utf8Of(path), detail::utf8Of(reason),
                       error) {}
  template <typename O, typename P = std::string, typename R = std::string>
    requires detail::AnyQString<O, P, R>
  RuntimeFailure(const O& operation, const P& path, const R& reason, FailureKind kind)
      : RuntimeFailure(detail::utf8Of(operation), detail::utf8Of(path), detail::utf8Of(reason),
                       kind) {}
  template <typename O, typename P = std::string>
    requires detail::AnyQString<O, P>
  RuntimeFailure(const O& operation, const P& path, FailureKind kind)
      : RuntimeFailure(detail::utf8Of(operation), detail::utf8Of(path), kind) {}
#endif

  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }
  int error() const { return error_; }
  FailureKind kind() const { return kind_; }

  // The same failure told of `path` instead (a file the user knows by another name).
  RuntimeFailure withPath(std::string path) const;
#ifdef QT_CORE_LIB
  // For callers still on QString.
  RuntimeFailure withPath(const QString& path) const { return withPath(path.toStdString()); }
#endif

  // "path: reason", or the one of them that is not empty: for logs and diagnostics. What the user
  // is shown comes from words::messageOf.
  std::string message() const;

 private:
  std::string operation_;
  std::string path_;
  std::string reason_;
  int error_ = 0;
  FailureKind kind_ = FailureKind::kOther;
};

// The failure for a system call that set `err` (an errno value), with the system's text for it
// (strerror) as its reason.
RuntimeFailure failureFromErrno(const std::string& operation, const std::string& path, int err);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline RuntimeFailure failureFromErrno(const QString& operation, const QString& path, int err) {
  return failureFromErrno(operation.toStdString(), path.toStdString(), err);
}
#endif

// The last catch of a program's main(): runs `body` and returns its status. What escapes it (no
// memory left for the toolkit itself, any other standard exception) ends in one line
// "PROGRAM: reason" on standard error and status 1, after the unwinding that takes a run's
// unfinished files away, never in an abort. `outOfMemory` is the user's words for std::bad_alloc
// (words::outOfMemoryWords(); this layer has none of its own).
int runWithLastCatch(const char* program, const char* outOfMemory,
                     const std::function<int()>& body);

}  // namespace tesselon
