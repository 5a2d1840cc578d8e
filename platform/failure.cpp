// The platform layer's failure type and its conversion from errno.
#include "platform/failure.h"

#include <cstring>

RuntimeFailure::RuntimeFailure(QString operation, QString path, QString reason)
    : std::runtime_error((operation + u": "_qs + path + u": "_qs + reason).toStdString()),
      operation_(std::move(operation)),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

QString RuntimeFailure::message() const {
  return path_.isEmpty() ? reason_ : path_ + u": "_qs + reason_;
}

RuntimeFailure failureFromErrno(const QString& operation, const QString& path, int err) {
  return RuntimeFailure(operation, path, QString::fromLocal8Bit(std::strerror(err)));
}
