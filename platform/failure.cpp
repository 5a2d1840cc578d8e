// The platform layer's failure type and its conversion from errno.
#include "platform/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace tesselon {

namespace {

// The system's text for `err`, as UTF-8: strerror speaks the C library's locale, which is UTF-8
// or plain ASCII wherever this program runs on POSIX; on Windows the C runtime's texts are
// English ASCII.
std::string systemText(int err) { return std::strerror(err); }

}  // namespace

RuntimeFailure::RuntimeFailure(std::string operation, std::string path, std::string reason,
                               int error)
    : std::runtime_error(operation + ": " + path + ": " + reason),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)),
      error_(error),
      kind_(failureKindOf(error)) {}

RuntimeFailure::RuntimeFailure(std::string operation, std::string path, std::string reason,
                               FailureKind kind)
    : RuntimeFailure(std::move(operation), std::move(path), std::move(reason)) {
  kind_ = kind;
}

RuntimeFailure::RuntimeFailure(std::string operation, std::string path, FailureKind kind)
    : RuntimeFailure(std::move(operation), std::move(path), std::string(), kind) {}

FailureKind failureKindOf(int err) {
  switch (err) {
    case ENOENT:
      return FailureKind::kNotFound;
    case EEXIST:
      return FailureKind::kExists;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return FailureKind::kNoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::kAccess;
    case EMFILE:
    case ENFILE:
      return FailureKind::kTooManyOpen;
    default:
      return FailureKind::kOther;
  }
}

RuntimeFailure RuntimeFailure::withPath(std::string path) const {
  RuntimeFailure moved(operation_, std::move(path), reason_, error_);
  moved.kind_ = kind_;
  return moved;
}

std::string RuntimeFailure::message() const {
  if (path_.empty() || reason_.empty()) return path_ + reason_;
  return path_ + ": " + reason_;
}

RuntimeFailure failureFromErrno(const std::string& operation, const std::string& path, int err) {
  return RuntimeFailure(operation, path, systemText(err), err);
}

int runWithLastCatch(const char* program, const char* outOfMemory,
                     const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: %s\n", program, outOfMemory);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  }
  return 1;
}

}  // namespace tesselon
