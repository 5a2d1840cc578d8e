// The pieces' folder with stand-ins, the further places, and the walk along a chain that reads
// through them, on real files: standard C++ alone, so that the Windows build runs them too.
#include "join/located_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chain/chain_format.h"
#include "join/chain_reader.h"
#include "join/piece_places.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "tests/portable/temp_dir.h"

using namespace tesselon;

namespace {

std::string pathOf(const portable::TempDir& dir, const std::string& name) {
  return portable::utf8Of(dir.file(name));
}

std::string readThrough(FileServices& files, const std::string& path) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
  std::string bytes = file.readBytes(file.length());
  file.close();
  return bytes;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A chain of three pieces a.tsl → b.tsl → c.tsl for "movie.avi": 40 bytes of data in each
// first and middle piece, 15 in the end piece. Returns the pieces' bytes by name, and the data.
struct Chain {
  std::vector<std::pair<std::string, std::string>> pieces;
  std::string data;
};

Chain threePieces() {
  Chain c;
  const std::string names[] = {"a.tsl", "b.tsl", "c.tsl"};
  const char* magics[] = {chain::kFirstMagic, chain::kMiddleMagic, chain::kEndMagic};
  for (int i = 0; i < 3; ++i) {
    const std::string field = i == 2 ? "movie.avi" : names[i + 1];
    const std::string data = portable::patternBytes(i == 2 ? 15 : 40, static_cast<unsigned>(i + 7));
    c.pieces.emplace_back(names[i], chain::header(magics[i], field) + data);
    c.data += data;
  }
  return c;
}

struct Walk {
  chain::ChainEnd end = chain::ChainEnd::kBroken;
  std::string data;
  std::string stoppedAt;
};

Walk follow(FileServices& files, const std::string& first,
            const std::vector<std::string>& reserved = {}) {
  chain::ChainReader reader(files);
  Walk w;
  w.end = reader.follow(
      first,
      [&](const chain::ChainPiece& piece) {
        w.data += files.readBytes(piece.number, piece.dataBytes);
        return chain::ChainReader::AfterTake::kClose;
      },
      reserved);
  w.stoppedAt = reader.state().piecePath;
  return w;
}

}  // namespace

// A name given a stand-in reads, measures, lists and compares as the stand-in; it is never
// written, removed or renamed; every other name goes to the files underneath as it is.
TEST(LocatedFiles, ServesAStandInUnderTheListedNameAndRefusesToChangeIt) {
  portable::TempDir pieces, elsewhere;
  pieces.write("own.tsl", "own bytes");
  elsewhere.write("saved (1).tsl", "the stand-in's bytes");
  std::unique_ptr<FileServices> system = makeSystemFileServices();
  chain::LocatedFiles located(*system);
  const std::string name = pathOf(pieces, "lost.tsl");
  const std::string standIn = pathOf(elsewhere, "saved (1).tsl");
  EXPECT_FALSE(located.hasStandIns());
  located.standIn(name, standIn);
  EXPECT_TRUE(located.hasStandIns());

  EXPECT_EQ(located.located(name), standIn);
  EXPECT_EQ(located.located(pathOf(pieces, "own.tsl")), pathOf(pieces, "own.tsl"));
  EXPECT_TRUE(located.exists(name));
  EXPECT_TRUE(located.isFile(name));
  EXPECT_FALSE(located.isLink(name));
  EXPECT_EQ(located.lengthOf(name), 20);
  EXPECT_TRUE(located.sameFile(name, standIn));
  EXPECT_EQ(readThrough(located, name), "the stand-in's bytes");
  EXPECT_EQ(readThrough(located, pathOf(pieces, "own.tsl")), "own bytes");

  // Listed once in its own folder, where the pattern takes it; not among hidden files, nor in
  // another folder.
  const std::vector<std::string> all =
      located.find(portable::utf8Of(pieces.path()), "*", Listing::kFiles);
  EXPECT_TRUE(listed(all, "lost.tsl"));
  EXPECT_TRUE(listed(all, "own.tsl"));
  EXPECT_EQ(std::count(all.begin(), all.end(), std::string("lost.tsl")), 1);
  EXPECT_FALSE(listed(located.find(portable::utf8Of(pieces.path()), "*.sha256", Listing::kFiles),
                      "lost.tsl"));
  EXPECT_FALSE(listed(located.find(portable::utf8Of(pieces.path()), "*", Listing::kHiddenFiles),
                      "lost.tsl"));
  EXPECT_FALSE(
      listed(located.find(portable::utf8Of(elsewhere.path()), "*", Listing::kFiles), "lost.tsl"));

  // Every change to the name refuses, and the stand-in stays as it was.
  const auto refuses = [&](const char* what, const std::function<void()>& change) {
    try {
      change();
      ADD_FAILURE() << what << " went through";
    } catch (const RuntimeFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::kAccess) << what;
      EXPECT_EQ(failure.path(), name) << what;
    }
  };
  refuses("open for writing",
          [&] { OpenFile file = OpenFile::open(located, name, OpenMode::kBinaryWrite); });
  refuses("remove", [&] { located.remove(name); });
  refuses("rename from", [&] { located.rename(name, pathOf(pieces, "other.tsl")); });
  refuses("rename to", [&] { located.rename(pathOf(pieces, "own.tsl"), name); });
  EXPECT_EQ(portable::readBytes(elsewhere.file("saved (1).tsl")), "the stand-in's bytes");
  EXPECT_EQ(portable::readBytes(pieces.file("own.tsl")), "own bytes");
  EXPECT_EQ(portable::listNames(pieces.path()), std::vector<std::string>{"own.tsl"});
}

