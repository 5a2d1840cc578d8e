// The table of the user's words for the failures of the platform services.
#include "words/failure_words.h"

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace words {

namespace {

// The words for the failures a file operation meets most, by errno; empty for the rest.
QString systemWords(int err) {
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

// The words for the kinds the platform services find without a failed system call; empty for
// the kinds whose failures carry a sentence of their own.
QString kindWords(FailureKind kind) {
  switch (kind) {
    case FailureKind::kEndedEarly:
      return u"ファイルが途中で終わっています。"_s;
    case FailureKind::kLinkedName:
      return u"シンボリックリンクを通して書き込むことはできません。"_s;
    case FailureKind::kFifo:
      return u"FIFO（名前付きパイプ）は読めません。"_s;
    case FailureKind::kTooManyOpen:  // the services' own count of open files is full
      return u"空いているファイル番号がありません。"_s;
    case FailureKind::kNumberInUse:
      return u"ファイル番号が使用中です。"_s;
    case FailureKind::kNotOpen:
      return u"ファイルが開かれていません。"_s;
    case FailureKind::kNoProgram:
      return u"起動するプログラムがありません。"_s;
    case FailureKind::kSettingsUnsaved:
      return u"設定を保存できません。"_s;
    default:
      return {};
  }
}

}  // namespace

QString reasonOf(const RuntimeFailure& failure) {
  if (failure.error() != 0) {
    const QString common = systemWords(failure.error());
    return common.isEmpty() ? failure.reason() : common + u" ("_s + failure.reason() + u")"_s;
  }
  const QString own = kindWords(failure.kind());
  return own.isEmpty() ? failure.reason() : own;
}

QString messageOf(const RuntimeFailure& failure) {
  const QString reason = reasonOf(failure);
  return failure.path().isEmpty() ? reason : failure.path() + u": "_s + reason;
}

}  // namespace words
