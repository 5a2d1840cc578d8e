// Hidden run files and their clearing away.
#include "platform/run_files.h"

#include <signal.h>

#include <QCoreApplication>
#include <QStringList>
#include <array>
#include <cerrno>
#include <climits>

#include "platform/best_effort.h"
#include "platform/commit_journal.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/process_probe.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace runfiles {
namespace {

constexpr char16_t kMarker[] = u".tesselon-";
constexpr qsizetype kMarkerLength = 10;
const char* const kKinds[] = {"part", "old", "restore", "commit"};

// Room that a name keeps for a process id and a check of any value: ten digits each.
constexpr qsizetype kNumberRoom = 10;

std::array<quint32, 256> cksumTable() {
  std::array<quint32, 256> table{};
  for (quint32 i = 0; i < 256; ++i) {
    quint32 crc = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

// The name without its check field, which the check is taken over.
QString uncheckedName(const QString& kept, qint64 pid, const QString& tag, const QString& kind) {
  return u"."_s + kept + QString::fromUtf16(kMarker) + QString::number(pid) + u'-' + tag + u'.' +
         kind;
}

// A number as this form writes it: ASCII digits, no leading zero, at most ten digits.
std::optional<qint64> canonicalNumber(QStringView text) {
  if (text.isEmpty() || text.size() > kNumberRoom) return std::nullopt;
  if (text.size() > 1 && text.front() == u'0') return std::nullopt;
  qint64 value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
  }
  return value;
}

int killProbe(qint64 pid) { return probeProcess(pid); }

}  // namespace

quint32 cksum(QByteArrayView bytes) {
  static const std::array<quint32, 256> kTable = cksumTable();
  quint32 crc = 0;
  auto step = [&](quint8 byte) { crc = (crc << 8) ^ kTable[((crc >> 24) ^ byte) & 0xFF]; };
  for (char c : bytes) step(static_cast<quint8>(c));
  // The length follows the bytes, lowest byte first, in as few bytes as it takes.
  for (quint64 length = static_cast<quint64>(bytes.size()); length != 0; length >>= 8) {
    step(static_cast<quint8>(length & 0xFF));
  }
  return ~crc;
}

QString keptName(const QString& name, const QString& tag, const char* kind) {
  const qsizetype room = 1 + kMarkerLength + kNumberRoom + 1 + tag.toUtf8().size() + 1 +
                         kNumberRoom + 1 + qsizetype(qstrlen(kind));
  QString kept = name;
  while (!kept.isEmpty() && kept.toUtf8().size() + room > kLongestName) kept.chop(1);
  if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
  return kept;
}

QString hiddenName(const QString& name, const QString& tag, const char* kind, qint64 pid) {
  if (pid == 0) pid = QCoreApplication::applicationPid();
  const QString kept = keptName(name, tag, kind);
  const QString kindText = QLatin1StringView(kind);
  const quint32 check = cksum(uncheckedName(kept, pid, tag, kindText).toUtf8());
  return u"."_s + kept + QString::fromUtf16(kMarker) + QString::number(pid) + u'-' + tag + u'-' +
         QString::number(check) + u'.' + kindText;
}

std::optional<RunFile> parseRunFile(const QString& fileName) {
  if (!fileName.startsWith(u'.')) return std::nullopt;
  QString kind;
  for (const char* k : kKinds) {
    const QString tail = u"."_s + QLatin1StringView(k);
    if (fileName.endsWith(tail)) kind = QLatin1StringView(k);
  }
  if (kind.isEmpty()) return std::nullopt;
  const QString rest = fileName.chopped(kind.size() + 1);
  // The last marker is the one: the file's own name may hold the marker's text too.
  const qsizetype marker = rest.lastIndexOf(QString::fromUtf16(kMarker));
  if (marker < 1) return std::nullopt;
  const QStringList fields = rest.mid(marker + kMarkerLength).split(u'-');
  if (fields.size() < 3) return std::nullopt;
  for (const QString& f : fields) {
    if (!canonicalNumber(f)) return std::nullopt;
  }
  RunFile file;
  file.name = rest.mid(1, marker - 1);
  file.pid = *canonicalNumber(fields.front());
  file.tag = fields.mid(1, fields.size() - 2).join(u'-');
  file.kind = kind;
  const qint64 check = *canonicalNumber(fields.back());
  if (file.pid < 1) return std::nullopt;
  if (check != cksum(uncheckedName(file.name, file.pid, file.tag, kind).toUtf8())) {
    return std::nullopt;
  }
  return file;
}

bool processRuns(qint64 pid, ProcessProbe probe) {
  // Not a process id that a run could have had: leave its file alone.
  if (pid <= 0 || pid > INT_MAX) return true;
  const int failure = (probe ? probe : killProbe)(pid);
  return failure != ESRCH;
}

void removeLeftovers(FileServices& files, const QString& folder) {
  // A commit that a dead run left half done is undone first; where that could not be done
  // wholly, what its run moved aside stays for another try.
  const QSet<qint64> unfinished = commitjournal::undoDeadCommits(files, folder);
  QStringList hidden;
  try {
    hidden = files.find(folder, u"*"_s, Listing::kHiddenFiles);
  } catch (const RuntimeFailure&) {
    return;
  }
  for (const QString& name : hidden) {
    std::optional<RunFile> file = parseRunFile(name);
    if (!file || processRuns(file->pid) || unfinished.contains(file->pid)) continue;
    // A run makes files, never links: a link under such a name was planted, and stays.
    // Another run may have cleared it first; what stays is tried again next time.
    const QString path = paths::join(folder, name);
    bestEffort([&] {
      if (!files.isLink(path)) files.remove(path);
    });
  }
}

}  // namespace runfiles

}  // namespace tesselon
