// Damaged chains as pieces come back from mail, sticks and upload sites, run through every way of
// joining as the real programs (tesselon-cli join, verify, and the window started with a first
// piece); the checksum file checked by sha256sum itself; the POSIX restore script run by sh.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <functional>
#include <string_view>

#include "tests/folder_snapshot.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kCli = QString::fromUtf8(TESSELON_CLI_PATH);
const QString kApp = QString::fromUtf8(TESSELON_APP_PATH);

struct Ended {
  int status;
  QString out;
  QString err;
};

Ended run(const QString& program, const QStringList& arguments, const QString& workingFolder = {}) {
  QByteArray out, err;
  const int status = runProgram(program, arguments, &out, &err, workingFolder);
  return {status, QString::fromUtf8(out), QString::fromUtf8(err)};
}

// The window program started with `firstPiece`, unattended: its message boxes go to standard
// error and a failed join ends it with a non-zero status instead of opening the window.
Ended runWindow(const QString& firstPiece) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  // One that does not end has shown its window; it is killed, and the test fails.
  ProgramRun r = runProgramIn(env, kApp, {firstPiece}, 60000);
  return {r.status, r.out, r.err};
}

// Splits `folder`/`name` (written with `bytes`) by tesselon-cli into `folder`/tesselon, in
// 1000-byte pieces.
void cliSplit(const TempFolder& folder, const QString& name, const QByteArray& bytes,
              const QStringList& options = {}) {
  folder.write(name, bytes);
  Ended split = run(kCli, QStringList{u"split"_s, u"-q"_s, u"-s"_s, u"1"_s} + options +
                              QStringList{u"--"_s, folder.file(name)});
  ASSERT_EQ(split.status, 0) << split.err.toStdString();
}

QString piece(int n) { return u"file_%1.tsl"_s.arg(n, 4, 10, QChar(u'0')); }

// The small changes a piece file meets on its way.
void flipByte(const QString& path, qint64 offset, char mask) {
  QByteArray bytes = readFile(path);
  ASSERT_LT(offset, bytes.size()) << path.toStdString();
  bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

void resizeBy(const QString& path, qint64 delta) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  if (delta < 0) {
    ASSERT_TRUE(f.resize(f.size() + delta));
  } else {
    ASSERT_TRUE(f.seek(f.size()));
    ASSERT_EQ(f.write(QByteArray(delta, 'x')), delta);
  }
}

void copyOver(const QString& from, const QString& to) {
  ASSERT_TRUE(QFile::remove(to)) << to.toStdString();
  ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

void exchange(const QString& a, const QString& b) {
  const QString aside = a + u".aside"_s;
  ASSERT_TRUE(QFile::rename(a, aside));
  ASSERT_TRUE(QFile::rename(b, a));
  ASSERT_TRUE(QFile::rename(aside, b));
}

// The digest on the line of `name` in the checksum file `sums` (or on the "sha256=" line of a
// restore script, for an empty `name`) made to differ in its last hexadecimal digit alone, so
// that the recorded digest and the file's own differ only in their last byte.
void alterLastDigit(const QString& path, const QString& name) {
  QByteArray text = readFile(path);
  const QByteArray tail = name.isEmpty() ? QByteArray("\n") : "  " + name.toUtf8() + "\n";
  const qsizetype line = name.isEmpty() ? text.indexOf("\nsha256=") + 8 : text.indexOf(tail) - 64;
  ASSERT_GE(line, 0) << path.toStdString();
  ASSERT_EQ(text.indexOf(tail, line), line + 64) << path.toStdString();
  char& last = text[line + 63];
  last = last == '0' ? '1' : '0';
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(text), text.size());
}

// Every file of `from` copied into `to` (which is made).
void copyFolder(const QString& from, const QString& to) {
  ASSERT_TRUE(QDir().mkpath(to));
  for (const QString& name : listFolder(from)) {
    ASSERT_TRUE(QFile::copy(from + u'/' + name, to + u'/' + name)) << name.toStdString();
  }
}

// A chain of 3,500 bytes in 1000-byte pieces: the first piece file_0001.tsl, the middle pieces
// file_0002.tsl and file_0003.tsl ("TSB0013file_0002.tsl" and so on, 20 header bytes), the end
// piece file_0004.tsl ("TSE0009movie.avi", 16 header bytes, 500 data bytes) and movie.avi.sha256;
// beside it, in other/tesselon, the split of another file other.avi of the same length.
struct Splits {
  TempFolder folder;
  QString ours;    // ".../tesselon", no final separator
  QString theirs;  // ".../other/tesselon"
};

