// The table of the user's words for the failures of the platform services.
#include "words/failure_words.h"

#include <cerrno>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace words {

namespace {

// The words for the failures a file operation meets most, by errno.
const std::pair<int, const char16_t*> kErrnoWords[] = {
    {ENOENT, u"ファイルまたはフォルダーが見つかりません。"},
    {EACCES, u"アクセスが許可されていません。"},
    {EPERM, u"アクセスが許可されていません。"},
    {ENOSPC, u"ディスクの空き容量が足りません。"},
    {EDQUOT, u"ディスクの使用量の上限を超えました。"},
    {EROFS, u"読み取り専用の場所には書き込めません。"},
    {EEXIST, u"同じ名前のファイルまたはフォルダーがすでにあります。"},
    {EISDIR, u"ファイルではなくフォルダーです。"},
    {ENOTDIR, u"パスの途中にフォルダーでないものがあります。"},
    {ENAMETOOLONG, u"名前が長すぎます。"},
    {EIO, u"読み書きの途中で入出力エラーが起きました。"},
    // The process's limit (ulimit -f) or the file system's (under 4 GiB on FAT32).
    {EFBIG,
     u"ファイルが大きすぎます。ファイルの大きさの上限（ulimit -f、または FAT32 の 4 GiB など"
     u"ファイルシステムの上限）を超えます。"},
    {EMFILE, u"開いているファイルが多すぎます。"},
    {ENFILE, u"開いているファイルが多すぎます。"},
};

// The words for the kinds the platform services find without a failed system call; the other
// kinds' failures carry a sentence of their own.
const std::pair<FailureKind, const char16_t*> kKindWords[] = {
    {FailureKind::kEndedEarly, u"ファイルが途中で終わっています。"},
    {FailureKind::kLinkedName, u"シンボリックリンクを通して書き込むことはできません。"},
    {FailureKind::kFifo, u"FIFO（名前付きパイプ）は読めません。"},
    // The services' own count of open files is full.
    {FailureKind::kTooManyOpen, u"空いているファイル番号がありません。"},
    {FailureKind::kNumberInUse, u"ファイル番号が使用中です。"},
    {FailureKind::kNotOpen, u"ファイルが開かれていません。"},
    {FailureKind::kNoProgram, u"起動するプログラムがありません。"},
    {FailureKind::kSettingsUnsaved, u"設定を保存できません。"},
};

// The words `table` holds for `key`; empty when it holds none.
template <typename Key, size_t N>
QString wordsFor(const std::pair<Key, const char16_t*> (&table)[N], Key key) {
  for (const auto& [k, words] : table) {
    if (k == key) return QString::fromUtf16(words);
  }
  return {};
}

}  // namespace

QString reasonOf(const RuntimeFailure& failure) {
  if (failure.error() != 0) {
    const QString common = wordsFor(kErrnoWords, failure.error());
    return common.isEmpty() ? failure.reason() : common + u" ("_s + failure.reason() + u")"_s;
  }
  const QString own = wordsFor(kKindWords, failure.kind());
  return own.isEmpty() ? failure.reason() : own;
}

QString messageOf(const RuntimeFailure& failure) {
  const QString reason = reasonOf(failure);
  return failure.path().isEmpty() ? reason : failure.path() + u": "_s + reason;
}

}  // namespace words

}  // namespace tesselon
