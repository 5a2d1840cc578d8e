// Tests of the chained form's headers and of what it refuses to write.
#include "split/chained_form.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

SplitPlan planOf(qint64 pieces, QString baseName = u"movie.avi"_s, QString prefix = u"file_"_s,
                 QString extension = u".tsl"_s) {
  SplitPlan plan;
  plan.pieceBytes = 1;
  plan.pieces = pieces;
  plan.fileLength = pieces;
  plan.baseName = std::move(baseName).toStdString();
  plan.prefix = std::move(prefix).toStdString();
  plan.extension = std::move(extension).toStdString();
  return plan;
}

TEST(ChainedFormTest, HeaderIsMagicLengthFieldAndName) {
  EXPECT_EQ(chain::header(chain::kFirstMagic, u"file_0002.tsl"_s),
            QByteArray("TSB0013file_0002.tsl"));
  EXPECT_EQ(chain::header(chain::kMiddleMagic, u"file_0003.tsl"_s),
            QByteArray("TSL0013file_0003.tsl"));
  EXPECT_EQ(chain::header(chain::kEndMagic, u"movie.avi"_s), QByteArray("TSE0009movie.avi"));
  EXPECT_EQ(chain::header(chain::kEndMagic, QString()), QByteArray("TSE0000"));
}

TEST(ChainedFormTest, EndLengthFieldsCountTheBaseName) {
  for (int length : {1, 9, 10, 99, 100, 248, 249, 999, 1000}) {
    QString name(length, u'n');
    QByteArray header = chain::header(chain::kEndMagic, name);
    EXPECT_EQ(header.mid(3, 4), QString::number(length).rightJustified(4, u'0').toLatin1());
    EXPECT_EQ(header.size(), 7 + length);
  }
}

TEST(ChainedFormTest, NonAsciiNamesAreCountedInCharactersAndStoredAsUtf8) {
  QByteArray header = chain::header(chain::kEndMagic, u"動画😀.avi"_s);
  EXPECT_EQ(header.left(7), QByteArray("TSE0007"));
  EXPECT_EQ(header.mid(7), QByteArray("\xE5\x8B\x95\xE7\x94\xBB\xF0\x9F\x98\x80.avi"));
}

TEST(ChainedFormTest, NamesThatWindows31JHoldsAreWrittenInItUnlessTheyWouldReadAsUtf8) {
  struct Case {
    QString name;
    QByteArray field;
    bool windows31J;
  };
  const Case cases[] = {
      {u"動画.avi"_s, "\x93\xAE\x89\xE6.avi", true},
      {u"部分0002tsl"_s,
       "\x95\x94\x95\xAA"
       "0002tsl",
       true},
      {u"テスト_0002.tsl"_s, "\x83\x65\x83\x58\x83\x67_0002.tsl", true},
      // C4 before "." can begin no UTF-8 character.
      {u"ﾃｽﾄ.zip"_s, "\xC3\xBD\xC4.zip", true},
      {u"movie.avi"_s, "movie.avi", false},
      // In Windows-31J these would be C3 BD C3 BD, the UTF-8 "ýý": UTF-8 keeps them readable.
      {u"ﾃｽﾃｽ.zip"_s, "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x83\xEF\xBD\xBD.zip", false},
      // A lone C3 could begin a UTF-8 character with the first data byte.
      {u"ﾃ"_s, "\xEF\xBE\x83", false},
      {u"café.avi"_s, "caf\xC3\xA9.avi", false},  // no Windows-31J form
      {u"a〜b"_s,
       "a\xE3\x80\x9C"
       "b",
       false},  // would come back as a fullwidth tilde
      {u"動画😀.avi"_s, "\xE5\x8B\x95\xE7\x94\xBB\xF0\x9F\x98\x80.avi", false},
  };
  for (const Case& c : cases) {
    const QByteArray header = chain::header(chain::kEndMagic, c.name);
    EXPECT_EQ(header.mid(7), c.field) << c.name.toStdString();
    EXPECT_EQ(header.left(7),
              "TSE" + QString::number(c.name.toUcs4().size()).rightJustified(4, u'0').toLatin1())
        << c.name.toStdString();
    if (c.windows31J) {
      // What a reader on Japanese Windows takes: the field's bytes in its code page.
      QStringDecoder windows("windows-31j", QStringDecoder::Flag::Stateless);
      EXPECT_EQ(QString(windows(c.field)), c.name);
      EXPECT_FALSE(windows.hasError());
    }
  }
}