void makeSplits(Splits& s, const QStringList& options = {}) {
  cliSplit(s.folder, u"movie.avi"_s, patternBytes(3500, 41), options);
  cliSplit(s.folder, u"other/other.avi"_s, patternBytes(3500, 42), options);
  s.ours = s.folder.file(u"tesselon"_s);
  s.theirs = s.folder.file(u"other/tesselon"_s);
}

TEST(DamagedChain, EveryWayOfJoiningRefusesItNamesTheDamagedFileAndWritesNothing) {
  Splits made;
  ASSERT_NO_FATAL_FAILURE(makeSplits(made));

  struct Row {
    const char* what;
    std::function<void(const QString& chain, const QString& other)> damage;
    QString blamed;  // the file the message must name, in the damaged chain's folder
  };
  auto at = [](int n, std::function<void(const QString&)> change) {
    return [n, change](const QString& chain, const QString&) { change(chain + u'/' + piece(n)); };
  };
  const Row rows[] = {
      // A data byte: offset 100 is data in every piece.
      {"first piece, a data byte flipped", at(1, [](auto p) { flipByte(p, 100, 0x04); }), piece(1)},
      {"middle piece, a data byte flipped", at(2, [](auto p) { flipByte(p, 100, 0x04); }),
       piece(2)},
      {"end piece, a data byte flipped", at(4, [](auto p) { flipByte(p, 100, 0x04); }), piece(4)},
      // A name field's byte: the first piece then names file_0003.tsl (the chain skips a piece;
      // the first piece's own bytes differ from its line, so it is the one named), the middle
      // piece file_0002.tsl names itself, the end piece gives the base name movie.avh.
      {"first piece, its next name flipped to another piece's",
       at(1, [](auto p) { flipByte(p, 15, 0x01); }), piece(1)},
      {"middle piece, its next name flipped to its own",
       at(2, [](auto p) { flipByte(p, 15, 0x01); }), piece(2)},
      {"end piece, its base name flipped", at(4, [](auto p) { flipByte(p, 15, 0x01); }), piece(4)},
      // A first piece of another length shows first in the next piece's data size; with the
      // checksum file beside the chain it is still the first piece that is named.
      {"first piece cut short by one byte", at(1, [](auto p) { resizeBy(p, -1); }), piece(1)},
      {"middle piece cut short by one byte", at(2, [](auto p) { resizeBy(p, -1); }), piece(2)},
      {"end piece cut short by one byte", at(4, [](auto p) { resizeBy(p, -1); }), piece(4)},
      {"first piece one byte too long", at(1, [](auto p) { resizeBy(p, 1); }), piece(1)},
      {"middle piece one byte too long", at(3, [](auto p) { resizeBy(p, 1); }), piece(3)},
      {"end piece one byte too long", at(4, [](auto p) { resizeBy(p, 1); }), piece(4)},
      // The chain followed then holds other pieces than the checksum file lists; the first that
      // differs from its line is the second piece (it holds the third's bytes).
      {"the two middle pieces swapped",
       [](const QString& chain, const QString&) {
         exchange(chain + u'/' + piece(2), chain + u'/' + piece(3));
       },
       piece(2)},
      {"first piece from another file's split",
       [](const QString& chain, const QString& other) {
         copyOver(other + u'/' + piece(1), chain + u'/' + piece(1));
       },
       piece(1)},
      {"middle piece from another file's split",
       [](const QString& chain, const QString& other) {
         copyOver(other + u'/' + piece(2), chain + u'/' + piece(2));
       },
       piece(2)},
      // An end piece whose name field is not the chain's base name is still checked against the
      // chain's own checksum file.
      {"end piece from another file's split",
       [](const QString& chain, const QString& other) {
         copyOver(other + u'/' + piece(4), chain + u'/' + piece(4));
       },
       piece(4)},
      // (A checksum file of another split or a malformed one under the chain's name speaks for
      // no chain: foreign_checksums_test.cpp joins the sound chain beside them.)
      // Every byte of a digest counts: the recorded one differs from the piece's in the last.
      {"a middle piece's recorded digest off in its last byte only",
       [](const QString& chain, const QString&) {
         alterLastDigit(chain + u"/movie.avi.sha256"_s, piece(2));
       },
       piece(2)},
      {"the end piece's recorded digest off in its last byte only",
       [](const QString& chain, const QString&) {
         alterLastDigit(chain + u"/movie.avi.sha256"_s, piece(4));
       },
       piece(4)},
  };

  // Each way of joining meets the damaged chain in a folder of its own, so that one that wrongly
  // succeeds leaves nothing in the way of the next. The stream (join --out -) writes nothing at
  // all: bytes in a pipe cannot be taken back.
  const char* const ways[] = {"join", "verify", "stream", "window"};
  for (const Row& row : rows) {
    for (const char* way : ways) {
      SCOPED_TRACE(std::string(row.what) + ", " + way);
      TempFolder folder;
      const QString chain = folder.file(u"tesselon"_s);
      ASSERT_NO_FATAL_FAILURE(copyFolder(made.ours, chain));
      ASSERT_NO_FATAL_FAILURE(row.damage(chain, made.theirs));
      const QString first = chain + u'/' + piece(1);
      const QString blamed = chain + u'/' + row.blamed;
      const FolderSnapshot before = takeSnapshot(folder.path());

      const bool window = std::string_view(way) == "window";
      const QStringList arguments = std::string_view(way) == "stream"
                                        ? QStringList{u"join"_s, u"--out"_s, u"-"_s, first}
                                        : QStringList{QString::fromLatin1(way), first};
      Ended e = window ? runWindow(first) : run(kCli, arguments);
      if (window) {
        // Its message box names the file; a refusal is never followed by the completion box.
        EXPECT_NE(e.status, 0);
        EXPECT_TRUE(e.err.contains(blamed) && !e.err.contains(u"完了しました。"_s))
            << e.err.toStdString();
      } else {
        EXPECT_EQ(e.status, 1);
        EXPECT_TRUE(e.err.startsWith(u"tesselon-cli: "_s + blamed + u": "_s) &&
                    e.err.count(u'\n') == 1 && e.err.endsWith(u'\n'))
            << e.err.toStdString();
        EXPECT_TRUE(e.out.isEmpty()) << e.out.toStdString();
      }
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder.path()), false), QStringList());
    }
  }
}

