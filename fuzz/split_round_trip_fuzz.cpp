// Fuzz target: both split forms over fuzzed bytes, sizes, names and output folders, in memory.
// A split either refuses and leaves everything as it was, or writes pieces that rebuild the
// very bytes of the source (the chain followed by its headers, or the raw pieces in order with
// both restore scripts), touches nothing but its own files and leaves nothing behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "integrity/checksum_file.h"
#include "platform/case_folding.h"
#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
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

// Names a user may type, the ones that must work first.
const std::string kPrefixes[] = {
    "file_", "", "分割_", "x y", ".", "a/b", "p\\", "\x01", std::string(120, 'n')};
constexpr int kGoodPrefixes = 5;
const std::string kExtensions[] = {".tsl", "", "tsl", ".分割", "/x", "\n"};
constexpr int kGoodExtensions = 4;
const std::string kBaseNames[] = {"movie.avi", "m", "動画 ファイル.avi",    std::string(248, 'b'),
                                  ".hidden",   "",  std::string(10000, 'c')};
constexpr int kGoodBaseNames = 5;

// What stands in the output location before the split.
enum State : unsigned {
  kFolderExists = 1u << 0,
  kEarlierFirstPiece = 1u << 1,
  kLinkUnderSecondPiece = 1u << 2,  // a link to a victim outside
  kFolderUnderFirstPiece = 1u << 3,
  kPlainFileInTheWay = 1u << 4,  // "tesselon" is a file
  kUsersFile = 1u << 5,
  kOutputIsLink = 1u << 6,    // "tesselon" is a link to a folder elsewhere
  kSourceInOutput = 1u << 7,  // the source is the first piece's name in the output folder
};

std::optional<std::string> readPiece(MemoryFileServices& files, const std::string& folder,
                                     const std::string& name) {
  std::optional<QByteArray> bytes = files.contents(q(folder + '/' + name));
  if (!bytes) return std::nullopt;
  return str(*bytes);
}

std::string listing(const Entries& entries) {
  std::string all;
  for (const auto& [path, e] : entries)
    all += "\n  " + shown(path) + " " + std::to_string(static_cast<int>(e.kind));
  return all;
}

