// File services: every file operation the program's logic takes from the system.
//
// Files are addressed by a small positive file number from open to close; code that opens a file
// holds it as an OpenFile (platform/open_file.h), which closes it on every path. Every operation
// either does what its comment says or throws RuntimeFailure (platform/failure.h) carrying the path
// and the system's reason; none reports failure any other way. Sizes and positions are 64-bit.
// Opening a file for writing never follows a symbolic link standing under its name; opening for
// reading fails on a folder or a FIFO, without blocking.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QString>
#include <QStringList>
#endif

namespace tesselon {

using FileNumber = int;

// A hold on the naming of files in one folder (FileServices::lockFolder), let go of when
// destroyed.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

enum class OpenMode {
  kBinaryRead,   // read only, byte-exact; fails on a missing file, creates nothing
  kBinaryWrite,  // read and write; creates a missing file, an existing one keeps its bytes
  kBinaryNew,    // read and write; creates the file, fails when the name is taken
  kOutput,       // write; creates the file or empties it
  kInput,        // read only, for text: the whole content is read with readAll
};

// What a listing returns. Hidden files (names beginning with ".") appear only with kHiddenFiles,
// which lists them alone: the leftovers of runs that died, to be cleared away.
enum class Listing { kFiles, kFilesAndFolders, kHiddenFiles };

class FileServices {
 public:
  virtual ~FileServices() = default;

  // A number that no open file uses; to be taken right before each open.
  virtual FileNumber freeNumber() = 0;

  // How many more files may be opened before freeNumber() refuses, so that a caller who keeps
  // many open can leave room for the rest of its work. The default: no limit is known.
  virtual std::int64_t filesLeftToOpen() const { return std::numeric_limits<std::int64_t>::max(); }

  // Opens `path` under `number` in `mode`. Fails when `number` is in use, when the file cannot
  // be opened in that mode, or when a writing mode meets a symbolic link under `path`.
  virtual void open(FileNumber number, const std::string& path, OpenMode mode) = 0;

  // Opens a new, empty file for reading and writing that has no name yet, in the folder of
  // `intendedPath`; failures on it name `intendedPath`. It vanishes when it is closed, unless
  // nameUnnamed() gave it a name first, so a run killed at any moment leaves nothing behind.
  // Returns false, opening nothing, where the file system cannot hold a file without a name
  // (the caller then writes a named temporary file instead).
  virtual bool openUnnamed(FileNumber number, const std::string& intendedPath) = 0;

  // Gives the open file `number`, made by openUnnamed(), the name `path` in its folder. Fails,
  // leaving the file as it was, when anything (a link included) stands under `path`.
  virtual void nameUnnamed(FileNumber number, const std::string& path) = 0;

  // Starts writing `size` bytes of the open file's data from the byte `offset` (size 0: up to
  // the end) to the disk without waiting for it, so that a later flush finds little left to do.
  // Only a hint: it never fails. Safe on other threads, as copyAt() is.
  virtual void startFlush(FileNumber number, std::int64_t offset = 0, std::int64_t size = 0) {
    (void)number;
    (void)offset;
    (void)size;
  }

  // Returns once the open file's data, and what is needed to read it back, is on the disk.
  virtual void flush(FileNumber number) = 0;

  // Returns once everything written to the file system that holds `path` (every file's data,
  // with or without a name, and the names) is on the disk: one call for many files.
  virtual void flushFileSystem(const std::string& path) = 0;

  // Returns once the names in the folder `path` (created, renamed, removed) are on the disk.
  virtual void flushFolder(const std::string& path) = 0;

  // Closes one file; closing a number that is not open does nothing. A failure (a write the
  // system reports only now) is thrown after the number is already free.
  virtual void close(FileNumber number) = 0;

  // Closes every open file, whoever opened it.
  virtual void closeAll() = 0;

  // Reads exactly `size` bytes at the current position (moving it on) into `data`.
  // Fails when the file ends first.
  virtual void read(FileNumber number, char* data, std::int64_t size) = 0;

  // Reads exactly `size` bytes from the 0-based byte `offset` into `data`, leaving the current
  // position as it was. Fails when the file ends first. Safe on other threads as copyAt() is;
  // the default, built on seek() and read(), moves the position.
  virtual void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) {
    seek(number, offset);
    read(number, data, size);
  }

  // Writes all `size` bytes at the current position (moving it on).
  virtual void write(FileNumber number, const char* data, std::int64_t size) = 0;