// Without a checksum file only the chain's structure can be checked: a piece of another length
// is refused, while a flipped data byte is joined as it stands, since nothing can tell.
TEST(DamagedChain, WithoutAChecksumFileOnlyTheStructureIsChecked) {
  Splits made;
  ASSERT_NO_FATAL_FAILURE(makeSplits(made, {u"--no-checksum"_s}));
  ASSERT_EQ(listFolder(made.ours).size(), 4) << "pieces only";
  {
    SCOPED_TRACE("first piece cut short by one byte");
    TempFolder folder;
    const QString chain = folder.file(u"tesselon"_s);
    ASSERT_NO_FATAL_FAILURE(copyFolder(made.ours, chain));
    ASSERT_NO_FATAL_FAILURE(resizeBy(chain + u'/' + piece(1), -1));
    const FolderSnapshot before = takeSnapshot(folder.path());
    for (const char* command : {"join", "verify"}) {
      SCOPED_TRACE(command);
      Ended e = run(kCli, {QString::fromLatin1(command), chain + u'/' + piece(1)});
      EXPECT_EQ(e.status, 1);
      // Which of the two is the wrong one nothing can tell: the second piece holds more data
      // than the first.
      EXPECT_TRUE(e.err.startsWith(u"tesselon-cli: "_s + chain + u'/' + piece(1) + u": "_s) ||
                  e.err.startsWith(u"tesselon-cli: "_s + chain + u'/' + piece(2) + u": "_s))
          << e.err.toStdString();
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(folder.path()), false), QStringList());
    }
  }
  {
    SCOPED_TRACE("a data byte flipped in the middle piece");
    TempFolder folder;
    const QString chain = folder.file(u"tesselon"_s);
    ASSERT_NO_FATAL_FAILURE(copyFolder(made.ours, chain));
    ASSERT_NO_FATAL_FAILURE(flipByte(chain + u'/' + piece(2), 100, 0x04));
    Ended verify = run(kCli, {u"verify"_s, chain + u'/' + piece(1)});
    EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
    EXPECT_TRUE(verify.out.contains(u"チェックサム\tなし"_s)) << verify.out.toStdString();
    Ended join = run(kCli, {u"join"_s, chain + u'/' + piece(1)});
    EXPECT_EQ(join.status, 0) << join.err.toStdString();
    QByteArray expected = patternBytes(3500, 41);
    expected[1000 + 100 - 20] = static_cast<char>(expected[1000 + 100 - 20] ^ 0x04);
    EXPECT_EQ(readFile(chain + u"/movie.avi"_s), expected) << "the flipped byte, nothing else";
  }
}

