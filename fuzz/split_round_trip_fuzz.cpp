// Fuzz target: both split forms over fuzzed bytes, sizes, names and output folders, in memory.
// A split either refuses and leaves everything as it was, or writes pieces that rebuild the
// very bytes of the source (the chain followed by its headers, or the raw pieces in order with
// both restore scripts), touches nothing but its own files and leaves nothing behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <QSet>
#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "integrity/checksum_file.h"
#include "platform/failure.h"
#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/chain_reading.h"
#include "tests/support/memory_file_services.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

using Entries = std::map<QString, MemoryFileServices::Entry>;

// Names a user may type, the ones that must work first.
const QString kPrefixes[] = {u"file_"_s, u""_s,    u"分割_"_s, u"x y"_s,         u"."_s,
                             u"a/b"_s,   u"p\\"_s, u"\x01"_s,  QString(120, u'n')};
constexpr int kGoodPrefixes = 5;
const QString kExtensions[] = {u".tsl"_s, u""_s, u"tsl"_s, u".分割"_s, u"/x"_s, u"\n"_s};
constexpr int kGoodExtensions = 4;
const QString kBaseNames[] = {u"movie.avi"_s, u"m"_s, u"動画 ファイル.avi"_s, QString(248, u'b'),
                              u".hidden"_s,   u""_s,  QString(10000, u'c')};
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

std::optional<QByteArray> readPiece(MemoryFileServices& files, const QString& folder,
                                    const QString& name) {
  return files.contents(folder + u'/' + name);
}

