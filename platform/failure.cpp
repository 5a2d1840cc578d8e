// The platform layer's failure type and its conversion from errno.
#include "platform/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

RuntimeFailure::RuntimeFailure(QString operation, QString path, QString reason, int error)
    : std::runtime_error((operation + u": "_s + path + u": "_s + reason).toStdString()),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)),
      error_(error),
      kind_(failureKindOf(error)) {}

RuntimeFailure::RuntimeFailure(QString operation, QString path, QString reason, FailureKind kind)
    : RuntimeFailure(std::move(operation), std::move(path), std::move(reason)) {
  kind_ = kind;
}

RuntimeFailure::RuntimeFailure(QString operation, QString path, FailureKind kind)
    : RuntimeFailure(std::move(operation), std::move(path), QString(), kind) {}

FailureKind failureKindOf(int err) {
  switch (err) {
    case ENOENT:
      return FailureKind::kNotFound;
    case EEXIST:
      return FailureKind::kExists;
    case ENOSPC:
    case EDQUOT:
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

RuntimeFailure RuntimeFailure::withPath(QString path) const {
  RuntimeFailure moved(operation_, std::move(path), reason_, error_);
  moved.kind_ = kind_;
  return moved;
}

QString RuntimeFailure::message() const {
  if (path_.isEmpty() || reason_.isEmpty()) return path_ + reason_;
  return path_ + u": "_s + reason_;
}

RuntimeFailure failureFromErrno(const QString& operation, const QString& path, int err) {
  return RuntimeFailure(operation, path, QString::fromLocal8Bit(std::strerror(err)), err);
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