  // Writes all `size` bytes at the 0-based byte `offset`, leaving the current position as it
  // was. Safe on other threads as copyAt() is; the default, built on seek() and write(), moves
  // the position, and so is safe there only while no other thread uses the same file.
  virtual void writeAt(FileNumber number, std::int64_t offset, const char* data,
                       std::int64_t size) {
    seek(number, offset);
    write(number, data, size);
  }

  // Moves the current position to `offset` (0-based).
  virtual void seek(FileNumber number, std::int64_t offset) = 0;

  // Copies `size` bytes from the current position of `from` to the current position of `to`,
  // moving both on, in bounded memory. Fails when `from` ends first.
  virtual void copy(FileNumber from, FileNumber to, std::int64_t size) = 0;

  // How many copyAt() calls may run at the same time on different threads. 1 (the default)
  // means that copyAt() must be called on the thread that makes every other call.
  virtual int concurrentCopies() const { return 1; }

  // Copies `size` bytes from the 0-based byte `fromOffset` of `from` to the byte `toOffset` of
  // `to`, in bounded memory. Fails when `from` ends first. Where concurrentCopies() is above 1,
  // such copies may run on other threads while this thread goes on with other operations, as
  // long as both files stay open until they return, and the current positions are left as they
  // were; the default, built on seek() and copy(), moves both positions.
  virtual void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to,
                      std::int64_t toOffset, std::int64_t size);

  // Cuts or extends the open file to `size` bytes. Space reserved beyond `size` is given back.
  virtual void truncate(FileNumber number, std::int64_t size) = 0;

  // Asks the file system to set aside room for the open file to grow to `size` bytes, without
  // changing its length, so that a long run of writes finds its blocks ready. Only a hint: it
  // never fails, and where room cannot be set aside the writes themselves report a full disk.
  virtual void reserve(FileNumber number, std::int64_t size) {
    (void)number;
    (void)size;
  }

  // Lets everyone who may read the open file run it as a program (the run bits, within the
  // user's file-creation mask).
  virtual void makeExecutable(FileNumber number) = 0;

  // Who may read, write and run the open file `number`: the POSIX permission bits (0777 at
  // most: owner, group, others). A file that this object created (a writing mode that made the
  // file, or openUnnamed) starts with 0600, its owner's alone, until setPermissions() says
  // otherwise, so that nobody else can open it while it is written.
  virtual int permissionsOf(FileNumber number) = 0;

  // Gives the open file `number` the permission bits `permissions` (as permissionsOf() reads
  // them), as far as the user's file-creation mask allows: a bit the mask holds is left off. Where
  // the file system keeps no permissions of its own (FAT, exFAT: the mount decides them), the
  // file keeps those it has and nothing fails.
  virtual void setPermissions(FileNumber number, int permissions) = 0;

  // A token for the present content of the open file `number`: once it has returned, any change
  // of the file's bytes or length, through any name or by any process, gives a different token on
  // a later call. (On a file system whose clock is coarse, a file changed just before may make
  // the call wait, up to about two seconds, until a new change could no longer carry the same
  // time as the last.) Tokens are compared for equality only.
  virtual std::string contentVersion(FileNumber number) = 0;

  // Length in bytes of an open file.
  virtual std::int64_t length(FileNumber number) = 0;

  // Length in bytes of the file named `path`; fails when there is none.
  virtual std::int64_t lengthOf(const std::string& path) = 0;

  // True when anything (file, folder, link) stands under `path`.
  virtual bool exists(const std::string& path) = 0;

  // True when `path` is a folder (following links).
  virtual bool isFolder(const std::string& path) = 0;

  // True when `path` is an ordinary file (following links): not a folder, FIFO, device or socket.
  virtual bool isFile(const std::string& path) = 0;

  // True when `path` itself is a symbolic link.
  virtual bool isLink(const std::string& path) = 0;

  // True when both paths name the same existing file (the same file system object).
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;

  // Names (without folder) in `folder` that match the wildcard `pattern` ("*" and "?", letter
  // case ignored), in the file system's order. Ordinary files always, folders only when asked
  // for; hidden files never. A missing folder gives an empty list.
  virtual std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                        Listing what) = 0;

  // Creates the folder `path`, one level below an existing one. Fails (kExists) when anything
  // stands under `path`.
  virtual void createFolder(const std::string& path) = 0;

  // Makes sure the folder `path` is there for this run to fill: creates it (one level below an
  // existing folder) or, when a folder already stands there (another run may just have made
  // it), takes that one. Returns true when this call created it. Until releaseFolder(path),
  // removeFolder() of any other run leaves the folder alone, even while it looks empty (files
  // without a name are invisible in it). Fails when something that is not a folder, a link to a
  // folder included, stands under `path`. The default keeps no hold on it.
  virtual bool holdFolder(const std::string& path);

  // Lets go of the hold of holdFolder(path); does nothing where there is none.
  virtual void releaseFolder(const std::string& path) { (void)path; }

  // While the returned lock lives, no other run of this program names, moves aside or removes
  // files in the folder `path` through rename() or lockFolder(): a run that gives many names
  // takes it once for them all, so that no other run's names come between. A process that
  // dies lets go of it. The lock is the run's: this object's calls on other threads share it,
  // and taking it again while it is held nests. Where the system offers no such lock (the
  // default), it holds nothing.
  virtual std::unique_ptr<FolderLock> lockFolder(const std::string& path);

  // Deletes the file `path`.
  virtual void remove(const std::string& path) = 0;

  // Deletes the folder `path`, never what is in it: fails when it is not empty, and, for a
  // folder held by holdFolder(), when another run holds it too or `path` no longer names the
  // folder that was held. Lets go of this run's hold of it.
  virtual void removeFolder(const std::string& path) = 0;

  // Renames `from` to `to`; fails, leaving both as they were, when anything stands under `to`.
  // Where the file system cannot refuse a taken name itself, the test of the name and the
  // renaming happen under the lock of lockFolder() on the folder of `to`.
  virtual void rename(const std::string& from, const std::string& to) = 0;

  // Shared logic on top of the primitives above.

  // The whole content of an open file, from its first byte; the position ends at its end.
  std::string readAll(FileNumber number);

  // Exactly `size` bytes from the current position.
  std::string readBytes(FileNumber number, std::int64_t size);

  void writeBytes(FileNumber number, std::string_view bytes) {
    write(number, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }

#ifdef QT_CORE_LIB
  // For callers still on QString: the same operations on QString paths and QByteArray bytes. A
  // class that overrides one of the operations above brings these back into its scope with
  // `using FileServices::NAME;`.
  void open(FileNumber number, const QString& path, OpenMode mode) {
    open(number, path.toStdString(), mode);
  }
  bool openUnnamed(FileNumber number, const QString& intendedPath) {
    return openUnnamed(number, intendedPath.toStdString());
  }
  void nameUnnamed(FileNumber number, const QString& path) {
    nameUnnamed(number, path.toStdString());
  }
  void flushFileSystem(const QString& path) { flushFileSystem(path.toStdString()); }
  void flushFolder(const QString& path) { flushFolder(path.toStdString()); }
  std::int64_t lengthOf(const QString& path) { return lengthOf(path.toStdString()); }
  bool exists(const QString& path) { return exists(path.toStdString()); }
  bool isFolder(const QString& path) { return isFolder(path.toStdString()); }
  bool isFile(const QString& path) { return isFile(path.toStdString()); }
  bool isLink(const QString& path) { return isLink(path.toStdString()); }
  bool sameFile(const QString& a, const QString& b) {
    return sameFile(a.toStdString(), b.toStdString());
  }
  QStringList find(const QString& folder, const QString& pattern, Listing what) {
    QStringList names;
    for (const std::string& name : find(folder.toStdString(), pattern.toStdString(), what)) {
      names.append(QString::fromStdString(name));
    }
    return names;
  }
  void createFolder(const QString& path) { createFolder(path.toStdString()); }
  bool holdFolder(const QString& path) { return holdFolder(path.toStdString()); }
  void releaseFolder(const QString& path) { releaseFolder(path.toStdString()); }
  std::unique_ptr<FolderLock> lockFolder(const QString& path) {
    return lockFolder(path.toStdString());
  }
  void remove(const QString& path) { remove(path.toStdString()); }
  void removeFolder(const QString& path) { removeFolder(path.toStdString()); }
  void rename(const QString& from, const QString& to) {
    rename(from.toStdString(), to.toStdString());
  }
  void writeBytes(FileNumber number, const QByteArray& bytes) {
    write(number, bytes.constData(), bytes.size());
  }
  // A literal, which either form above would take.
  void writeBytes(FileNumber number, const char* bytes) {
    writeBytes(number, std::string_view(bytes));
  }
#endif
};

// The implementation for this operating system.
std::unique_ptr<FileServices> makeSystemFileServices();

}  // namespace tesselon
