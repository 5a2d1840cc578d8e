// The commit record and the undoing of commits that runs which died left half done.
#include "platform/commit_journal.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QStringList>

#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace commitjournal {
namespace {

constexpr char kFirstLine[] = "tesselon commit 1";
constexpr char kLastLine[] = "end";
constexpr char kKind[] = "commit";
// A record lists at most the files of two sets: far below this.
constexpr qint64 kLargestRecord = 64LL * 1024 * 1024;

QByteArray encoded(const QString& name) { return name.toUtf8().toPercentEncoding(); }
QString decoded(const QByteArray& text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// A name the record may act on: a plain name in the folder.
bool plainName(const QString& name) {
  return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') &&
         !name.contains(u'\\') && !name.contains(QChar(0));
}

// An aside name the record may act on: a hidden name of kind "old" of the record's own run.
bool asideOf(const QString& aside, qint64 pid) {
  if (!plainName(aside)) return false;
  std::optional<runfiles::RunFile> file = runfiles::parseRunFile(aside);
  return file && file->pid == pid && file->kind == u"old"_s;
}

struct Record {
  bool whole = false;                           // the "end" line is there
  std::vector<std::pair<Entry, bool>> entries;  // with OLD for kNamed
};

Record parse(const QByteArray& text) {
  Record record;
  QByteArrayList lines = text.split('\n');
  if (lines.isEmpty() || lines.front() != kFirstLine) return record;
  // The text ends with "end" and its LF: the last split part is empty.
  if (lines.size() < 3 || !lines.back().isEmpty() || lines[lines.size() - 2] != kLastLine) {
    return record;
  }
  for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
    const QByteArrayList fields = lines[i].split('\t');
    Entry e;
    bool old = false;
    bool lengthRead = false;
    if (fields.size() == 5 && fields[0] == "N" && (fields[1] == "0" || fields[1] == "1")) {
      e.kind = Entry::Kind::kNamed;
      old = fields[1] == "1";
      e.name = decoded(fields[2]);
      e.aside = decoded(fields[3]);
      e.length = fields[4].toLongLong(&lengthRead);
      if (!lengthRead || e.length < -1) return {};
    } else if (fields.size() == 3 && fields[0] == "R") {
      e.kind = Entry::Kind::kRetired;
      e.name = decoded(fields[1]);
      e.aside = decoded(fields[2]);
    } else {
      return {};  // not a record this program wrote: acted on in no part
    }
    record.entries.emplace_back(e, old);
  }
  record.whole = true;
  return record;
}

// Undoes the commit of the dead run `pid` that `record` describes in `folder`; false when a step
// failed (what stays aside must then stay for another try).
bool undo(FileServices& files, const QString& folder, const Record& record, qint64 pid) {
  bool done = true;
  auto step = [&](auto&& act) {
    try {
      act();
    } catch (const RuntimeFailure&) {
      done = false;
    }
  };
  // Only the file the run named goes: one of the length it wrote.
  auto removeNamed = [&](const Entry& e, const QString& path) {
    if (!files.exists(path)) return;
    if (e.length < 0 || files.isLink(path) || !files.isFile(path) ||
        files.lengthOf(path) != e.length) {
      throw RuntimeFailure(u"commit"_s, path, words::text("Not the file the record names."));
    }
    files.remove(path);
  };
  // Each entry by name, not as a structured binding: clang 14 takes no binding into a lambda.
  for (const auto& entry : record.entries) {
    const Entry& e = entry.first;
    const bool old = entry.second;
    if (!plainName(e.name)) continue;
    const QString path = paths::join(folder, e.name);
    const bool hasAside = !e.aside.isEmpty() && asideOf(e.aside, pid);
    const QString asidePath = hasAside ? paths::join(folder, e.aside) : QString();
    if (e.kind == Entry::Kind::kRetired) {
      if (hasAside && files.exists(asidePath) && !files.exists(path)) {
        step([&] { files.rename(asidePath, path); });
      }
      continue;
    }
    if (hasAside && files.exists(asidePath)) {
      // The earlier file waits aside: what stands under its name is the dead run's.
      step([&] {
        removeNamed(e, path);
        files.rename(asidePath, path);
      });
    } else if (!old) {
      // Nothing stood there before the commit: a file there now is the one the run named.
      step([&] { removeNamed(e, path); });
    }
    // An earlier file whose aside place is empty was never moved: it stands under its name.
  }
  step([&] { files.flushFolder(folder); });
  return done;
}

}  // namespace

QString write(FileServices& files, const QString& folder, const QString& firstName,
              const std::vector<Entry>& entries) {
  QByteArray text = QByteArray(kFirstLine) + '\n';
  for (const Entry& e : entries) {
    if (e.kind == Entry::Kind::kNamed) {
      text += "N\t" + QByteArray(e.aside.isEmpty() ? "0" : "1") + '\t' + encoded(e.name) + '\t' +
              encoded(e.aside) + '\t' + QByteArray::number(e.length) + '\n';
    } else {
      text += "R\t" + encoded(e.name) + '\t' + encoded(e.aside) + '\n';
    }
  }
  text += QByteArray(kLastLine) + '\n';
  for (int attempt = 0;; ++attempt) {
    const QString path =
        paths::join(folder, runfiles::hiddenName(firstName, QString::number(attempt), kKind));
    OpenFile record;
    try {
      record = OpenFile::open(files, path, OpenMode::kBinaryNew);
    } catch (const RuntimeFailure&) {
      if (!files.exists(path) || attempt >= 1000) throw;
      continue;
    }
    try {
      record.writeBytes(text);
      record.flush();
      record.close();
      files.flushFolder(folder);
    } catch (...) {
      record.closeQuietly();
      bestEffort([&] { files.remove(path); });
      throw;
    }
    return path;
  }
}

void finish(FileServices& files, const QString& path) {
  bestEffort([&] {
    files.remove(path);
    files.flushFolder(paths::folderOf(path));
  });
}

QSet<qint64> undoDeadCommits(FileServices& files, const QString& folder) {
  QSet<qint64> kept;
  QStringList hidden;
  try {
    hidden = files.find(folder, u"*."_s + QLatin1StringView(kKind), Listing::kHiddenFiles);
  } catch (const RuntimeFailure&) {
    return kept;
  }
  std::unique_ptr<FolderLock> naming;
  for (const QString& name : hidden) {
    std::optional<runfiles::RunFile> file = runfiles::parseRunFile(name);
    if (!file || file->kind != QLatin1StringView(kKind) || runfiles::processRuns(file->pid)) {
      continue;
    }
    const QString path = paths::join(folder, name);
    try {
      if (files.isLink(path)) continue;  // planted: a run writes files, never links
      // Under the lock no other run names files here; a run that was still committing holds it.
      if (!naming) naming = files.lockFolder(folder);
      if (files.lengthOf(path) > kLargestRecord) {
        kept.insert(file->pid);
        continue;
      }
      OpenFile in = OpenFile::open(files, path, OpenMode::kBinaryRead);
      const QByteArray text = in.readAll();
      in.closeQuietly();
      const Record record = parse(text);
      if (record.whole && !undo(files, folder, record, file->pid)) {
        kept.insert(file->pid);
        continue;
      }
      files.remove(path);
    } catch (const RuntimeFailure&) {
      kept.insert(file->pid);
    }
  }
  if (naming) bestEffort([&] { files.flushFolder(folder); });
  return kept;
}

}  // namespace commitjournal

}  // namespace tesselon
