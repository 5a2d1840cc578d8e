// Tests of the checksum file's name: NAME.sha256 where it is the set's to take, another name
// where it is not, never a file of another set or of the user's.
#include "split/checksum_naming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrity/checksum_file.h"
#include "split/split_run.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

// Builds the text of a checksum file with two pieces and then the source, as a split would leave
// it. The digests are default-constructed and the second piece's name is fixed, so the cases that
// plant it differ only in the names passed in; the first piece's name is what tells whose set it
// is.
QByteArray sumsListing(const std::string& firstPiece, const std::string& original) {
  integrity::ChainChecksums sums;
  sums.pieces = {{firstPiece, integrity::Digest()}, {"file_0002.tsl", integrity::Digest()}};
  sums.original = {original, integrity::Digest()};
  return QByteArray::fromStdString(integrity::checksumText(sums.entries()));
}

// `text` `count` times over.
std::string repeated(const std::string& text, int count) {
  // `count` counts copies, not bytes: "動" 100 times over is 300 bytes of UTF-8.
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

TEST(ChecksumNaming, TakesTheUsualNameOnlyWhereItIsTheSetsOwn) {
  struct Case {
    const char* what;
    QString baseName;
    QString prefix;
    QString extension;
    // Runs before the name is chosen, with paths relative to the temporary folder; they must begin
    // with "tesselon/", the plan's output folder, to stand in the way of a candidate.
    std::function<void(const TempFolder&)> plant;  // what stands in the output folder
    QString expected;
  };
  // 251 + 4 = 255 bytes: a name that just fits by itself, but makes 262 with ".sha256". Cutting it
  // to 248 leaves room for those 7 bytes.
  const QString longName = QString(251, u'n') + u".bin"_s;
  const Case cases[] = {
      {"a free name", u"movie.avi"_s, u"file_"_s, u".tsl"_s, [](const TempFolder&) {},
       u"movie.avi.sha256"_s},
      {"the same set split again", u"movie.avi"_s, u"file_"_s, u".tsl"_s,
       [](const TempFolder& t) {
         // The first piece listed is the one this plan writes too, so the old checksum file goes
         // with the set being replaced and its name is free to take.
         t.write(u"tesselon/movie.avi.sha256"_s, sumsListing("file_0001.tsl", "movie.avi"));
       },
       u"movie.avi.sha256"_s},
      {"another set's file", u"movie.avi"_s, u"b_"_s, u".tsl"_s,
       [](const TempFolder& t) {
         // The source's name is the same but the first piece is a_0001.tsl, not this plan's
         // b_0001.tsl: an equal source name alone does not give the file away.
         t.write(u"tesselon/movie.avi.sha256"_s, sumsListing("a_0001.tsl", "movie.avi"));
       },
       u"b_0001.tsl.sha256"_s},
      {"a file of the user's", u"movie.avi"_s, u"file_"_s, u".tsl"_s,
       [](const TempFolder& t) { t.write(u"tesselon/movie.avi.sha256"_s, "my own notes\n"); },
       u"file_0001.tsl.sha256"_s},
      {"a folder under the name", u"movie.avi"_s, u"file_"_s, u".tsl"_s,
       [](const TempFolder& t) { t.write(u"tesselon/movie.avi.sha256/x"_s, "x"); },
       u"file_0001.tsl.sha256"_s},
      {"both usual names taken", u"movie.avi"_s, u"file_"_s, u".tsl"_s,
       [](const TempFolder& t) {
         // These three take every candidate up to NAME~2, so the numbering has to go on to 3.
         t.write(u"tesselon/movie.avi.sha256"_s, "mine");
         t.write(u"tesselon/file_0001.tsl.sha256"_s, "mine too");
         t.write(u"tesselon/movie.avi~2.sha256"_s, "and this");
       },
       u"movie.avi~3.sha256"_s},
      // On FAT32 or exFAT the checksum file would replace the first piece.
      {"a piece's name in another case", u"x0001"_s, u"x"_s, u".SHA256"_s, [](const TempFolder&) {},
       u"x0001.SHA256.sha256"_s},
      {"a hidden name", u".movie.avi"_s, u".p"_s, u".tsl"_s, [](const TempFolder&) {},
       u"movie.avi~2.sha256"_s},
      {"a name too long for .sha256", longName, u"file_"_s, u".tsl"_s, [](const TempFolder&) {},
       QString(248, u'n') + u".sha256"_s},
      // Cut by whole characters: 82 of three bytes fit in 248, 62 of four bytes exactly.
      {"a long Japanese name", QString::fromStdString(repeated("動", 100)), u"file_"_s, u".tsl"_s,
       [](const TempFolder&) {}, QString::fromStdString(repeated("動", 82)) + u".sha256"_s},
      {"a long name beyond the BMP", QString::fromStdString(repeated("😀", 70)), u"file_"_s,
       u".tsl"_s, [](const TempFolder&) {},
       QString::fromStdString(repeated("😀", 62)) + u".sha256"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that nothing planted for one takes a name in the next.
    TempFolder temp;
    c.plant(temp);
    SplitPlan plan;
    plan.outputFolder = temp.file(u"tesselon"_s).toStdString();
    plan.baseName = c.baseName.toStdString();
    plan.prefix = c.prefix.toStdString();
    plan.extension = c.extension.toStdString();
    // Counts the full pieces only; the end piece comes on top, hence the two names in `setNames`.
    plan.pieces = 1;
    const std::vector<std::string> setNames{plan.pieceName(1), plan.pieceName(2)};
    // Listed after planting and before the call, so that a difference afterwards can only come
    // from choosing the name.
    const QStringList before = listFolder(QString::fromStdString(plan.outputFolder));
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    const std::string name = checksumNameFor(*files, plan, setNames);
    EXPECT_EQ(name, c.expected.toStdString());
    // Counts UTF-8 bytes, not characters: 82 * 3 + 7 = 253 for the Japanese name, 62 * 4 + 7 = 255
    // for the one beyond the BMP.
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(listFolder(QString::fromStdString(plan.outputFolder)), before) << "only looked";
  }
}

}  // namespace
