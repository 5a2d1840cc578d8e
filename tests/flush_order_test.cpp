// The durability order checker on logs made by hand: each rule it keeps is broken once, so that a
// run that breaks it cannot pass the log tests of the splits and joins.
#include "tests/flush_order.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using Op = FaultFileServices::Operation;

// Fills the fields in the order kind, path, call, number, from. The default kind can stand even
// for opens and flushes, because the checker reads the kind only for kCopy, where kWrite marks the
// file copied into.
Op on(FileCall call, FileNumber number, const QString& path, FileOp kind = FileOp::kWrite) {
  return {kind, path, call, number, {}};
}
// The number stays 0 because the checker finds a renamed file by its old path, which still works
// after its number was closed.
Op renamed(const QString& from, const QString& to) {
  return {FileOp::kRename, to, FileCall::kRename, 0, from};
}
// The checker cleans this path before it looks the folder up, so "/d/" and "/d" settle the same
// names.
Op folderFlush(const QString& folder) { return {FileOp::kFlush, folder, FileCall::kFlushFolder}; }
// The path only fills the field: for this call the checker marks every file flushed and clears
// every waiting folder.
Op systemFlush() { return {FileOp::kFlush, u"/d"_s, FileCall::kFlushFileSystem}; }

TEST(FlushOrderChecker, KeepsEachRuleOnLogsThatBreakIt) {
  // The leading dot alone tells the two apart: writing to `hidden` is allowed, writing to `piece`
  // once it has that name is a breach.
  const QString piece = u"/d/file_0001.tsl"_s, hidden = u"/d/.file_0001.tsl.9-0.part"_s;
  struct Case {
    const char* what;
    std::vector<Op> log;
    int breaches;
  };
  // Each log breaks at most one rule, so the count points to it. In the log with the late file
  // system flush, the write at 1 leaves the file unflushed, the close at 2 drops only its number,
  // and the rename at 3 is the breach; the flush at 4 still covers the folder, so the count is 1
  // and not 2.
  const Case cases[] = {
      {"unnamed file flushed, named, folder flushed",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kWrite, 3, piece),
        on(FileCall::kFlush, 3, piece), on(FileCall::kNameUnnamed, 3, piece),
        folderFlush(u"/d/"_s)},
       0},
      {"unnamed file named before its flush",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kCopy, 3, piece),
        on(FileCall::kNameUnnamed, 3, piece), on(FileCall::kFlush, 3, piece), folderFlush(u"/d"_s)},
       1},
      {"a flush of another file covers nothing",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kWrite, 3, piece),
        on(FileCall::kFlush, 4, u"/d/other"_s), on(FileCall::kNameUnnamed, 3, piece),
        folderFlush(u"/d"_s)},
       1},
      {"written to under its own name",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kFlush, 3, piece),
        on(FileCall::kNameUnnamed, 3, piece), on(FileCall::kTruncate, 3, piece),
        folderFlush(u"/d"_s)},
       1},
      {"the names never flushed",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kWrite, 3, piece),
        on(FileCall::kFlush, 3, piece), on(FileCall::kNameUnnamed, 3, piece)},
       1},
      {"the folder flushed before the naming only",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kWrite, 3, piece),
        on(FileCall::kFlush, 3, piece), folderFlush(u"/d"_s), on(FileCall::kNameUnnamed, 3, piece)},
       1},
      {"hidden file closed, the file system flushed, renamed, folder flushed",
       {on(FileCall::kOpen, 5, hidden), on(FileCall::kWrite, 5, hidden),
        on(FileCall::kClose, 5, hidden), systemFlush(), renamed(hidden, piece),
        folderFlush(u"/d"_s)},
       0},
      {"hidden file renamed before the file system's flush",
       {on(FileCall::kOpen, 5, hidden), on(FileCall::kWrite, 5, hidden),
        on(FileCall::kClose, 5, hidden), renamed(hidden, piece), systemFlush()},
       1},
      {"a file written straight under its own name",
       {on(FileCall::kOpen, 5, piece), on(FileCall::kWrite, 5, piece),
        on(FileCall::kFlush, 5, piece), folderFlush(u"/d"_s)},
       1},
      {"an earlier file moved aside and the new one named, flushed once",
       {on(FileCall::kOpenUnnamed, 3, piece), on(FileCall::kWrite, 3, piece),
        on(FileCall::kFlush, 3, piece), renamed(piece, u"/d/.file_0001.tsl.9-0.old"_s),
        on(FileCall::kNameUnnamed, 3, piece), folderFlush(u"/d"_s),
        on(FileCall::kRemove, 0, u"/d/.file_0001.tsl.9-0.old"_s, FileOp::kRemove)},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every call starts with an empty state, so the cases can use the numbers 3 and 5 again.
    const FlushOrder order = checkFlushOrder(c.log);
    EXPECT_EQ(order.breaches.size(), c.breaches) << order.breaches.join(u'\n').toStdString() << "\n"
                                                 << describeLog(c.log);
  }
  // The name comes from the kNameUnnamed entry; the path given at the unnamed open is not
  // recorded.
  EXPECT_EQ(checkFlushOrder(cases[0].log).named, QStringList{piece});
}

}  // namespace
