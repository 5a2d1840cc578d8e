// The checksum file against the real sha256sum: the same lines for the same files, accepted by
// `sha256sum -c`, and sha256sum's own output read back.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

#include "integrity/checksum_file.h"
#include "integrity/file_hashing.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using integrity::ChecksumEntry;

// Names that sha256sum writes in each of its ways: plain, with blanks, escaped (backslash, line
// feed, carriage return), Japanese (half-width katakana too), and beginning with its markers.
const std::string kTrickyNames[] = {
    "movie.avi",
    "my movie.avi",
    "back\\slash",
    "new\nline",
    "cr\rreturn",
    "\\\n\\",
    "動画 ファイル.avi",
    "ﾃｽﾃｽ.zip",
    "*star",
    " leading blank",
    "-dash",
    "tail blank ",
    "#hash",
    "SHA256 (x) = y",
    "\xEF\xBB\xBF"
    "bom.avi",  // a decoder that drops a leading byte order mark would lose it
};

// `name` as a QString with every character kept: QString::fromStdString drops a leading byte
// order mark.
QString qName(const std::string& name) {
  if (name.starts_with("\xEF\xBB\xBF")) {
    return QChar(0xFEFF) + QString::fromStdString(name.substr(3));
  }
  return QString::fromStdString(name);
}

// The tricky names as files of different bytes in `folder`, with their entries.
std::vector<ChecksumEntry> writeTrickyFiles(const TempFolder& folder) {
  std::vector<ChecksumEntry> entries;
  quint32 seed = 1;
  for (const std::string& name : kTrickyNames) {
    const QString path = folder.write(qName(name), patternBytes(1000 + seed, seed));
    entries.push_back({name, integrity::hashFile(path.toStdString())});
    ++seed;
  }
  return entries;
}

QStringList trickyArguments() {
  QStringList arguments = {u"--"_s};
  for (const std::string& name : kTrickyNames) arguments << qName(name);
  return arguments;
}

std::string sha256sum(const QStringList& arguments, const QString& folder, int* code = nullptr) {
  QByteArray out;
  QByteArray err;
  int status = runProgram(u"sha256sum"_s, arguments, &out, &err, folder);
  if (code) {
    *code = status;
  } else {
    EXPECT_EQ(status, 0) << err.toStdString();
  }
  return out.toStdString();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ChecksumFile, WritesTheLinesThatSha256sumWrites) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  const std::string ours = integrity::checksumText(entries);
  EXPECT_EQ(ours, sha256sum(trickyArguments(), folder.path()));
  // Spot checks of the escaping, in case sha256sum itself changes.
  EXPECT_TRUE(contains(ours, "  back\\\\slash\n"));
  EXPECT_TRUE(contains(ours, "  new\\nline\n"));
  EXPECT_TRUE(contains(ours, "  cr\\rreturn\n"));
  EXPECT_TRUE(contains(ours, "\n\\" + entries[2].digest.hex()));
  EXPECT_TRUE(contains(ours, "\n" + entries[8].digest.hex() + "  *star\n"));
}

TEST(ChecksumFile, IsAcceptedBySha256sumCheckAndCatchesAFlippedByte) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  folder.write(u"all.sha256"_s, QByteArray::fromStdString(integrity::checksumText(entries)));
  int code = -1;
  std::string out = sha256sum({u"--strict"_s, u"-c"_s, u"all.sha256"_s}, folder.path(), &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(QByteArray::fromStdString(out).count(": OK\n"), qsizetype(std::size(kTrickyNames)))
      << out;

  QByteArray bytes = readFile(folder.file(u"ﾃｽﾃｽ.zip"_s));
  bytes[500] = static_cast<char>(bytes[500] ^ 0x01);
  folder.write(u"ﾃｽﾃｽ.zip"_s, bytes);
  out = sha256sum({u"-c"_s, u"all.sha256"_s}, folder.path(), &code);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(contains(out, "ﾃｽﾃｽ.zip: FAILED\n")) << out;
}

TEST(ChecksumFile, ReadsWhatSha256sumWritesInEachOfItsForms) {
  TempFolder folder;
  const std::vector<ChecksumEntry> entries = writeTrickyFiles(folder);
  const QStringList forms[] = {{}, {u"--binary"_s}, {u"--text"_s}, {u"--tag"_s}};
  for (const QStringList& form : forms) {
    SCOPED_TRACE(form.join(u' ').toStdString());
    const std::string text = sha256sum(form + trickyArguments(), folder.path());
    EXPECT_EQ(integrity::parseChecksumText(text), entries) << text;
  }
}

}  // namespace