// sha256sum's output for `names` all checked sound, in order.
QString allOk(const QStringList& names) {
  QString text;
  for (const QString& n : names) text += n + u": OK\n"_s;
  return text;
}

TEST(ChecksumFile, Sha256sumChecksTheFreshPiecesOfBothFormsAndTheRebuiltFile) {
  const QStringList pieces = {piece(1), piece(2), piece(3), piece(4)};
  struct Form {
    const char* what;
    QStringList options;
  };
  for (const Form& form : {Form{"chained", {}}, Form{"self-restoring", {u"--self-restoring"_s}}}) {
    SCOPED_TRACE(form.what);
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(
        cliSplit(folder, u"my movie.avi"_s, patternBytes(3500, 43), form.options));
    const QString out = folder.file(u"tesselon"_s);
    Ended fresh =
        run(u"sha256sum"_s, {u"-c"_s, u"--ignore-missing"_s, u"my movie.avi.sha256"_s}, out);
    EXPECT_EQ(fresh.status, 0) << fresh.err.toStdString();
    EXPECT_EQ(fresh.out, allOk(pieces));

    // The rebuilt file: by the joiner for the chained form, by the restore script otherwise.
    Ended rebuild = form.options.isEmpty()
                        ? run(kCli, {u"join"_s, u"-q"_s, out + u"/"_s + pieces[0]})
                        : run(u"sh"_s, {u"my movie.avi.sh"_s}, out);
    ASSERT_EQ(rebuild.status, 0) << rebuild.err.toStdString();
    Ended rebuilt = run(u"sha256sum"_s, {u"-c"_s, u"my movie.avi.sha256"_s}, out);
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err.toStdString();
    EXPECT_EQ(rebuilt.out, allOk(pieces + QStringList{u"my movie.avi"_s}));
  }
}

TEST(RestoreScript, ASelfRestoringSplitRunBySh) {
  const QByteArray source = patternBytes(3500, 44);
  enum class Change { kNone, kPieceByte, kRecordedDigest };
  for (Change change : {Change::kPieceByte, Change::kRecordedDigest, Change::kNone}) {
    SCOPED_TRACE(change == Change::kNone        ? "sound pieces"
                 : change == Change::kPieceByte ? "one byte flipped in a piece"
                                                : "the script's digest off in its last byte only");
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(cliSplit(folder, u"movie.avi"_s, source, {u"--self-restoring"_s}));
    const QString out = folder.file(u"tesselon"_s);
    if (change == Change::kPieceByte) {
      ASSERT_NO_FATAL_FAILURE(flipByte(out + u'/' + piece(3), 10, 0x01));
    } else if (change == Change::kRecordedDigest) {
      // The whole file's digest is compared in full: it differs from the rebuilt file's in the
      // last of its 32 bytes.
      ASSERT_NO_FATAL_FAILURE(alterLastDigit(out + u"/movie.avi.sh"_s, {}));
    }
    const FolderSnapshot before = takeSnapshot(out);
    Ended script = run(u"sh"_s, {u"movie.avi.sh"_s}, out);
    if (change != Change::kNone) {
      EXPECT_EQ(script.status, 1);
      EXPECT_TRUE(script.err.contains(u"SHA-256 が元のファイルと一致しません"_s))
          << script.err.toStdString();
      // No file under the rebuilt name, no temporary file: the folder as it was.
      EXPECT_EQ(snapshotDifferences(before, takeSnapshot(out), false), QStringList());
    } else {
      EXPECT_EQ(script.status, 0) << script.err.toStdString();
      EXPECT_TRUE(script.out.contains(u"SHA-256 が元のファイルと一致しました"_s))
          << script.out.toStdString();
      EXPECT_EQ(readFile(out + u"/movie.avi"_s), source);
      QStringList added = snapshotDifferences(before, takeSnapshot(out), false);
      EXPECT_EQ(added.size(), 1) << added.join(u'\n').toStdString() << " (only the file)";
    }
  }
}

}  // namespace
