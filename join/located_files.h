// The files of a set as a run finds them: the files of the pieces' folder, where some names are
// served by files standing elsewhere.
//
// A join reads a chain through its file services by the names its headers and its companion
// files give, all in the first piece's folder. Where a piece is not to be read from under its own
// name (a piece rebuilt from the recovery files into a scratch file of this run; later, a piece
// found in another folder or under another name), the run tells it here, and every reader of the
// chain (the walk, the checksum file's lookup, the copy, the stream, verify) reads the stand-in
// under the piece's name without knowing. This is the one place where a way of locating pieces
// plugs in.
//
// A name given a stand-in is read only: opening it in a writing mode, removing or renaming it
// refuses. Paths are compared as given (the folder up to the last separator and the name), the
// way the walk builds them. Everything else goes to the file services underneath.
#pragma once

#include <QHash>
#include <QString>

#include "platform/file_services.h"

namespace tesselon {

namespace chain {

class LocatedFiles final : public FileServices {
 public:
  explicit LocatedFiles(FileServices& inner) : inner_(inner) {}

  // Serves `path` (a file's path in the pieces' folder) from the ordinary file `standIn`: it is
  // read, listed, measured and compared as if it stood under `path`, whatever stands there.
  void standIn(const QString& path, const QString& standIn);
  // The stand-in for `path`, or `path` itself.
  QString located(const QString& path) const;
  bool hasStandIns() const { return !standIns_.isEmpty(); }

  FileNumber freeNumber() override { return inner_.freeNumber(); }
  qint64 filesLeftToOpen() const override { return inner_.filesLeftToOpen(); }
  void open(FileNumber number, const QString& path, OpenMode mode) override;
  bool openUnnamed(FileNumber number, const QString& intendedPath) override {
    return inner_.openUnnamed(number, intendedPath);
  }
  void nameUnnamed(FileNumber number, const QString& path) override;
  void startFlush(FileNumber number, qint64 offset, qint64 size) override {
    inner_.startFlush(number, offset, size);
  }
  void flush(FileNumber number) override { inner_.flush(number); }
  void flushFileSystem(const QString& path) override { inner_.flushFileSystem(path); }
  void flushFolder(const QString& path) override { inner_.flushFolder(path); }
  void close(FileNumber number) override { inner_.close(number); }
  void closeAll() override { inner_.closeAll(); }
  void read(FileNumber number, char* data, qint64 size) override {
    inner_.read(number, data, size);
  }
  void readAt(FileNumber number, qint64 offset, char* data, qint64 size) override {
    inner_.readAt(number, offset, data, size);
  }
  void write(FileNumber number, const char* data, qint64 size) override {
    inner_.write(number, data, size);
  }
  void seek(FileNumber number, qint64 offset) override { inner_.seek(number, offset); }
  void copy(FileNumber from, FileNumber to, qint64 size) override { inner_.copy(from, to, size); }
  int concurrentCopies() const override { return inner_.concurrentCopies(); }
  void copyAt(FileNumber from, qint64 fromOffset, FileNumber to, qint64 toOffset,
              qint64 size) override {
    inner_.copyAt(from, fromOffset, to, toOffset, size);
  }
  void truncate(FileNumber number, qint64 size) override { inner_.truncate(number, size); }
  void reserve(FileNumber number, qint64 size) override { inner_.reserve(number, size); }
  void makeExecutable(FileNumber number) override { inner_.makeExecutable(number); }
  int permissionsOf(FileNumber number) override { return inner_.permissionsOf(number); }
  void setPermissions(FileNumber number, int permissions) override {
    inner_.setPermissions(number, permissions);
  }
  QByteArray contentVersion(FileNumber number) override { return inner_.contentVersion(number); }
  qint64 length(FileNumber number) override { return inner_.length(number); }
  qint64 lengthOf(const QString& path) override { return inner_.lengthOf(located(path)); }
  bool exists(const QString& path) override { return inner_.exists(located(path)); }
  bool isFolder(const QString& path) override { return inner_.isFolder(located(path)); }
  bool isFile(const QString& path) override { return inner_.isFile(located(path)); }
  bool isLink(const QString& path) override;
  bool sameFile(const QString& a, const QString& b) override {
    return inner_.sameFile(located(a), located(b));
  }
  QStringList find(const QString& folder, const QString& pattern, Listing what) override;
  void createFolder(const QString& path) override { inner_.createFolder(path); }
  bool holdFolder(const QString& path) override { return inner_.holdFolder(path); }
  void releaseFolder(const QString& path) override { inner_.releaseFolder(path); }
  std::unique_ptr<FolderLock> lockFolder(const QString& path) override {
    return inner_.lockFolder(path);
  }
  void remove(const QString& path) override;
  void removeFolder(const QString& path) override { inner_.removeFolder(path); }
  void rename(const QString& from, const QString& to) override;

 private:
  // Refuses a change to a name that has a stand-in.
  void refuseChange(const char* operation, const QString& path) const;

  FileServices& inner_;
  QHash<QString, QString> standIns_;  // by the path in the pieces' folder
};

}  // namespace chain

}  // namespace tesselon
