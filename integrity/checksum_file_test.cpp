// The checksum file against the real sha256sum: the same lines for the same files, accepted by
// `sha256sum -c`, and sha256sum's own output read back; malformed files refused.
#include "integrity/checksum_file.h"

#include <gtest/gtest.h>

#include <QFile>

#include "integrity/file_hashing.h"
#include "platform/failure.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using integrity::ChainChecksums;
using integrity::ChecksumEntry;
using integrity::Digest;

// Names that sha256sum writes in each of its ways: plain, with blanks, escaped (backslash, line
// feed, carriage return), Japanese (half-width katakana too), and beginning with its markers.
const QString kTrickyNames[] = {
    u"movie.avi"_s,
    u"my movie.avi"_s,
    u"back\\slash"_s,
    u"new\nline"_s,
    u"cr\rreturn"_s,
    u"\\\n\\"_s,
    u"動画 ファイル.avi"_s,
    u"ﾃｽﾃｽ.zip"_s,
    u"*star"_s,
    u" leading blank"_s,
    u"-dash"_s,
    u"tail blank "_s,
    u"#hash"_s,
    u"SHA256 (x) = y"_s,
    u"\uFEFFbom.avi"_s,  // a decoder that drops a leading byte order mark would lose it
};

// The tricky names as files of different bytes in `folder`, with their entries.
std::vector<ChecksumEntry> writeTrickyFiles(const TempFolder& folder) {
  std::vector<ChecksumEntry> entries;
  quint32 seed = 1;
  for (const QString& name : kTrickyNames) {
    const QString path = folder.write(name, patternBytes(1000 + seed, seed));
    entries.push_back({name, integrity::hashFile(path.toStdString())});
    ++seed;
  }
  return entries;
}

QStringList trickyArguments() {
  QStringList arguments = {u"--"_s};
  for (const QString& name : kTrickyNames) arguments << name;
  return arguments;
}

QByteArray sha256sum(const QStringList& arguments, const QString& folder, int* code = nullptr) {
  QByteArray out;
  QByteArray err;
  int status = runProgram(u"sha256sum"_s, arguments, &out, &err, folder);
  if (code) {
    *code = status;
  } else {
    EXPECT_EQ(status, 0) << err.toStdString();
  }
  return out;
}

TEST(ChecksumFile, WritesTheLinesThatSha256sumWrites) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  const QByteArray ours = integrity::checksumText(entries);
  EXPECT_EQ(ours, sha256sum(trickyArguments(), folder.path()));
  // Spot checks of the escaping, in case sha256sum itself changes.
  EXPECT_TRUE(ours.contains("  back\\\\slash\n"));
  EXPECT_TRUE(ours.contains("  new\\nline\n"));
  EXPECT_TRUE(ours.contains("  cr\\rreturn\n"));
  EXPECT_TRUE(ours.contains("\n\\" + QByteArray::fromStdString(entries[2].digest.hex())));
  EXPECT_TRUE(
      ours.contains("\n" + QByteArray::fromStdString(entries[8].digest.hex()) + "  *star\n"));
}

TEST(ChecksumFile, IsAcceptedBySha256sumCheckAndCatchesAFlippedByte) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  folder.write(u"all.sha256"_s, integrity::checksumText(entries));
  int code = -1;
  QByteArray out = sha256sum({u"--strict"_s, u"-c"_s, u"all.sha256"_s}, folder.path(), &code);
  EXPECT_EQ(code, 0) << out.toStdString();
  EXPECT_EQ(out.count(": OK\n"), qsizetype(std::size(kTrickyNames))) << out.toStdString();

  QByteArray bytes = readFile(folder.file(u"ﾃｽﾃｽ.zip"_s));
  bytes[500] = static_cast<char>(bytes[500] ^ 0x01);
  folder.write(u"ﾃｽﾃｽ.zip"_s, bytes);
  out = sha256sum({u"-c"_s, u"all.sha256"_s}, folder.path(), &code);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(out.contains("ﾃｽﾃｽ.zip: FAILED\n")) << out.toStdString();
}

TEST(ChecksumFile, ReadsWhatSha256sumWritesInEachOfItsForms) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  const QStringList forms[] = {{}, {u"--binary"_s}, {u"--text"_s}, {u"--tag"_s}};
  for (const QStringList& form : forms) {
    SCOPED_TRACE(form.join(u' ').toStdString());
    const QByteArray text = sha256sum(form + trickyArguments(), folder.path());
    EXPECT_EQ(integrity::parseChecksumText(text), entries) << text.toStdString();
  }
}

