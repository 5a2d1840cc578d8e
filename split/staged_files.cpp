// Staged output with a commit that is undone on failure.
#include "split/staged_files.h"

#include <QCoreApplication>

#include "platform/failure.h"
#include "platform/paths.h"

StagedFiles::StagedFiles(FileServices& files, QString folder)
    : files_(files),
      folder_(std::move(folder)),
      pid_(QString::number(QCoreApplication::applicationPid())) {}

StagedFiles::~StagedFiles() {
  if (!committed_) discard();
}

QString StagedFiles::freeHiddenPath(const QString& name, const char* kind, size_t index) const {
  for (int attempt = 0;; ++attempt) {
    QString candidate = hiddenPath(name, kind, index, attempt);
    if (!files_.exists(candidate) || attempt >= kMostAttempts) return candidate;
  }
}

QString StagedFiles::pathOf(const QString& name) const { return paths::join(folder_, name); }

QString StagedFiles::hiddenPath(const QString& name, const char* kind, size_t index,
                                int attempt) const {
  // Hidden, so that no file list shows it; named after the file so a leftover explains itself.
  QString tail =
      u"."_qs + pid_ + u"-"_qs + QString::number(attempt) + u"."_qs + QLatin1StringView(kind);
  QString hidden = u"."_qs + name + tail;
  if (hidden.toUtf8().size() <= kLongestName) return pathOf(hidden);
  // A name near the file system's limit is cut to make room; the file's place in the run keeps
  // the cut names apart.
  tail = u"."_qs + pid_ + u"-"_qs + QString::number(index) + u"-"_qs + QString::number(attempt) +
         u"."_qs + QLatin1StringView(kind);
  QString kept = name;
  while (!kept.isEmpty() && (u"."_qs + kept + tail).toUtf8().size() > kLongestName) kept.chop(1);
  if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
  return pathOf(u"."_qs + kept + tail);
}

FileNumber StagedFiles::create(const QString& name) {
  Entry entry;
  entry.name = name;
  entry.number = files_.freeNumber();
  // The open itself refuses a taken name, so no look-up goes before it; only after a refusal
  // does a look-up tell a leftover under that name from a folder that cannot be written.
  for (int attempt = 0;; ++attempt) {
    entry.stagedPath = hiddenPath(name, "part", entries_.size(), attempt);
    try {
      files_.open(entry.number, entry.stagedPath, OpenMode::kBinaryNew);
      break;
    } catch (const RuntimeFailure&) {
      if (!files_.exists(entry.stagedPath) || attempt >= kMostAttempts) throw;
    }
  }
  entry.open = true;
  entries_.push_back(entry);
  return entry.number;
}

void StagedFiles::close(FileNumber number) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->open && it->number == number) {
      it->open = false;
      files_.close(number);
      return;
    }
  }
}

void StagedFiles::commit() {
  try {
    for (Entry& e : entries_) {
      if (e.open) close(e.number);
    }
    for (Entry& e : entries_) {
      QString target = pathOf(e.name);
      // Most names are free: the rename is tried first and the name looked at only when it is
      // refused, so that a commit costs one rename per file.
      try {
        files_.rename(e.stagedPath, target);
      } catch (const RuntimeFailure&) {
        if (!files_.exists(target)) throw;
        if (files_.isFolder(target) && !files_.isLink(target)) {
          throw RuntimeFailure(u"split"_qs, target,
                               u"同じ名前のフォルダーがあるため、ファイルを置けません。"_qs);
        }
        e.asidePath = freeHiddenPath(e.name, "old", static_cast<size_t>(&e - entries_.data()));
        files_.rename(target, e.asidePath);
        files_.rename(e.stagedPath, target);
      }
      e.placed = true;
    }
  } catch (const RuntimeFailure&) {
    discard();
    throw;
  }
  committed_ = true;
  // Every new file is in place: the earlier ones can go. A leftover here loses nothing.
  for (Entry& e : entries_) {
    if (e.asidePath.isEmpty()) continue;
    try {
      files_.remove(e.asidePath);
    } catch (const RuntimeFailure&) {
    }
  }
}

void StagedFiles::discard() {
  // Undo in reverse order; each step is tried on its own so that one failure stops no other.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    try {
      if (it->open) {
        it->open = false;
        files_.close(it->number);
      }
    } catch (const RuntimeFailure&) {
    }
    try {
      if (it->placed) {
        files_.rename(pathOf(it->name), it->stagedPath);
        it->placed = false;
      }
    } catch (const RuntimeFailure&) {
    }
    try {
      if (!it->asidePath.isEmpty() && !it->placed) {
        files_.rename(it->asidePath, pathOf(it->name));
        it->asidePath.clear();
      }
    } catch (const RuntimeFailure&) {
    }
    try {
      if (!it->placed && files_.exists(it->stagedPath)) files_.remove(it->stagedPath);
    } catch (const RuntimeFailure&) {
    }
  }
  entries_.clear();
}

QString StagedFiles::finalPathOf(const QString& stagedPath) const {
  for (const Entry& e : entries_) {
    if (e.stagedPath == stagedPath) return pathOf(e.name);
  }
  return {};
}