std::string binary(unsigned value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 1u)));
    value >>= 1;
  } while (value != 0);
  return digits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int pieceThousandths = input.ConsumeIntegralInRange<int>(1, 999);
  const int prefixChoice = input.ConsumeIntegralInRange<int>(0, std::size(kPrefixes) - 1);
  const int extensionChoice = input.ConsumeIntegralInRange<int>(0, std::size(kExtensions) - 1);
  const int baseChoice = input.ConsumeIntegralInRange<int>(0, std::size(kBaseNames) - 1);
  const bool trailingSeparator = input.ConsumeBool();
  const bool selfRestoring = input.ConsumeBool();
  const unsigned state = input.ConsumeIntegral<uint8_t>();
  const std::string source = input.ConsumeRemainingBytesAsString();
  const auto sourceSize = static_cast<std::int64_t>(source.size());

  // Pieces of 1 to 999 bytes, but no more than 64 of them: more would add time, not cases.
  std::int64_t pieceBytes = std::max<std::int64_t>(pieceThousandths, sourceSize / 64 + 1);
  pieceBytes = std::min<std::int64_t>(pieceBytes, 999);
  SplitSettings settings;
  std::string thousandths = std::to_string(pieceBytes);
  thousandths.insert(0, 3 - thousandths.size(), '0');
  settings.sizeText = "0." + thousandths;
  settings.prefix = kPrefixes[prefixChoice];
  settings.extension = kExtensions[extensionChoice];
  settings.baseName = kBaseNames[baseChoice];
  settings.outputLocation = trailingSeparator ? "/work/" : "/work";
  const std::string firstName = settings.prefix + "0001" + settings.extension;

  MemoryFileServices files;
  files.putFile(q("/elsewhere/victim"), "the victim's bytes");
  files.putFolder(q("/elsewhere/out"));
  if (state & kOutputIsLink) {
    files.putLink(q("/work/tesselon"), q("/elsewhere/out"));
  } else if (state & kPlainFileInTheWay) {
    files.putFile(q("/work/tesselon"), "in the way");
  } else if (state & kFolderExists) {
    files.putFolder(q("/work/tesselon"));
  }
  const std::string out = (state & kOutputIsLink) ? "/elsewhere/out" : "/work/tesselon";
  // An output folder that is a link is refused, like a plain file in its place.
  const bool outUsable = !(state & kPlainFileInTheWay) && !(state & kOutputIsLink);
  if (outUsable && (state & kEarlierFirstPiece)) files.putFile(q(out + '/' + firstName), "earlier");
  if (outUsable && (state & kLinkUnderSecondPiece)) {
    files.putLink(q(out + '/' + settings.prefix + "0002" + settings.extension),
                  q("/elsewhere/victim"));
  }
  if (outUsable && (state & kFolderUnderFirstPiece))
    files.putFile(q(out + '/' + firstName + "/inside"), "kept");
  if (outUsable && (state & kUsersFile)) files.putFile(q(out + "/notes.txt"), "the user's");
  // A source under the first piece's name would be overwritten by it: the split must refuse.
  const bool sourceInOutput = outUsable && (state & kSourceInOutput);
  settings.source = sourceInOutput ? "/work/tesselon/" + firstName : "/work/source.bin";
  files.putFile(q(sourceInOutput ? out + '/' + firstName : settings.source), bytesOf(source));

  const Entries before = entriesOf(files);
  // Reports are built only when a property breaks.
  const auto detail = [&] {
    return "piece bytes " + std::to_string(pieceBytes) + ", source of " +
           std::to_string(source.size()) + ", prefix " + shown(settings.prefix) + ", extension " +
           shown(settings.extension) + ", base name of " +
           std::to_string(settings.baseName.size()) + ", state " + binary(state) +
           (selfRestoring ? ", self-restoring" : ", chained") + "\nbefore:" + listing(before);
  };

  std::optional<SplitResult> result;
  std::string refusal;
  try {
    if (selfRestoring) {
      result = runSplit(files, settings, SelfRestoringForm());
    } else {
      result = runSplit(files, settings, ChainedForm());
    }
  } catch (const RuntimeFailure& failure) {
    refusal = failure.message();
  }
  const Entries after = entriesOf(files);
  const auto afterDetail = [&] {
    return detail() + "\nafter:" + listing(after) + "\nrefusal: " + refusal;
  };
  FUZZ_CHECK(files.openFiles() == 0, afterDetail());

  // Every entry that existed is there as it was, but for the pieces a split wrote.
  std::set<std::string> written;
  if (result && result->split) {
    for (const std::string& name : result->writtenFiles) written.insert(out + '/' + name);
  }
  for (const auto& [path, was] : before) {
    if (written.contains(path)) continue;
    auto it = after.find(path);
    FUZZ_CHECK(it != after.end() && it->second == was, afterDetail() + "\nchanged: " + shown(path));
  }
  for (const auto& [path, now] : after) {
    if (before.contains(path) || written.contains(path)) continue;
    // The output folder may be created first and stay when a later step refuses.
    FUZZ_CHECK(path == out && now.kind == MemoryFileServices::Kind::kFolder,
               afterDetail() + "\nnew: " + shown(path));
  }

  // The checksum file goes with every split, under a name that a file can have and a join
  // lists (NAME.sha256 where that can be), and lists every piece's digest and then the source's.
  const std::string sumsName = result && result->split ? result->checksumName : std::string();
  if (result && result->split) {
    FUZZ_CHECK(
        sumsName.ends_with(".sha256") && !sumsName.starts_with('.') && sumsName.size() <= 255,
        afterDetail() + "\nchecksum file " + shown(sumsName));
    const std::string usual = integrity::checksumFileName(settings.baseName);
    FUZZ_CHECK(sumsName == usual || usual.starts_with('.') || usual.size() > 255 ||
                   before.contains(out + '/' + usual) ||
                   std::any_of(result->writtenFiles.begin(), result->writtenFiles.end(),
                               [&](const std::string& n) {
                                 return n != sumsName && casefold::sameIgnoringCase(n, usual);
                               }),
               afterDetail() + "\nchecksum file " + shown(sumsName));
  }
  const auto checksums = [&] {
    return sumsName.empty() ? std::vector<std::string>{} : std::vector<std::string>{sumsName};
  };
  const auto checkChecksums = [&](const std::vector<std::string>& pieceNames) {
    if (sumsName.empty()) return;
    std::optional<std::string> text = readPiece(files, out, sumsName);
    FUZZ_CHECK(text.has_value(), afterDetail());
    const std::vector<integrity::ChecksumEntry> entries = integrity::parseChecksumText(*text);
    FUZZ_CHECK(entries.size() == pieceNames.size() + 1, afterDetail());
    for (size_t i = 0; i < pieceNames.size(); ++i) {
      const integrity::ChecksumEntry& e = entries[i];
      std::optional<std::string> piece = readPiece(files, out, pieceNames[i]);
      FUZZ_CHECK(piece && e.name == pieceNames[i] && e.digest == integrity::sha256Of(*piece),
                 afterDetail() + "\nchecksum of " + pieceNames[i]);
    }
    FUZZ_CHECK(entries.back().name == settings.baseName &&
                   entries.back().digest == integrity::sha256Of(source),
               afterDetail());
  };
  const auto joinedNames = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  const bool namesGood = prefixChoice < kGoodPrefixes && extensionChoice < kGoodExtensions &&
                         baseChoice < kGoodBaseNames;
  const bool nothingInTheWay = !(state & kFolderUnderFirstPiece) && !sourceInOutput && outUsable;
  if (!result) {
    FUZZ_CHECK(!(namesGood && nothingInTheWay && sourceSize >= pieceBytes), afterDetail());
    return 0;
  }
  if (!result->split) {
    FUZZ_CHECK(sourceSize < pieceBytes, afterDetail());
    FUZZ_CHECK(after == before, afterDetail());
    return 0;
  }
  FUZZ_CHECK(sourceSize >= pieceBytes, afterDetail());
  FUZZ_CHECK(result->plan.pieces == sourceSize / pieceBytes, afterDetail());

  if (selfRestoring) {
    std::vector<std::string> names;
    std::string joined;
    for (std::int64_t n = 1; n <= result->plan.pieces + 1; ++n) {
      names.push_back(result->plan.pieceName(n));
      std::optional<std::string> piece = readPiece(files, out, names.back());
      FUZZ_CHECK(piece && static_cast<std::int64_t>(piece->size()) == result->plan.bytesOf(n),
                 afterDetail() + "\npiece " + std::to_string(n));
      joined += *piece;
    }
    FUZZ_CHECK(joined == source, afterDetail());
    const std::string bat = SelfRestoringForm::batName(settings.baseName);
    const std::string sh = SelfRestoringForm::shName(settings.baseName);
    FUZZ_CHECK(result->writtenFiles == joinedNames(joinedNames(names, {bat, sh}), checksums()),
               afterDetail());
    checkChecksums(names);
    std::optional<std::string> script = readPiece(files, out, bat);
    std::int64_t lines = 0;
    if (script) {
      for (size_t at = script->find("\r\n"); at != std::string::npos;
           at = script->find("\r\n", at + 2))
        ++lines;
    }
    FUZZ_CHECK(script && lines == result->plan.pieces + 1 && script->ends_with("\r\n") &&
                   script->starts_with("copy /b \""),
               afterDetail());
    FUZZ_CHECK(after.at(out + '/' + sh).executable, afterDetail());
    return 0;
  }
  // The strict chain reader of the tests, an independent reading of the headers.
  QString why;
  std::optional<ChainContents> chain = followChain(
      [&](const QString& name) -> std::optional<QByteArray> {
        std::optional<std::string> piece = readPiece(files, out, name.toStdString());
        if (!piece) return std::nullopt;
        return bytesOf(*piece);
      },
      q(firstName), &why);
  FUZZ_CHECK(chain.has_value(), afterDetail() + "\nchain: " + why.toStdString());
  FUZZ_CHECK(str(chain->data) == source,
             afterDetail() + "\nrebuilt " + std::to_string(chain->data.size()) + " bytes");
  FUZZ_CHECK(chain->baseName.toStdString() == settings.baseName, afterDetail());
  std::vector<std::string> followed;
  for (const QString& name : chain->pieceNames) followed.push_back(name.toStdString());
  FUZZ_CHECK(joinedNames(followed, checksums()) == result->writtenFiles, afterDetail());
  checkChecksums(followed);
  FUZZ_CHECK(static_cast<std::int64_t>(followed.size()) == result->plan.pieces + 1, afterDetail());
  return 0;
}