QString listing(const Entries& entries) {
  QString all;
  for (const auto& [path, e] : entries)
    all += u"\n  "_s + shown(path) + u" "_s + QString::number(static_cast<int>(e.kind));
  return all;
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
  const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  const QByteArray source(reinterpret_cast<const char*>(rest.data()),
                          static_cast<qsizetype>(rest.size()));

  // Pieces of 1 to 999 bytes, but no more than 64 of them: more would add time, not cases.
  qint64 pieceBytes = std::max<qint64>(pieceThousandths, source.size() / 64 + 1);
  pieceBytes = std::min<qint64>(pieceBytes, 999);
  SplitSettings settings;
  settings.sizeText = u"0."_s + QString::number(pieceBytes).rightJustified(3, u'0');
  settings.prefix = kPrefixes[prefixChoice];
  settings.extension = kExtensions[extensionChoice];
  settings.baseName = kBaseNames[baseChoice];
  settings.outputLocation = trailingSeparator ? u"/work/"_s : u"/work"_s;
  const QString firstName = settings.prefix + u"0001"_s + settings.extension;

  MemoryFileServices files;
  files.putFile(u"/elsewhere/victim"_s, "the victim's bytes");
  files.putFolder(u"/elsewhere/out"_s);
  if (state & kOutputIsLink) {
    files.putLink(u"/work/tesselon"_s, u"/elsewhere/out"_s);
  } else if (state & kPlainFileInTheWay) {
    files.putFile(u"/work/tesselon"_s, "in the way");
  } else if (state & kFolderExists) {
    files.putFolder(u"/work/tesselon"_s);
  }
  const QString out = (state & kOutputIsLink) ? u"/elsewhere/out"_s : u"/work/tesselon"_s;
  // An output folder that is a link is refused, like a plain file in its place.
  const bool outUsable = !(state & kPlainFileInTheWay) && !(state & kOutputIsLink);
  if (outUsable && (state & kEarlierFirstPiece)) files.putFile(out + u'/' + firstName, "earlier");
  if (outUsable && (state & kLinkUnderSecondPiece)) {
    files.putLink(out + u'/' + settings.prefix + u"0002"_s + settings.extension,
                  u"/elsewhere/victim"_s);
  }
  if (outUsable && (state & kFolderUnderFirstPiece))
    files.putFile(out + u'/' + firstName + u"/inside"_s, "kept");
  if (outUsable && (state & kUsersFile)) files.putFile(out + u"/notes.txt"_s, "the user's");
  // A source under the first piece's name would be overwritten by it: the split must refuse.
  const bool sourceInOutput = outUsable && (state & kSourceInOutput);
  settings.source = sourceInOutput ? u"/work/tesselon/"_s + firstName : u"/work/source.bin"_s;
  files.putFile(sourceInOutput ? out + u'/' + firstName : settings.source, source);

  const Entries before = files.entries();
  // Reports are built only when a property breaks.
  const auto detail = [&] {
    return u"piece bytes "_s + QString::number(pieceBytes) + u", source of "_s +
           QString::number(source.size()) + u", prefix "_s + shown(settings.prefix) +
           u", extension "_s + shown(settings.extension) + u", base name of "_s +
           QString::number(settings.baseName.size()) + u", state "_s + QString::number(state, 2) +
           (selfRestoring ? u", self-restoring"_s : u", chained"_s) + u"\nbefore:"_s +
           listing(before);
  };

  std::optional<SplitResult> result;
  QString refusal;
  try {
    if (selfRestoring) {
      result = runSplit(files, settings, SelfRestoringForm());
    } else {
      result = runSplit(files, settings, ChainedForm());
    }
  } catch (const RuntimeFailure& failure) {
    refusal = failure.message();
  }
  const Entries after = files.entries();
  const auto afterDetail = [&] {
    return detail() + u"\nafter:"_s + listing(after) + u"\nrefusal: "_s + refusal;
  };
  FUZZ_CHECK(files.openFiles() == 0, afterDetail());

  // Every entry that existed is there as it was, but for the pieces a split wrote.
  QSet<QString> written;
  if (result && result->split) {
    for (const QString& name : result->writtenFiles) written.insert(out + u'/' + name);
  }
  for (const auto& [path, was] : before) {
    if (written.contains(path)) continue;
    auto it = after.find(path);
    FUZZ_CHECK(it != after.end() && it->second == was,
               afterDetail() + u"\nchanged: "_s + shown(path));
  }
  for (const auto& [path, now] : after) {
    if (before.contains(path) || written.contains(path)) continue;
    // The output folder may be created first and stay when a later step refuses.
    FUZZ_CHECK(path == out && now.kind == MemoryFileServices::Kind::kFolder,
               afterDetail() + u"\nnew: "_s + shown(path));
  }

  // The checksum file goes with every split, under a name that a file can have and a join
  // lists (NAME.sha256 where that can be), and lists every piece's digest and then the source's.
  const QString sumsName = result && result->split ? result->checksumName : QString();
  if (result && result->split) {
    FUZZ_CHECK(sumsName.endsWith(u".sha256"_s) && !sumsName.startsWith(u'.') &&
                   sumsName.toUtf8().size() <= 255,
               afterDetail() + u"\nchecksum file "_s + shown(sumsName));
    const QString usual =  // merge: checksumFileName is on std types
        QString::fromStdString(integrity::checksumFileName(settings.baseName.toStdString()));
    FUZZ_CHECK(sumsName == usual || usual.startsWith(u'.') || usual.toUtf8().size() > 255 ||
                   before.contains(out + u'/' + usual) ||
                   std::any_of(result->writtenFiles.begin(), result->writtenFiles.end(),
                               [&](const QString& n) {
                                 return n != sumsName &&
                                        n.compare(usual, Qt::CaseInsensitive) == 0;
                               }),
               afterDetail() + u"\nchecksum file "_s + shown(sumsName));
  }
  const auto checksums = [&] { return sumsName.isEmpty() ? QStringList{} : QStringList{sumsName}; };
  const auto checkChecksums = [&](const QStringList& pieceNames) {
    if (checksums().isEmpty()) return;
    std::optional<QByteArray> text = readPiece(files, out, sumsName);
    FUZZ_CHECK(text.has_value(), afterDetail());
    const std::vector<integrity::ChecksumEntry> entries = integrity::parseChecksumText(*text);
    FUZZ_CHECK(entries.size() == static_cast<size_t>(pieceNames.size()) + 1, afterDetail());
    for (qsizetype i = 0; i < pieceNames.size(); ++i) {
      const integrity::ChecksumEntry& e = entries[static_cast<size_t>(i)];
      std::optional<QByteArray> piece = readPiece(files, out, pieceNames[i]);
      FUZZ_CHECK(piece && e.name == pieceNames[i].toStdString() &&  // merge:
                     e.digest == integrity::sha256Of(*piece),
                 afterDetail() + u"\nchecksum of "_s + pieceNames[i]);
    }
    FUZZ_CHECK(entries.back().name == settings.baseName.toStdString() &&  // merge:
                   entries.back().digest == integrity::sha256Of(source),
               afterDetail());
  };

  const bool namesGood = prefixChoice < kGoodPrefixes && extensionChoice < kGoodExtensions &&
                         baseChoice < kGoodBaseNames;
  const bool nothingInTheWay = !(state & kFolderUnderFirstPiece) && !sourceInOutput && outUsable;
  if (!result) {
    FUZZ_CHECK(!(namesGood && nothingInTheWay && source.size() >= pieceBytes), afterDetail());
    return 0;
  }
  if (!result->split) {
    FUZZ_CHECK(source.size() < pieceBytes, afterDetail());
    FUZZ_CHECK(after == before, afterDetail());
    return 0;
  }
  FUZZ_CHECK(source.size() >= pieceBytes, afterDetail());
  FUZZ_CHECK(result->plan.pieces == source.size() / pieceBytes, afterDetail());

  if (selfRestoring) {
    QStringList names;
    QByteArray joined;
    for (qint64 n = 1; n <= result->plan.pieces + 1; ++n) {
      names.append(result->plan.pieceName(n));
      std::optional<QByteArray> piece = readPiece(files, out, names.last());
      FUZZ_CHECK(piece && piece->size() == result->plan.bytesOf(n),
                 afterDetail() + u"\npiece "_s + QString::number(n));
      joined += *piece;
    }
    FUZZ_CHECK(joined == source, afterDetail());
    const QString bat = SelfRestoringForm::batName(settings.baseName);
    const QString sh = SelfRestoringForm::shName(settings.baseName);
    FUZZ_CHECK((result->writtenFiles == names + QStringList{bat, sh} + checksums()),
               afterDetail());
    checkChecksums(names);
    std::optional<QByteArray> script = readPiece(files, out, bat);
    FUZZ_CHECK(script && script->count("\r\n") == result->plan.pieces + 1 &&
                   script->endsWith("\r\n") && script->startsWith("copy /b \""),
               afterDetail());
    FUZZ_CHECK(after.at(out + u'/' + sh).executable, afterDetail());
    return 0;
  }
  QString why;
  std::optional<ChainContents> chain = followChain(
      [&](const QString& name) { return readPiece(files, out, name); }, firstName, &why);
  FUZZ_CHECK(chain.has_value(), afterDetail() + u"\nchain: "_s + why);
  FUZZ_CHECK(chain->data == source,
             afterDetail() + u"\nrebuilt "_s + QString::number(chain->data.size()) + u" bytes"_s);
  FUZZ_CHECK(chain->baseName == settings.baseName, afterDetail());
  FUZZ_CHECK(chain->pieceNames + checksums() == result->writtenFiles, afterDetail());
  checkChecksums(chain->pieceNames);
  FUZZ_CHECK(chain->pieceNames.size() == result->plan.pieces + 1, afterDetail());
  return 0;
}
