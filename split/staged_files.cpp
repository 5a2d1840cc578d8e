// Staged output with a commit that is undone on failure.
#include "split/staged_files.h"

#include <QCoreApplication>

#include "platform/failure.h"
#include "platform/paths.h"

StagedFiles::StagedFiles(FileServices& files, QString folder)
    : files_(files), folder_(std::move(folder)) {}

StagedFiles::~StagedFiles() {
  if (!committed_) discard();
}

QString StagedFiles::pathOf(const QString& name) const { return paths::join(folder_, name); }

QString StagedFiles::uniqueHiddenPath(const QString& name, const char* kind) {
  // Hidden, so that no file list shows it; named after the file so a leftover explains itself.
  for (int attempt = 0;; ++attempt) {
    QString candidate = pathOf(u"."_qs + name + u"."_qs + QString::number(QCoreApplication::applicationPid()) +
                               u"-"_qs + QString::number(attempt) + u"."_qs + QLatin1StringView(kind));
    if (!files_.exists(candidate)) return candidate;
  }
}

FileNumber StagedFiles::create(const QString& name) {
  Entry entry;
  entry.name = name;
  entry.stagedPath = uniqueHiddenPath(name, "part");
  entry.number = files_.freeNumber();
  files_.open(entry.number, entry.stagedPath, OpenMode::kBinaryNew);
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
      // Only a file (or a link) is moved aside: a folder would end up hidden, not replaced.
      if (files_.isFolder(target) && !files_.isLink(target)) {
        throw RuntimeFailure(u"commit"_qs, target,
                             u"同じ名前のフォルダーがあるため、ファイルを置けません。"_qs);
      }
      if (files_.exists(target)) {
        e.asidePath = uniqueHiddenPath(e.name, "old");
        files_.rename(target, e.asidePath);
      }
      files_.rename(e.stagedPath, target);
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
