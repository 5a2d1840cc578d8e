// Tests of the chain joiner: round trips through the chained split, and crafted chains.
#include "join/chain_joiner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/piece_naming.h"
#include "split/split_run.h"
#include "tests/chain_fixture.h"
#include "tests/support/fault_file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using chain::ChainEnd;

const QString kTemp = u"TSLTemp.ede"_s;

QByteArray piece(const char* magic, const QString& name, const QByteArray& data) {
  return chain::header(magic, name) + data;
}

// The bytes of every file in `folder` whose name ends in ".tsl" (the pieces), by name.
std::map<QString, QByteArray> piecesIn(const QString& folder) {
  std::map<QString, QByteArray> all;
  for (const QString& name : QDir(folder).entryList({u"*.tsl"_s}, QDir::Files | QDir::Hidden)) {
    all[name] = readFile(folder + u"/"_s + name);
  }
  return all;
}

// Splits `bytes`, written to a file named `baseName`, into a chain in `folder`/tesselon and
// joins the chain again. Returns the rebuilt file's content; fails the test on any other end.
QByteArray splitAndJoin(const TempFolder& folder, const QByteArray& bytes, const QString& baseName,
                        const QString& sizeText, const QString& prefix = u"file_"_s,
                        qint64* pieceCount = nullptr) {
  SplitResult split = splitIntoChain(folder, bytes, baseName, sizeText, prefix);
  if (pieceCount) *pieceCount = split.plan.pieces + 1;
  const QString first = firstPieceOf(split);
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  const std::map<QString, QByteArray> before =
      piecesIn(QString::fromStdString(split.plan.outputFolder));

  chain::ChainJoiner joiner(*files);
  EXPECT_EQ(joiner.join(first.toStdString()), ChainEnd::kComplete) << joiner.state().piecePath;
  EXPECT_EQ(QString::fromStdString(joiner.rebuiltPath()),
            QString::fromStdString(split.plan.outputFolder) + u"/"_s + baseName);
  EXPECT_EQ(joiner.state().pieces, split.plan.pieces + 1);
  EXPECT_EQ(joiner.state().totalBytes, bytes.size());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(split.plan.outputFolder) + u"/"_s + kTemp));
  EXPECT_EQ(piecesIn(QString::fromStdString(split.plan.outputFolder)), before)
      << "a piece was changed";
  return readFile(QString::fromStdString(joiner.rebuiltPath()));
}

