// Fuzz target: the chain reader and joiner over pieces that came from anywhere, in memory.
// The input becomes either a chain written by the program's own writer (which must join back to
// the very bytes), or a set of crafted pieces, links and leftovers in one folder. Whatever the
// pieces hold, the join writes only inside the pieces' folder, changes no piece and no other
// file (a "TSLTemp.ede" of older versions included), replaces nothing, leaves nothing open, and a
// complete join holds exactly the data the chain's headers lead to.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "join/chain_joiner.h"
#include "platform/codepage_core.h"
#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/support/memory_file_services.h"

using namespace tesselon;

namespace {

// The in-memory file services and the strict chain reader of the tests speak QString and
// QByteArray; everything else here is UTF-8 std::string, converted at those calls only.
QString q(const std::string& text) { return QString::fromStdString(text); }
QByteArray bytesOf(const std::string& bytes) {
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string str(const QByteArray& bytes) { return std::string(bytes.constData(), bytes.size()); }

using Entries = std::map<std::string, MemoryFileServices::Entry>;

Entries entriesOf(const MemoryFileServices& files) {
  Entries all;
  for (const auto& [path, e] : files.entries()) all.emplace(path.toStdString(), e);
  return all;
}

const std::string kFolder = "/j/tesselon/";

// Names the headers and the planted entries draw from.
const std::string kNames[] = {"file_0001.tsl",    "file_0002.tsl",     "file_0003.tsl",
                              "file_0004.tsl",    "movie.avi",         "TSLTemp.ede",
                              "../outside.tsl",   "/elsewhere/victim", "C:x",
                              "movie.aviTSL.bak", "名前.bin",          ""};

std::string listing(const Entries& entries) {
  std::string all;
  for (const auto& [path, e] : entries) {
    all += "\n  " + shown(path) + " kind " + std::to_string(static_cast<int>(e.kind)) + " " +
           e.bytes.left(40).toHex().toStdString() + " " + e.target.toStdString();
  }
  return all;
}

std::string pickName(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange(0, 7) == 0) {
    const std::string raw = input.ConsumeRandomLengthString(20);
    return codepage::decode(codepage::bytesOf(raw));
  }
  return kNames[input.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)];
}