TEST(ChainedFormTest, AChainIsWrittenInOneCodePage) {
  struct Case {
    QString prefix;
    QString baseName;
    QByteArray firstField;
    QByteArray endField;
  };
  const Case cases[] = {
      {u"動画_"_s, u"movie.avi"_s, "\x93\xAE\x89\xE6_0002.tsl", "movie.avi"},
      {u"file_"_s, u"動画.avi"_s, "file_0002.tsl", "\x93\xAE\x89\xE6.avi"},
      // Windows-31J cannot hold the base name, so the piece names are UTF-8 too.
      {u"動画_"_s, u"café.avi"_s, "\xE5\x8B\x95\xE7\x94\xBB_0002.tsl", "caf\xC3\xA9.avi"},
      {u"ﾃｽﾃｽ_"_s, u"動画.avi"_s, "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x83\xEF\xBD\xBD_0002.tsl",
       "\xE5\x8B\x95\xE7\x94\xBB.avi"},
  };
  ChainedForm form;
  for (const Case& c : cases) {
    SCOPED_TRACE((c.prefix + u" / "_s + c.baseName).toStdString());
    const SplitPlan plan = planOf(2, c.baseName, c.prefix);
    EXPECT_EQ(QByteArray::fromStdString(form.header(plan, 1).substr(7)), c.firstField);
    EXPECT_EQ(QByteArray::fromStdString(form.header(plan, 2).substr(7)),
              QByteArray(c.firstField).replace("0002", "0003"));
    EXPECT_EQ(QByteArray::fromStdString(form.header(plan, 3).substr(7)), c.endField);
  }
}

TEST(ChainedFormTest, PiecesNameTheirSuccessorAndTheEndPieceTheSource) {
  ChainedForm form;
  SplitPlan plan = planOf(3);
  EXPECT_EQ(form.header(plan, 1), "TSB0013file_0002.tsl");
  EXPECT_EQ(form.header(plan, 2), "TSL0013file_0003.tsl");
  EXPECT_EQ(form.header(plan, 3), "TSL0013file_0004.tsl");
  EXPECT_EQ(form.header(plan, 4), "TSE0009movie.avi");

  // One full piece: the first piece names the end piece directly.
  SplitPlan one = planOf(1);
  EXPECT_EQ(form.header(one, 1), "TSB0013file_0002.tsl");
  EXPECT_EQ(form.header(one, 2), "TSE0009movie.avi");

  // Empty prefix and extension.
  SplitPlan bare = planOf(2, u"x"_s, QString(), QString());
  EXPECT_EQ(form.header(bare, 1), "TSB00040002");
  EXPECT_EQ(form.header(bare, 3), "TSE0001x");
}

TEST(ChainedFormTest, FiveDigitSuccessorsGetALengthFieldOneHigher) {
  ChainedForm form;
  SplitPlan plan = planOf(10001);
  EXPECT_EQ(form.header(plan, 998), "TSL0013file_0999.tsl");
  EXPECT_EQ(form.header(plan, 999), "TSL0013file_1000.tsl");
  EXPECT_EQ(form.header(plan, 9998), "TSL0013file_9999.tsl");
  EXPECT_EQ(form.header(plan, 9999), "TSL0014file_10000.tsl");
  EXPECT_EQ(form.header(plan, 10001), "TSL0014file_10002.tsl");
  EXPECT_EQ(form.header(plan, 10002), "TSE0009movie.avi");
}

TEST(ChainedFormTest, RefusesNamesItCannotStore) {
  ChainedForm form;
  form.check(planOf(5));
  form.check(planOf(5, QString(9999, u'b')));
  EXPECT_THROW(form.check(planOf(5, QString())), RuntimeFailure);
  EXPECT_THROW(form.check(planOf(5, QString(10000, u'b'))), RuntimeFailure);
  // The longest piece name is the end piece's: 9992 + 4 + 4 characters is one too many.
  form.check(planOf(5, u"m"_s, QString(9992, u'p'), u".tsl"_s.left(3)));
  EXPECT_THROW(form.check(planOf(5, u"m"_s, QString(9992, u'p'), u".tsl"_s)), RuntimeFailure);
}

}  // namespace
