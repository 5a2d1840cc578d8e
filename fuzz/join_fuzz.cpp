// Fuzz target: the chain reader and joiner over pieces that came from anywhere, in memory.
// The input becomes either a chain written by the program's own writer (which must join back to
// the very bytes), or a set of crafted pieces, links and leftovers in one folder. Whatever the
// pieces hold, the join writes only inside the pieces' folder, changes no piece and no other
// file (a "TSLTemp.ede" of older versions included), replaces nothing, leaves nothing open, and a complete
// join holds exactly the data the chain's headers lead to.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "join/chain_joiner.h"
#include "platform/codepage.h"
#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/support/memory_file_services.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using Entries = std::map<QString, MemoryFileServices::Entry>;

const QString kFolder = u"/j/tesselon/"_s;

// Names the headers and the planted entries draw from.
const QString kNames[] = {u"file_0001.tsl"_s,    u"file_0002.tsl"_s,     u"file_0003.tsl"_s,
                          u"file_0004.tsl"_s,    u"movie.avi"_s,         u"TSLTemp.ede"_s,
                          u"../outside.tsl"_s,   u"/elsewhere/victim"_s, u"C:x"_s,
                          u"movie.aviTSL.bak"_s, u"名前.bin"_s,          u""_s};

QString listing(const Entries& entries) {
  QString all;
  for (const auto& [path, e] : entries) {
    all += u"\n  "_s + shown(path) + u" kind "_s + QString::number(static_cast<int>(e.kind)) +
           u" "_s + QString::fromLatin1(e.bytes.left(40).toHex()) + u" "_s + e.target;
  }
  return all;
}

