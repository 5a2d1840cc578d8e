// Tests of the table of the user's words for failures.
#include "words/failure_words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// A failed system call is told in the table's words for its errno, with the system's own text in
// brackets; an errno the table has no words for is told in the system's text alone.
TEST(FailureWords, SystemFailuresAreToldByTheirErrno) {
  const std::pair<int, QString> cases[] = {
      {ENOENT, u"ファイルまたはフォルダーが見つかりません。"_s},
      {EACCES, u"アクセスが許可されていません。"_s},
      {EPERM, u"アクセスが許可されていません。"_s},
      {ENOSPC, u"ディスクの空き容量が足りません。"_s},
      {EDQUOT, u"ディスクの使用量の上限を超えました。"_s},
      {EROFS, u"読み取り専用の場所には書き込めません。"_s},
      {EEXIST, u"同じ名前のファイルまたはフォルダーがすでにあります。"_s},
      {EISDIR, u"ファイルではなくフォルダーです。"_s},
      {ENOTDIR, u"パスの途中にフォルダーでないものがあります。"_s},
      {ENAMETOOLONG, u"名前が長すぎます。"_s},
      {EIO, u"読み書きの途中で入出力エラーが起きました。"_s},
      {EFBIG,
       u"ファイルが大きすぎます。ファイルの大きさの上限（ulimit -f、または FAT32 の 4 GiB など"
       u"ファイルシステムの上限）を超えます。"_s},
      {EMFILE, u"開いているファイルが多すぎます。"_s},
      {ENFILE, u"開いているファイルが多すぎます。"_s},
  };
  for (const auto& [err, words] : cases) {
    SCOPED_TRACE(err);
    const RuntimeFailure failure = failureFromErrno(u"open"_s, u"/data/a.bin"_s, err);
    const QString told = words + u" ("_s + systemText(err) + u")"_s;
    EXPECT_EQ(words::reasonOf(failure), told);
    EXPECT_EQ(words::messageOf(failure), u"/data/a.bin: "_s + told);
  }
  for (int err : {EINVAL, EBADF, EXDEV}) {
    SCOPED_TRACE(err);
    const RuntimeFailure failure = failureFromErrno(u"copy"_s, {}, err);
    EXPECT_EQ(words::reasonOf(failure), systemText(err));
    EXPECT_EQ(words::messageOf(failure), systemText(err));
  }
}

// What the file services and the other platform services find themselves is told by its kind.
TEST(FailureWords, PlatformFindingsAreToldByTheirKind) {
  const std::pair<FailureKind, QString> cases[] = {
      {FailureKind::kEndedEarly, u"ファイルが途中で終わっています。"_s},
      {FailureKind::kLinkedName, u"シンボリックリンクを通して書き込むことはできません。"_s},
      {FailureKind::kFifo, u"FIFO（名前付きパイプ）は読めません。"_s},
      {FailureKind::kTooManyOpen, u"空いているファイル番号がありません。"_s},
      {FailureKind::kNumberInUse, u"ファイル番号が使用中です。"_s},
      {FailureKind::kNotOpen, u"ファイルが開かれていません。"_s},
      {FailureKind::kNoProgram, u"起動するプログラムがありません。"_s},
      {FailureKind::kSettingsUnsaved, u"設定を保存できません。"_s},
  };
  for (const auto& [kind, words] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    const RuntimeFailure failure(u"read"_s, u"/data/a.bin"_s, kind);
    EXPECT_EQ(words::reasonOf(failure), words);
    EXPECT_EQ(words::messageOf(failure), u"/data/a.bin: "_s + words);
    EXPECT_EQ(words::messageOf(failure.withPath(std::string())), words);
  }
}

// A failure with a sentence of the program's own is told in that sentence, whatever its kind.
TEST(FailureWords, TheProgramsOwnSentencesAreToldAsTheyAre) {
  const QString sentence = u"分割中にファイルの大きさが変わりました。"_s;
  for (FailureKind kind : {FailureKind::kOther, FailureKind::kNotFound, FailureKind::kBrokenChain,
                           FailureKind::kDamagedPiece}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const RuntimeFailure failure(u"split"_s, u"/data/movie.avi"_s, sentence, kind);
    EXPECT_EQ(words::reasonOf(failure), sentence);
    EXPECT_EQ(words::messageOf(failure), u"/data/movie.avi: "_s + sentence);
  }
  const RuntimeFailure withoutPath(u"split"_s, {}, sentence);
  EXPECT_EQ(words::messageOf(withoutPath), sentence);
}

}  // namespace

namespace {

// In English the same table speaks the message ids; the system's text still follows in brackets.
TEST(FailureWords, SpeakEnglishWhenEnglishIsInUse) {
  ASSERT_TRUE(words::useLanguage(words::Language::English));
  const RuntimeFailure missing = failureFromErrno(u"open"_s, u"/data/a.bin"_s, ENOENT);
  EXPECT_EQ(words::messageOf(missing),
            u"/data/a.bin: No such file or folder. ("_s + systemText(ENOENT) + u")"_s);
  EXPECT_EQ(words::reasonOf(RuntimeFailure(u"read"_s, {}, FailureKind::kEndedEarly)),
            u"The file ends early."_s);
  EXPECT_TRUE(words::useLanguage(words::Language::Japanese));
  EXPECT_EQ(words::reasonOf(RuntimeFailure(u"read"_s, {}, FailureKind::kEndedEarly)),
            u"ファイルが途中で終わっています。"_s);
}

}  // namespace