// A chain carried in two folders is followed as if it stood in one: each piece of the further
// place is served beside the first piece, where no file of its name stands there already.
TEST(LocatedFiles, TheWalkFollowsAChainAcrossTheFurtherPlaces) {
  const Chain c = threePieces();
  struct Case {
    const char* what;
    bool secondElsewhere;  // b.tsl stands in the further place, not beside a.tsl
    bool wrongBeside;      // a file of b.tsl's name that is no piece stands beside a.tsl
    chain::ChainEnd end;
  };
  const Case cases[] = {
      {"all in the first folder", false, false, chain::ChainEnd::kComplete},
      {"the middle piece elsewhere", true, false, chain::ChainEnd::kComplete},
      {"a file of the first folder wins over the place", true, true, chain::ChainEnd::kBroken},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    portable::TempDir first, further;
    for (const auto& [name, bytes] : c.pieces) {
      const bool away = name == "c.tsl" || (name == "b.tsl" && k.secondElsewhere);
      (away ? further : first).write(name, bytes);
    }
    if (k.wrongBeside) first.write("b.tsl", "not a piece");
    std::unique_ptr<FileServices> system = makeSystemFileServices();
    chain::LocatedFiles located(*system);
    chain::addPlaces(*system, located, portable::utf8Of(first.path()),
                     {portable::utf8Of(further.path())});
    const Walk w = follow(located, pathOf(first, "a.tsl"));
    EXPECT_EQ(w.end, k.end);
    if (k.end == chain::ChainEnd::kComplete) {
      EXPECT_EQ(w.data, c.data);
    } else {
      EXPECT_EQ(w.stoppedAt, pathOf(first, "b.tsl"));
    }
    // Nothing was written anywhere.
    EXPECT_EQ(portable::listNames(further.path()).size(), k.secondElsewhere ? 2u : 1u);
  }
}

// Without the place, the walk stops at the piece it cannot find, under the name the chain gives
// it beside the first piece; a place that is neither a folder nor a file is refused, naming it.
TEST(LocatedFiles, AWalkWithoutThePlaceStopsAtTheMissingPiece) {
  const Chain c = threePieces();
  portable::TempDir first, further;
  first.write("a.tsl", c.pieces[0].second);
  further.write("b.tsl", c.pieces[1].second);
  further.write("c.tsl", c.pieces[2].second);
  std::unique_ptr<FileServices> system = makeSystemFileServices();
  const Walk alone = follow(*system, pathOf(first, "a.tsl"));
  EXPECT_EQ(alone.end, chain::ChainEnd::kMissing);
  EXPECT_EQ(alone.stoppedAt, pathOf(first, "b.tsl"));
  EXPECT_FALSE(chain::stopWords(alone.end).empty());
  EXPECT_TRUE(chain::stopWords(chain::ChainEnd::kComplete).empty());

  chain::LocatedFiles located(*system);
  const std::string nowhere = pathOf(further, "no such place");
  try {
    chain::addPlaces(*system, located, portable::utf8Of(first.path()), {nowhere});
    ADD_FAILURE() << "a place that is not there was taken";
  } catch (const RuntimeFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kNotFound);
    EXPECT_EQ(failure.path(), nowhere);
  }
  // A single file named as a place is served under its own name.
  chain::addPlaces(*system, located, portable::utf8Of(first.path()),
                   {pathOf(further, "b.tsl"), pathOf(further, "c.tsl")});
  const Walk placed = follow(located, pathOf(first, "a.tsl"));
  EXPECT_EQ(placed.end, chain::ChainEnd::kComplete);
  EXPECT_EQ(placed.data, c.data);
}

// A chain that names one of the reserved files (the older joiners' temporary file, say) in any
// letter case is broken there: a case-insensitive file system opens that file under the name.
TEST(LocatedFiles, AChainNamingAReservedFileInAnyLetterCaseIsBroken) {
  const Chain c = threePieces();
  for (const char* reserved : {"B.TSL", "b.tsl", "B.tsl"}) {
    SCOPED_TRACE(reserved);
    portable::TempDir folder;
    for (const auto& [name, bytes] : c.pieces) folder.write(name, bytes);
    std::unique_ptr<FileServices> system = makeSystemFileServices();
    const Walk w = follow(*system, pathOf(folder, "a.tsl"), {pathOf(folder, reserved)});
    EXPECT_EQ(w.end, chain::ChainEnd::kBroken);
    EXPECT_EQ(w.stoppedAt, pathOf(folder, "a.tsl"));
  }
  portable::TempDir folder;
  for (const auto& [name, bytes] : c.pieces) folder.write(name, bytes);
  std::unique_ptr<FileServices> system = makeSystemFileServices();
  EXPECT_EQ(follow(*system, pathOf(folder, "a.tsl"), {pathOf(folder, "d.tsl")}).end,
            chain::ChainEnd::kComplete);
}