QString pickName(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 0) {
    std::string raw = input.ConsumeRandomLengthString(20);
    return codepage::decode(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
  }
  return kNames[input.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
}

// A piece with a header as the writer makes it, or one broken in a chosen way.
QByteArray craftPiece(FuzzedDataProvider& input) {
  static const char* const kMagics[] = {"TSB", "TSL", "TSE", "tsb", "TS", "XYZ"};
  QByteArray piece = kMagics[input.ConsumeIntegralInRange<size_t>(0, std::size(kMagics) - 1)];
  const QString name = pickName(input);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      std::string field = input.ConsumeBytesAsString(4);
      piece += QByteArray(field.data(), static_cast<qsizetype>(field.size()));
      break;
    }
    default:
      piece +=
          QByteArray::number(codepage::characterCount(name) + input.ConsumeIntegralInRange(-1, 1))
              .rightJustified(4, '0');
  }
  piece += codepage::encode(name);
  std::string data = input.ConsumeRandomLengthString(300);
  piece += QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  MemoryFileServices files;
  files.putFile(u"/elsewhere/victim"_s, "TSL0013file_0003.tslthe victim's bytes");
  files.putFolder(kFolder);
  const bool ownChain = input.ConsumeBool();
  QByteArray source;
  QString firstName = u"file_0001.tsl"_s;

  if (ownChain) {
    // A chain as the program writes it, from fuzzed bytes and a fuzzed piece size.
    const int pieceBytes = input.ConsumeIntegralInRange(1, 400);
    const bool taken = input.ConsumeBool();
    std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
    source =
        QByteArray(reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size()));
    if (source.size() < pieceBytes || source.size() / pieceBytes > 64) return 0;
    files.putFile(u"/j/movie.avi"_s, source);
    if (taken) files.putFile(kFolder + u"movie.avi"_s, "the user's movie.avi");
    SplitSettings s{u"/j/movie.avi"_s, u"movie.avi"_s,
                    u"0."_s + QString::number(pieceBytes).rightJustified(3, u'0'), u"/j"_s};
    runSplit(files, s, ChainedForm());
  } else {
    // Crafted pieces and whatever else may stand in a folder that anyone could write to.
    const int count = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count; ++i) {
      const QString name = i == 0 ? firstName : pickName(input);
      if (name.isEmpty() || name.contains(u'/')) continue;
      switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0: {
          std::string raw = input.ConsumeRandomLengthString(200);
          files.putFile(kFolder + name, QByteArray(raw.data(), static_cast<qsizetype>(raw.size())));
          break;
        }
        case 1:
          files.putLink(kFolder + name,
                        input.ConsumeBool() ? u"/elsewhere/victim"_s : u"file_0003.tsl"_s);
          break;
        case 2:
          files.putFolder(kFolder + name);
          break;
        default:
          files.putFile(kFolder + name, craftPiece(input));
      }
    }
  }

  const Entries before = files.entries();
  chain::ChainJoiner joiner(files);
  std::optional<chain::ChainEnd> end;
  QString failure;
  try {
    end = joiner.join((kFolder + firstName).toStdString());
  } catch (const RuntimeFailure& f) {
    failure = QString::fromStdString(f.message());
  }
  const Entries after = files.entries();
  const auto detail = [&] {
    return u"before:"_s + listing(before) + u"\nafter:"_s + listing(after) + u"\nfailure: "_s +
           failure + u"\nend: "_s + (end ? QString::number(static_cast<int>(*end)) : u"none"_s) +
           u"\nrebuilt: "_s + QString::fromStdString(joiner.rebuiltPath());
  };
  const QString rebuiltPath = QString::fromStdString(joiner.rebuiltPath());
  FUZZ_CHECK(files.openFiles() == 0, detail());

  // Nothing that was there changed (the older joiners' temporary file included), nothing was
  // replaced.
  const QString temp = kFolder + u"TSLTemp.ede"_s;
  for (const auto& [path, was] : before) {
    auto it = after.find(path);
    FUZZ_CHECK(it != after.end() && it->second == was, detail() + u"\nchanged: "_s + shown(path));
  }
  // New is only, for a complete join, the rebuilt file in the folder: the joiner writes into a
  // file without a name, so nothing else ever appears.
  const bool complete = end == chain::ChainEnd::kComplete;
  for (const auto& [path, now] : after) {
    if (before.contains(path)) continue;
    const bool rebuilt = complete && path == rebuiltPath;
    FUZZ_CHECK(rebuilt, detail() + u"\nnew: "_s + shown(path));
    FUZZ_CHECK(path.startsWith(kFolder) && !path.mid(kFolder.size()).contains(u'/'), detail());
  }
  if (!complete) {
    FUZZ_CHECK(!ownChain, detail());
    return 0;
  }
  FUZZ_CHECK(after.contains(temp) == before.contains(temp), detail());
  const QString rebuiltName = QString::fromStdString(joiner.rebuiltName());
  FUZZ_CHECK(rebuiltPath == kFolder + rebuiltName && !before.contains(rebuiltPath), detail());
  const QByteArray rebuilt = after.at(rebuiltPath).bytes;
  if (ownChain) {
    FUZZ_CHECK(rebuilt == source, detail());
    FUZZ_CHECK(rebuiltName == (before.contains(kFolder + u"movie.avi"_s) ? u"movie.aviTSL.bak"_s
                                                                          : u"movie.avi"_s),
               detail());
    return 0;
  }
  // A crafted chain that the strict reader follows as well gives the same data: every first
  // and middle piece the first piece's data size, the end piece all of its data.
  std::optional<ChainContents> chain =
      followChain([&](const QString& name) { return files.contents(kFolder + name); }, firstName);
  if (chain) {
    QByteArray expected;
    for (qsizetype i = 0; i + 1 < chain->pieceData.size(); ++i) {
      expected += chain->pieceData[i].left(chain->pieceData.first().size());
    }
    expected += chain->pieceData.last();
    FUZZ_CHECK(rebuilt == expected,
               detail() + u"\nexpected "_s + QString::number(expected.size()) + u" bytes"_s);
    FUZZ_CHECK(rebuiltName == chain->baseName || rebuiltName == chain->baseName + u"TSL.bak"_s,
               detail());
  }
  return 0;
}