TEST(ChainJoinerRoundTrip, RebuildsWhatTheSplitCutByteForByte) {
  struct Case {
    const char* what;
    qint64 size;
    const char16_t* sizeText;
    qint64 pieces;
  };
  const Case cases[] = {
      {"the worked example: 450,000 bytes in 200 KB pieces", 450000, u"200", 3},
      {"two pieces: one byte over the piece size", 1001, u"1", 2},
      {"an exact multiple: an end piece without data", 3000, u"1", 4},
      {"exactly one piece long", 1000, u"1", 2},
      {"one byte over three pieces", 3001, u"1", 4},
      {"pieces of one byte", 37, u"0.001", 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    QByteArray bytes = patternBytes(c.size, static_cast<quint32>(c.size));
    qint64 pieces = 0;
    EXPECT_EQ(splitAndJoin(folder, bytes, u"movie.avi"_s, QString::fromUtf16(c.sizeText),
                           u"file_"_s, &pieces),
              bytes);
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(ChainJoinerRoundTrip, JapaneseNamesOfSourceAndPieces) {
  TempFolder folder;
  QByteArray bytes = patternBytes(2500, 7);
  // The full-width blank and the kana take three bytes each in UTF-8, so the name fields are
  // longer in bytes than their length fields count.
  const QString base = u"動画　ファイル（最終版）.avi"_s;
  EXPECT_EQ(splitAndJoin(folder, bytes, base, u"1"_s, u"分割_"_s), bytes);
}

// The rebuilt file may be read by whoever may read the first piece: a private chain gives a
// private file, under any mask, and the mask still holds back what it holds back.
TEST(ChainJoinerRoundTrip, TheRebuiltFileTakesTheFirstPiecesPermissionsWithinTheMask) {
  struct Case {
    int first;   // the first piece's mode when joined
    int others;  // the other pieces' (they do not count)
    int mask;
    int rebuilt;
  };
  const Case cases[] = {
      {0600, 0600, 022, 0600}, {0600, 0644, 022, 0600}, {0644, 0600, 022, 0644},
      {0640, 0640, 022, 0640}, {0644, 0644, 077, 0600}, {0666, 0666, 002, 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.first << " " << c.others << " " << c.mask);
    TempFolder folder;
    const QByteArray bytes = patternBytes(500000, 4);
    SplitResult split = splitIntoChain(folder, bytes, u"private.bin"_s, u"200"_s);
    const QString first = firstPieceOf(split);
    for (const QString& name : QDir(QString::fromStdString(split.plan.outputFolder))
                                   .entryList({u"*.tsl"_s}, QDir::Files)) {
      const QString path = QString::fromStdString(split.plan.outputFolder) + u"/"_s + name;
      const int mode = path == first ? c.first : c.others;
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
    }
    const mode_t before = ::umask(static_cast<mode_t>(c.mask));
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    chain::ChainJoiner joiner(*files);
    const ChainEnd end = joiner.join(first.toStdString());
    ::umask(before);
    ASSERT_EQ(end, ChainEnd::kComplete);
    struct stat st = {};
    ASSERT_EQ(::stat(joiner.rebuiltPath().c_str(), &st), 0);
    EXPECT_EQ(static_cast<int>(st.st_mode & 07777), c.rebuilt);
    EXPECT_EQ(readFile(QString::fromStdString(joiner.rebuiltPath())), bytes);
  }
}

TEST(ChainJoinerRoundTrip, TheRebuiltFileHoldsNoMoreDiskThanItsBytesNeed) {
  // Room the join sets aside on the way must not stay with the rebuilt file: its allocated
  // blocks come to about its length, with a little over for the file system's own rounding.
  TempFolder folder;
  const QByteArray bytes = patternBytes(1000000, 12);
  ASSERT_EQ(splitAndJoin(folder, bytes, u"movie.avi"_s, u"200"_s), bytes);
  struct stat st;
  const QByteArray rebuilt = QFile::encodeName(folder.file(u"tesselon/movie.avi"_s));
  ASSERT_EQ(::stat(rebuilt.constData(), &st), 0) << std::strerror(errno);
  const qint64 allocated = static_cast<qint64>(st.st_blocks) * 512;
  EXPECT_LE(allocated, bytes.size() + bytes.size() / 8) << "bytes allocated";
}

TEST(ChainJoinerRoundTrip, MoreThan9999FullPiecesWithLongerLaterHeaders) {
  // 10,001 full pieces of two bytes: from piece 9999 on the next piece's number has five
  // digits, so those headers are one byte longer and their pieces one byte bigger.
  TempFolder folder;
  QByteArray bytes = patternBytes(20003, 11);
  qint64 pieces = 0;
  EXPECT_EQ(splitAndJoin(folder, bytes, u"many.bin"_s, u"0.002"_s, u"file_"_s, &pieces), bytes);
  EXPECT_EQ(pieces, 10002);
  const QString out = folder.path() + u"/tesselon/"_s;
  EXPECT_EQ(QFileInfo(out + u"file_9999.tsl"_s).size(),
            QFileInfo(out + u"file_0001.tsl"_s).size() + 1);
}

// Splits and joins 1001 pieces with at most 300 files open; exits 0 when the join rebuilt the
// bytes, 1 when it did not, 3 when the limit could not be set.
[[noreturn]] void splitAndJoinUnderALowOpenFileLimit() {
  const rlimit low{300, 300};
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::exit(3);
  TempFolder folder;
  const QByteArray bytes = patternBytes(1000 * 1000 + 17, 13);
  qint64 pieces = 0;
  const bool same =
      splitAndJoin(folder, bytes, u"many.bin"_s, u"1"_s, u"file_"_s, &pieces) == bytes;
  std::exit(same && pieces == 1001 && !::testing::Test::HasFailure() ? 0 : 1);
}

TEST(ChainJoinerRoundTrip, MorePiecesThanTheProcessMayHoldOpen) {
  // The walk keeps pieces open for their copies only while room is left: under a low limit of
  // open files the rest are opened again when their turn comes, and nothing runs out. A limit
  // once lowered cannot be raised again, so the split and join run in a child of their own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(splitAndJoinUnderALowOpenFileLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(ChainJoinerRoundTrip, SourceBeyond2GiBInSparsePieces) {
  // Pieces are crafted as sparse files, so the test costs the copy only: a source of
  // 2 GiB + 3 bytes in three pieces, with marks at the places where 32-bit counts would wrap.
  TempFolder folder;
  const qint64 dataSize = (qint64(1) << 30) + 1;
  const QByteArray firstHeader = chain::header(chain::kFirstMagic, u"big_0002.tsl"_s);
  const QByteArray secondHeader = chain::header(chain::kMiddleMagic, u"big_0003.tsl"_s);
  const QByteArray endData = "end";
  struct Mark {
    QString piece;
    qint64 headerBytes;
    qint64 offset;  // in the piece's data
    QByteArray bytes;
  };
  const Mark marks[] = {
      {u"big_0001.tsl"_s, firstHeader.size(), 0, "first"},
      {u"big_0001.tsl"_s, firstHeader.size(), dataSize - 4, "edge"},
      {u"big_0002.tsl"_s, secondHeader.size(), (qint64(1) << 30) - 9, "wrap31"},
      {u"big_0002.tsl"_s, secondHeader.size(), dataSize - 1, "z"},
  };
  for (const auto& [name, header, size] : {std::tuple{u"big_0001.tsl"_s, firstHeader, dataSize},
                                           std::tuple{u"big_0002.tsl"_s, secondHeader, dataSize}}) {
    QFile f(folder.write(name, header));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(header.size() + size));
  }
  for (const Mark& m : marks) {
    QFile f(folder.file(m.piece));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(m.headerBytes + m.offset));
    ASSERT_EQ(f.write(m.bytes), m.bytes.size());
  }
  folder.write(u"big_0003.tsl"_s, piece(chain::kEndMagic, u"big.iso"_s, endData));

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  chain::ChainJoiner joiner(*files);
  ASSERT_EQ(joiner.join(folder.file(u"big_0001.tsl"_s).toStdString()), ChainEnd::kComplete);
  const qint64 total = 2 * dataSize + endData.size();
  ASSERT_EQ(QFileInfo(QString::fromStdString(joiner.rebuiltPath())).size(), total);
  EXPECT_GT(total, qint64(1) << 31);
  QFile rebuilt(QString::fromStdString(joiner.rebuiltPath()));
  ASSERT_TRUE(rebuilt.open(QIODevice::ReadOnly));
  for (const Mark& m : marks) {
    qint64 at = m.offset + (m.piece == u"big_0002.tsl"_s ? dataSize : 0);
    ASSERT_TRUE(rebuilt.seek(at));
    EXPECT_EQ(rebuilt.read(m.bytes.size()), m.bytes) << "at " << at;
  }
  ASSERT_TRUE(rebuilt.seek(dataSize + 5));
  EXPECT_EQ(rebuilt.read(4), QByteArray(4, '\0'));
  ASSERT_TRUE(rebuilt.seek(total - endData.size()));
  EXPECT_EQ(rebuilt.readAll(), endData);
}

// Writes a.tsl, b.tsl and c.tsl into `folder`: a chain of 2500 bytes of pattern `seed` in
// pieces of 1000 bytes, for "movie.avi". Returns those bytes.
QByteArray writeThreePieces(const TempFolder& folder, quint32 seed) {
  const QByteArray data = patternBytes(2500, seed);
  folder.write(u"a.tsl"_s, piece(chain::kFirstMagic, u"b.tsl"_s, data.left(1000)));
  folder.write(u"b.tsl"_s, piece(chain::kMiddleMagic, u"c.tsl"_s, data.mid(1000, 1000)));
  folder.write(u"c.tsl"_s, piece(chain::kEndMagic, u"movie.avi"_s, data.mid(2000)));
  return data;
}

TEST(ChainJoinerFailures, WhatTheSystemRefusesFailsWithoutALookalikeResultOrAChangedPiece) {
  struct Case {
    const char* what;
    std::function<void(FaultFileServices&, const TempFolder&)> arrange;
  };
  const Case cases[] = {
      {"the disk fills up in the middle piece",
       [](FaultFileServices& f, const TempFolder&) { f.fillDiskAfter(1500); }},
      {"the disk is full from the start",
       [](FaultFileServices& f, const TempFolder&) { f.fillDiskAfter(0); }},
      {"the system cuts the end piece's copy short",
       [](FaultFileServices& f, const TempFolder&) { f.cutWritesAt(2400); }},
      {"the folder cannot be written",
       [](FaultFileServices& f, const TempFolder& folder) {
         f.fail({.kind = FileOp::kOpen,
                 .path = folder.file(u"movie.avi"_s),
                 .error = EACCES,
                 .lasting = true});
       }},
      {"the naming is refused",
       [](FaultFileServices& f, const TempFolder&) {
         f.fail({.kind = FileOp::kLink, .error = EACCES, .lasting = true});
       }},
      {"the data cannot be flushed",
       [](FaultFileServices& f, const TempFolder&) {
         f.fail({.kind = FileOp::kFlush, .error = EIO});
       }},
      {"the folder cannot be flushed after the naming",
       [](FaultFileServices& f, const TempFolder& folder) {
         f.fail({.kind = FileOp::kFlush, .path = folder.path() + u"/"_s, .error = EIO});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const QByteArray data = writeThreePieces(folder, 5);
    const std::map<QString, QByteArray> pieces = piecesIn(folder.path());

    FaultFileServices files;
    files.setConcurrentCopies(1);  // the copies run one after the other, in the chain's order
    c.arrange(files, folder);
    chain::ChainJoiner joiner(files);
    EXPECT_THROW(joiner.join(folder.file(u"a.tsl"_s).toStdString()), RuntimeFailure);
    EXPECT_EQ(piecesIn(folder.path()), pieces);
    EXPECT_FALSE(QFile::exists(folder.file(u"movie.avi"_s)));
    EXPECT_FALSE(QFile::exists(folder.file(u"movie.aviTSL.bak"_s)));
    EXPECT_EQ(listFolder(folder.path()), QStringList({u"a.tsl"_s, u"b.tsl"_s, u"c.tsl"_s}))
        << "nothing is left behind, hidden or not";
    EXPECT_EQ(files.freeNumber(), 1) << "a file was left open";
  }
}

TEST(ChainJoinerFailures, APieceChangedAfterTheWalkIsReadAsWalkedOrRefused) {
  // The copies read the very files whose headers the walk read: a piece replaced under its name
  // in between gives no other bytes, and one that grew is refused.
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> change;
    bool joins;
  };
  const Case cases[] = {
      {"another file is renamed over the middle piece",
       [](const TempFolder& folder) {
         folder.write(u"other"_s, piece(chain::kMiddleMagic, u"c.tsl"_s, QByteArray(1000, 'x')));
         ASSERT_TRUE(QFile::remove(folder.file(u"b.tsl"_s)));
         ASSERT_TRUE(QFile::rename(folder.file(u"other"_s), folder.file(u"b.tsl"_s)));
       },
       true},
      {"the end piece grows",
       [](const TempFolder& folder) {
         QFile end(folder.file(u"c.tsl"_s));
         ASSERT_TRUE(end.open(QIODevice::Append));
         end.write("more");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const QByteArray data = writeThreePieces(folder, 6);
    FaultFileServices files;
    files.setConcurrentCopies(1);  // the copies run one after the other, in the chain's order
    bool changed = false;
    files.before = [&](FileOp kind, const QString&) {
      if (kind != FileOp::kWrite || changed) return;  // the first copy: the walk is over
      changed = true;
      c.change(folder);
    };
    chain::ChainJoiner joiner(files);
    if (c.joins) {
      EXPECT_EQ(joiner.join(folder.file(u"a.tsl"_s).toStdString()), ChainEnd::kComplete);
      EXPECT_EQ(readFile(folder.file(u"movie.avi"_s)), data);
    } else {
      try {
        joiner.join(folder.file(u"a.tsl"_s).toStdString());
        ADD_FAILURE() << "a piece that grew was joined";
      } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(QString::fromStdString(failure.path()), folder.file(u"c.tsl"_s));
      }
      EXPECT_FALSE(QFile::exists(folder.file(u"movie.avi"_s)));
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(files.freeNumber(), 1) << "a file was left open";
  }
}

}  // namespace

// A lost piece rebuilt inside the join's own pass (chain::PassRebuild): the join hears every
// other piece's bytes whole, once, as it copies and checks them; the rebuilt piece's bytes are
// placed last and checked against the checksum file like any piece's, and bytes that are not
// the piece's leave nothing under a name, hidden or not.
class HandedPiece final : public chain::PassRebuild {
 public:
  HandedPiece(QString path, std::vector<QByteArray> chunks, std::vector<qint64> offsets)
      : path_(path.toStdString()), chunks_(std::move(chunks)), offsets_(std::move(offsets)) {}
  bool rebuilds(const std::string& path) const override { return path == path_; }
  void hear(const std::string& path, std::int64_t offset,
            std::span<const std::byte> bytes) override {
    const std::lock_guard<std::mutex> hold(lock_);
    QByteArray& got = heard[path];
    if (got.size() < offset + static_cast<qsizetype>(bytes.size())) {
      got.resize(offset + static_cast<qsizetype>(bytes.size()));
    }
    std::memcpy(got.data() + offset, bytes.data(), bytes.size());
    heardBytes[path] += static_cast<qint64>(bytes.size());
  }
  void finish(const std::function<void(const std::string&, std::int64_t,
                                       std::span<const std::byte>)>& take) override {
    finished = true;
    if (failure) throw *failure;
    for (size_t k = 0; k < chunks_.size(); ++k) {
      take(
          path_, offsets_[k],
          std::as_bytes(std::span(chunks_[k].constData(), static_cast<size_t>(chunks_[k].size()))));
    }
  }

  std::map<std::string, QByteArray> heard;
  std::map<std::string, qint64> heardBytes;
  std::optional<RuntimeFailure> failure;
  bool finished = false;

 private:
  std::mutex lock_;
  std::string path_;
  std::vector<QByteArray> chunks_;
  std::vector<qint64> offsets_;
};

TEST(ChainJoinerPassRebuild, TheRebuiltPieceIsProvenBeforeTheOutputGetsItsName) {
  const QByteArray bytes = patternBytes(4500, 21);
  struct Case {
    const char* what;
    // The bytes the rebuild hands over, made from the piece's own, with their offsets.
    std::function<void(QByteArray& piece, std::vector<QByteArray>&, std::vector<qint64>&)> hand;
    bool joins;
  };
  const Case cases[] = {
      {"the piece's own bytes, in two chunks",
       [](QByteArray& p, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         c = {p.left(700), p.mid(700)};
         at = {0, 700};
       },
       true},
      {"a data byte flipped",
       [](QByteArray& p, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         p[p.size() - 3] = static_cast<char>(p[p.size() - 3] ^ 1);
         c = {p};
         at = {0};
       },
       false},
      {"a header byte flipped",
       [](QByteArray& p, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         p[4] = static_cast<char>(p[4] ^ 1);
         c = {p};
         at = {0};
       },
       false},
      {"one byte short",
       [](QByteArray& p, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         c = {p.chopped(1)};
         at = {0};
       },
       false},
      {"one byte more",
       [](QByteArray& p, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         c = {p + 'x'};
         at = {0};
       },
       false},
      {"the chunks out of order",
       [](QByteArray& p, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         c = {p.mid(700), p.left(700)};
         at = {700, 0};
       },
       false},
      {"nothing at all",
       [](QByteArray&, std::vector<QByteArray>& c, std::vector<qint64>& at) {
         c.clear();
         at.clear();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const SplitResult split = splitIntoChain(folder, bytes, u"movie.avi"_s, u"1"_s);
    const QString pieces = QString::fromStdString(split.plan.outputFolder);
    const QString rebuilt = pieces + u"/file_0003.tsl"_s;
    QByteArray own = readFile(rebuilt);
    std::vector<QByteArray> chunks;
    std::vector<qint64> offsets;
    c.hand(own, chunks, offsets);
    const QStringList before = listFolder(pieces);
    HandedPiece rebuild(rebuilt, chunks, offsets);
    chain::JoinOptions options;
    options.flush = false;
    options.rebuild = &rebuild;
    std::unique_ptr<FileServices> files = makeSystemFileServices();
    chain::ChainJoiner joiner(*files);
    if (c.joins) {
      ASSERT_EQ(joiner.join(firstPieceOf(split).toStdString(), options), ChainEnd::kComplete);
      EXPECT_EQ(readFile(pieces + u"/movie.avi"_s), bytes);
    } else {
      try {
        joiner.join(firstPieceOf(split).toStdString(), options);
        ADD_FAILURE() << "joined";
      } catch (const RuntimeFailure& failure) {
        EXPECT_EQ(failure.kind(), FailureKind::kDamagedPiece);
        EXPECT_EQ(QString::fromStdString(failure.path()), rebuilt);
      }
      EXPECT_EQ(listFolder(pieces), before) << "nothing under a name, hidden or not";
    }
    EXPECT_TRUE(rebuild.finished);
    // Every other piece was heard whole, once; the rebuilt one not at all.
    for (const QString& name : before) {
      if (!name.endsWith(u".tsl"_s)) continue;
      const QString path = pieces + u'/' + name;
      if (path == rebuilt) {
        EXPECT_FALSE(rebuild.heardBytes.contains(path.toStdString()));
      } else {
        EXPECT_EQ(rebuild.heardBytes[path.toStdString()], QFileInfo(path).size())
            << name.toStdString();
        EXPECT_EQ(rebuild.heard[path.toStdString()], readFile(path)) << name.toStdString();
      }
    }
  }
}

TEST(ChainJoinerPassRebuild, ARebuildThatFailsOrAChainWithoutChecksumsLeavesNothing) {
  const QByteArray bytes = patternBytes(4500, 22);
  for (const bool withoutChecksums : {false, true}) {
    SCOPED_TRACE(withoutChecksums ? "no checksum file to prove the piece" : "a failing read");
    TempFolder folder;
    const SplitResult split = splitIntoChain(folder, bytes, u"movie.avi"_s, u"1"_s);
    const QString pieces = QString::fromStdString(split.plan.outputFolder);
    if (withoutChecksums) ASSERT_TRUE(QFile::remove(pieces + u"/movie.avi.sha256"_s));
    const QStringList before = listFolder(pieces);
    HandedPiece rebuild(pieces + u"/file_0002.tsl"_s, {readFile(pieces + u"/file_0002.tsl"_s)},
                        {0});
    rebuild.failure = RuntimeFailure(u"repair"_s, pieces + u"/movie.avi.vol0+1.par2"_s,
                                     u"read error"_s, FailureKind::kOther);
    chain::JoinOptions options;
    options.rebuild = &rebuild;
    FaultFileServices files;
    chain::ChainJoiner joiner(files);
    try {
      joiner.join(firstPieceOf(split).toStdString(), options);
      ADD_FAILURE() << "joined";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(failure.kind(),
                withoutChecksums ? FailureKind::kDamagedPiece : FailureKind::kOther);
    }
    EXPECT_EQ(rebuild.finished, !withoutChecksums);
    EXPECT_EQ(listFolder(pieces), before);
    EXPECT_EQ(files.freeNumber(), 1) << "a file was left open";
  }
}
