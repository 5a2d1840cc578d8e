// The platform layer's failure type and its conversion from errno.
#include "platform/failure.h"

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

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
  return path_.isEmpty() ? reason_ : path_ + u": "_s + reason_;
}

namespace {

// The user's words for the failures a file operation meets most; the system's own text follows
// in brackets so that nothing it said is lost.
QString commonReason(int err) {
  switch (err) {
    case ENOENT:
      return u"ファイルまたはフォルダーが見つかりません。"_s;
    case EACCES:
    case EPERM:
      return u"アクセスが許可されていません。"_s;
    case ENOSPC:
      return u"ディスクの空き容量が足りません。"_s;
    case EDQUOT:
      return u"ディスクの使用量の上限を超えました。"_s;
    case EROFS:
      return u"読み取り専用の場所には書き込めません。"_s;
    case EEXIST:
      return u"同じ名前のファイルまたはフォルダーがすでにあります。"_s;
    case EISDIR:
      return u"ファイルではなくフォルダーです。"_s;
    case ENOTDIR:
      return u"パスの途中にフォルダーでないものがあります。"_s;
    case ENAMETOOLONG:
      return u"名前が長すぎます。"_s;
    case EIO:
      return u"読み書きの途中で入出力エラーが起きました。"_s;
    case EFBIG:
      return u"ファイルが大きすぎます。"_s;
    case EMFILE:
    case ENFILE:
      return u"開いているファイルが多すぎます。"_s;
    default:
      return {};
  }
}

}  // namespace

RuntimeFailure failureFromErrno(const QString& operation, const QString& path, int err) {
  QString system = QString::fromLocal8Bit(std::strerror(err));
  QString common = commonReason(err);
  return RuntimeFailure(operation, path,
                        common.isEmpty() ? system : common + u" ("_s + system + u")"_s, err);
}
