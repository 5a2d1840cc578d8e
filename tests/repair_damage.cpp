// The damaged chains of the repair-on-the-way tests.
#include "tests/repair_damage.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

// The same bytes on every call, so a test can compare a rebuilt file with them after the source is
// deleted.
QByteArray repairSource() { return patternBytes(kRepairSourceBytes, kRepairSeed); }

QString splitWithRecoverySlices(const TempFolder& temp) {
  const QString source = temp.write(u"data.bin"_s, repairSource());
  const CliRan split = runCli({u"split"_s, u"-q"_s, u"--size"_s, u"10K"_s, u"--recovery"_s,
                               QString::number(kRecoverySlices), source});
  // EXPECT and not ASSERT, which needs a function returning void: after a failed split the path is
  // still returned.
  EXPECT_EQ(split.status, 0) << split.err.toStdString();
  QFile::remove(source);  // only the set is left to rebuild it from
  return temp.file(u"tesselon"_s);
}

const std::vector<PieceDamage>& pieceDamages() {
  using enum PieceHarm;
  // Tests also pick entries by position (3, 9 and 10 in repair_on_the_way_test.cpp), so a new one
  // belongs at the end. The names become parts of test names: unique, with only letters, digits
  // and underscores.
  static const std::vector<PieceDamage> damages = {
      {"first_deleted", {{kDelete, u"file_0001.tsl"_s}}},
      {"first_cut", {{kCut, u"file_0001.tsl"_s}}},
      {"first_flipped", {{kFlip, u"file_0001.tsl"_s}}},
      {"middle_deleted", {{kDelete, u"file_0003.tsl"_s}}},
      {"middle_cut", {{kCut, u"file_0003.tsl"_s}}},
      {"middle_flipped", {{kFlip, u"file_0003.tsl"_s}}},
      {"end_deleted", {{kDelete, u"file_0005.tsl"_s}}},
      {"end_cut", {{kCut, u"file_0005.tsl"_s}}},
      {"end_flipped", {{kFlip, u"file_0005.tsl"_s}}},
      {"two_first_and_end", {{kDelete, u"file_0001.tsl"_s}, {kFlip, u"file_0005.tsl"_s}}},
      {"two_middle", {{kCut, u"file_0002.tsl"_s}, {kDelete, u"file_0004.tsl"_s}}},
      {"three_beyond",
       {{kDelete, u"file_0002.tsl"_s}, {kCut, u"file_0003.tsl"_s}, {kFlip, u"file_0005.tsl"_s}},
       false},
  };
  return damages;
}

// A failed ASSERT leaves only this function: the remaining harms are not done, and the calling
// test runs on, already marked as failed.
void harmPieces(const QString& folder, const PieceDamage& d) {
  for (const auto& [how, name] : d.harms) {
    const QString path = folder + u'/' + name;
    switch (how) {
      case PieceHarm::kDelete:
        ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
        break;
      case PieceHarm::kCut: {
        QFile file(path);
        // ReadWrite keeps the content; WriteOnly alone would empty the file before its size is
        // halved.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
        ASSERT_TRUE(file.resize(file.size() / 2));
        break;
      }
      case PieceHarm::kFlip: {
        QByteArray bytes = readFile(path);
        ASSERT_FALSE(bytes.isEmpty());
        const qsizetype at = bytes.size() / 3;  // in the data, past the header
        // Flipping one bit changes the byte whatever it was (0x41 becomes 0x61) and keeps the
        // file's length, so the size alone does not show this harm.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
        // The file closes at the end of this case, which writes the bytes out before the next harm
        // or a program reads them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        break;
      }
    }
  }
}

QByteArray sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QString harmWords(PieceHarm harm) {
  return harm == PieceHarm::kDelete ? u"ありません"_s : u"壊れています"_s;
}

}  // namespace tesselon