TEST(ChecksumFile, AcceptsWhatSha256sumCheckAccepts) {
  const Digest d = integrity::sha256Of("x");
  const QByteArray hex = QByteArray::fromStdString(d.hex());
  struct Case {
    const char* what;
    QByteArray text;
    std::vector<ChecksumEntry> entries;
  };
  const Case cases[] = {
      {"CR LF line ends", hex + "  a\r\n" + hex + " *b\r\n", {{u"a"_s, d}, {u"b"_s, d}}},
      {"no LF at the end", hex + "  a", {{u"a"_s, d}}},
      {"comments and empty lines", "# made by hand\n\n" + hex + "  a\n\n", {{u"a"_s, d}}},
      {"blanks before the digest", "  \t" + hex + "  a\n", {{u"a"_s, d}}},
      {"a tab after the digest", hex + "\t a\n", {{u"a"_s, d}}},
      {"upper-case digits", hex.toUpper() + "  a\n", {{u"a"_s, d}}},
      {"a name that holds \") = \"", "SHA256 (a) = b) = " + hex + "\n", {{u"a) = b"_s, d}}},
      {"a backslash in a plain line stays", hex + "  a\\nb\n", {{u"a\\nb"_s, d}}},
      {"a name of blanks", hex + "     \n", {{u"   "_s, d}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integrity::parseChecksumText(c.text), c.entries) << c.what;
  }
}

TEST(ChecksumFile, RefusesAMalformedFileNamingTheLine) {
  const QByteArray hex = QByteArray::fromStdString(integrity::sha256Of("x").hex());
  struct Case {
    const char* what;
    QByteArray text;
    QString said;  // a part of the reason
  };
  const Case cases[] = {
      {"empty", "", u"1 行もありません"_s},
      {"comments only", "# nothing\n\n", u"1 行もありません"_s},
      {"a short digest", hex.left(63) + "  a\n", u"1 行目"_s},
      {"a long digest", hex + "0  a\n", u"1 行目"_s},
      {"a digit that is no hex digit", hex.left(63) + "g  a\n", u"1 行目"_s},
      {"no name", hex + "  \n", u"1 行目"_s},
      {"one blank only", hex + " a\n", u"1 行目"_s},
      {"no blank", hex + "a\n", u"1 行目"_s},
      {"an unknown escape", "\\" + hex + "  a\\tb\n", u"1 行目"_s},
      {"a backslash at the end of an escaped name", "\\" + hex + "  a\\\n", u"1 行目"_s},
      {"a tagged line without its digest", "SHA256 (a)\n", u"1 行目"_s},
      {"another algorithm's tag", "MD5 (a) = " + hex.left(32) + "\n", u"1 行目"_s},
      {"a bad third line", hex + "  a\n# fine\n" + "garbage\n", u"3 行目"_s},
      {"binary data", QByteArray("\x00\x01\x02 PK\x03\x04", 9), u"1 行目"_s},
  };
  for (const Case& c : cases) {
    try {
      integrity::parseChecksumText(c.text, u"/p/movie.avi.sha256"_s);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const RuntimeFailure& f) {
      EXPECT_EQ(QString::fromStdString(f.path()), u"/p/movie.avi.sha256"_s) << c.what;
      EXPECT_TRUE(QString::fromStdString(f.reason()).contains(c.said))
          << c.what << ": " << f.reason();
      EXPECT_TRUE(QString::fromStdString(f.reason()).contains(u"チェックサムファイル"_s)) << c.what;
    }
  }
}

TEST(ChecksumFile, ReadsAFileAndRefusesOneItCannotReadOrThatIsTooLarge) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  const QString path = folder.write(u"m.sha256"_s, integrity::checksumText(entries));
  EXPECT_EQ(integrity::readChecksumFile(path), entries);

  EXPECT_THROW(integrity::readChecksumFile(folder.file(u"missing.sha256"_s)), RuntimeFailure);
  EXPECT_THROW(integrity::readChecksumFile(folder.path()), RuntimeFailure);
  // A sparse file one byte beyond the limit costs no disk space.
  QFile large(folder.file(u"large.sha256"_s));
  ASSERT_TRUE(large.open(QIODevice::WriteOnly));
  ASSERT_TRUE(large.resize(integrity::kLargestChecksumFile + 1));
  large.close();
  try {
    integrity::readChecksumFile(large.fileName());
    ADD_FAILURE() << "a file beyond the limit was read";
  } catch (const RuntimeFailure& f) {
    EXPECT_TRUE(QString::fromStdString(f.reason()).contains(u"大きすぎます"_s))
        << f.reason();
  }
  EXPECT_EQ(integrity::checksumFileName(u"movie.avi"_s), u"movie.avi.sha256"_s);
}

TEST(ChainChecksums, ListsThePiecesInChainOrderThenTheOriginal) {
  const Digest a = integrity::sha256Of("a");
  const Digest b = integrity::sha256Of("b");
  const Digest m = integrity::sha256Of("ab");
  ChainChecksums chain{{{u"file_0001.tsl"_s, a}, {u"file_0002.tsl"_s, b}}, {u"movie.avi"_s, m}};
  const std::vector<ChecksumEntry> entries = chain.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, u"file_0001.tsl"_s);
  EXPECT_EQ(entries[2].name, u"movie.avi"_s);
  EXPECT_TRUE(integrity::checksumText(entries).endsWith(QByteArray::fromStdString(m.hex()) +
                                                        "  movie.avi\n"));

  // Read back through the file's text, the chain is the same.
  ChainChecksums back =
      ChainChecksums::fromEntries(integrity::parseChecksumText(integrity::checksumText(entries)));
  EXPECT_EQ(back.pieces, chain.pieces);
  EXPECT_EQ(back.original, chain.original);
  const QHash<QString, Digest> digests = back.pieceDigests();
  EXPECT_EQ(digests.size(), 2);
  EXPECT_EQ(digests.value(u"file_0002.tsl"_s), b);
  EXPECT_FALSE(digests.contains(u"movie.avi"_s));
  EXPECT_EQ(back.names(), (QSet<QString>{u"file_0001.tsl"_s, u"file_0002.tsl"_s, u"movie.avi"_s}));
}

TEST(ChainChecksums, RefusesAFileThatCannotDescribeAChain) {
  const Digest d = integrity::sha256Of("d");
  const std::vector<ChecksumEntry> refused[] = {
      {},
      {{u"movie.avi"_s, d}},
      {{u"p1"_s, d}, {u"p2"_s, d}, {u"p1"_s, d}, {u"movie.avi"_s, d}},
  };
  for (const std::vector<ChecksumEntry>& entries : refused) {
    EXPECT_THROW(ChainChecksums::fromEntries(entries, u"x.sha256"_s), RuntimeFailure)
        << entries.size();
  }
}

}  // namespace
