// The one failure type of the platform layer: what failed, on which path, and the system's reason.
#pragma once

#include <QString>
#include <stdexcept>

class RuntimeFailure : public std::runtime_error {
 public:
  // `operation` names what was attempted ("open", "write", ...), `path` the file it concerned
  // (native form, may be empty) and `reason` the system's own words for why it failed.
  // `error` is the errno value of the system call that failed, 0 when none did.
  RuntimeFailure(QString operation, QString path, QString reason, int error = 0);

  const QString& operation() const { return operation_; }
  const QString& path() const { return path_; }
  const QString& reason() const { return reason_; }
  int error() const { return error_; }

  // "path: reason", or the reason alone when no path is known: what a user is shown.
  QString message() const;

 private:
  QString operation_;
  QString path_;
  QString reason_;
  int error_ = 0;
};

// The failure for a system call that set `err` (an errno value), with the system's text for it.
RuntimeFailure failureFromErrno(const QString& operation, const QString& path, int err);