// A piece with a header as the writer makes it, or one broken in a chosen way.
std::string craftPiece(FuzzedDataProvider& input) {
  static const char* const kMagics[] = {"TSB", "TSL", "TSE", "tsb", "TS", "XYZ"};
  std::string piece = kMagics[input.ConsumeIntegralInRange<size_t>(0, std::size(kMagics) - 1)];
  const std::string name = pickName(input);
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      piece += input.ConsumeBytesAsString(4);
      break;
    default: {
      std::string field =
          std::to_string(codepage::characterCount(name) + input.ConsumeIntegralInRange(-1, 1));
      if (field.size() < 4) field.insert(0, 4 - field.size(), '0');
      piece += field;
    }
  }
  piece += codepage::encode(name);
  piece += input.ConsumeRandomLengthString(300);
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  MemoryFileServices files;
  files.putFile(q("/elsewhere/victim"), "TSL0013file_0003.tslthe victim's bytes");
  files.putFolder(q(kFolder));
  const bool ownChain = input.ConsumeBool();
  std::string source;
  const std::string firstName = "file_0001.tsl";

  if (ownChain) {
    // A chain as the program writes it, from fuzzed bytes and a fuzzed piece size.
    const int pieceBytes = input.ConsumeIntegralInRange(1, 400);
    const bool taken = input.ConsumeBool();
    source = input.ConsumeRemainingBytesAsString();
    const auto sourceSize = static_cast<std::int64_t>(source.size());
    if (sourceSize < pieceBytes || sourceSize / pieceBytes > 64) return 0;
    files.putFile(q("/j/movie.avi"), bytesOf(source));
    if (taken) files.putFile(q(kFolder + "movie.avi"), "the user's movie.avi");
    std::string thousandths = std::to_string(pieceBytes);
    thousandths.insert(0, 3 - thousandths.size(), '0');
    SplitSettings s;
    s.source = "/j/movie.avi";
    s.baseName = "movie.avi";
    s.sizeText = "0." + thousandths;
    s.outputLocation = "/j";
    runSplit(files, s, ChainedForm());
  } else {
    // Crafted pieces and whatever else may stand in a folder that anyone could write to.
    const int count = input.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < count; ++i) {
      const std::string name = i == 0 ? firstName : pickName(input);
      if (name.empty() || name.find('/') != std::string::npos) continue;
      switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
          files.putFile(q(kFolder + name), bytesOf(input.ConsumeRandomLengthString(200)));
          break;
        case 1:
          files.putLink(q(kFolder + name),
                        q(input.ConsumeBool() ? "/elsewhere/victim" : "file_0003.tsl"));
          break;
        case 2:
          files.putFolder(q(kFolder + name));
          break;
        default:
          files.putFile(q(kFolder + name), bytesOf(craftPiece(input)));
      }
    }
  }

  const Entries before = entriesOf(files);
  chain::ChainJoiner joiner(files);
  std::optional<chain::ChainEnd> end;
  std::string failure;
  try {
    end = joiner.join(kFolder + firstName);
  } catch (const RuntimeFailure& f) {
    failure = f.message();
  }
  const Entries after = entriesOf(files);
  const auto detail = [&] {
    return "before:" + listing(before) + "\nafter:" + listing(after) + "\nfailure: " + failure +
           "\nend: " + (end ? std::to_string(static_cast<int>(*end)) : std::string("none")) +
           "\nrebuilt: " + joiner.rebuiltPath();
  };
  const std::string rebuiltPath = joiner.rebuiltPath();
  FUZZ_CHECK(files.openFiles() == 0, detail());

  // Nothing that was there changed (the older joiners' temporary file included), nothing was
  // replaced.
  const std::string temp = kFolder + "TSLTemp.ede";
  for (const auto& [path, was] : before) {
    auto it = after.find(path);
    FUZZ_CHECK(it != after.end() && it->second == was, detail() + "\nchanged: " + shown(path));
  }
  // New is only, for a complete join, the rebuilt file in the folder: the joiner writes into a
  // file without a name, so nothing else ever appears.
  const bool complete = end == chain::ChainEnd::kComplete;
  for (const auto& [path, now] : after) {
    if (before.contains(path)) continue;
    const bool rebuilt = complete && path == rebuiltPath;
    FUZZ_CHECK(rebuilt, detail() + "\nnew: " + shown(path));
    FUZZ_CHECK(path.starts_with(kFolder) && path.find('/', kFolder.size()) == std::string::npos,
               detail());
  }
  if (!complete) {
    FUZZ_CHECK(!ownChain, detail());
    return 0;
  }
  FUZZ_CHECK(after.contains(temp) == before.contains(temp), detail());
  const std::string rebuiltName = joiner.rebuiltName();
  FUZZ_CHECK(rebuiltPath == kFolder + rebuiltName && !before.contains(rebuiltPath), detail());
  const std::string rebuilt = str(after.at(rebuiltPath).bytes);
  if (ownChain) {
    FUZZ_CHECK(rebuilt == source, detail());
    FUZZ_CHECK(
        rebuiltName == (before.contains(kFolder + "movie.avi") ? "movie.aviTSL.bak" : "movie.avi"),
        detail());
    return 0;
  }
  // A crafted chain that the strict reader of the tests follows as well gives the same data:
  // every first and middle piece the first piece's data size, the end piece all of its data.
  std::optional<ChainContents> chain = followChain(
      [&](const QString& name) { return files.contents(q(kFolder) + name); }, q(firstName));
  if (chain) {
    std::string expected;
    for (qsizetype i = 0; i + 1 < chain->pieceData.size(); ++i) {
      expected += str(chain->pieceData[i].left(chain->pieceData.first().size()));
    }
    expected += str(chain->pieceData.last());
    const std::string baseName = chain->baseName.toStdString();
    FUZZ_CHECK(rebuilt == expected,
               detail() + "\nexpected " + std::to_string(expected.size()) + " bytes");
    FUZZ_CHECK(rebuiltName == baseName || rebuiltName == baseName + "TSL.bak", detail());
  }
  return 0;
}
