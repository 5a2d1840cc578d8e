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

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

namespace chain {

class LocatedFiles final : public FileServices {
 public:
#ifdef QT_CORE_LIB
  // The QString forms of FileServices, for callers still on QString.
  using FileServices::createFolder;
  using FileServices::exists;
  using FileServices::find;
  using FileServices::flushFileSystem;
  using FileServices::flushFolder;
  using FileServices::holdFolder;
  using FileServices::isFile;
  using FileServices::isFolder;
  using FileServices::isLink;
  using FileServices::lengthOf;
  using FileServices::lockFolder;
  using FileServices::nameUnnamed;
  using FileServices::open;
  using FileServices::openUnnamed;
  using FileServices::releaseFolder;
  using FileServices::remove;
  using FileServices::removeFolder;
  using FileServices::rename;
  using FileServices::sameFile;
  using FileServices::writeBytes;
#endif

  explicit LocatedFiles(FileServices& inner) : inner_(inner) {}

  // Serves `path` (a file's path in the pieces' folder) from the ordinary file `standIn`: it is
  // read, listed, measured and compared as if it stood under `path`, whatever stands there.
  void standIn(const std::string& path, const std::string& standIn);
  // The stand-in for `path`, or `path` itself.
  std::string located(const std::string& path) const;
  bool hasStandIns() const { return !standIns_.empty(); }

  FileNumber freeNumber() override { return inner_.freeNumber(); }
  std::int64_t filesLeftToOpen() const override { return inner_.filesLeftToOpen(); }
  void open(FileNumber number, const std::string& path, OpenMode mode) override;
  bool openUnnamed(FileNumber number, const std::string& intendedPath) override {
    return inner_.openUnnamed(number, intendedPath);
  }
  void nameUnnamed(FileNumber number, const std::string& path) override;
  void startFlush(FileNumber number, std::int64_t offset, std::int64_t size) override {
    inner_.startFlush(number, offset, size);
  }
  void flush(FileNumber number) override { inner_.flush(number); }
  void flushFileSystem(const std::string& path) override { inner_.flushFileSystem(path); }
  void flushFolder(const std::string& path) override { inner_.flushFolder(path); }
  void close(FileNumber number) override { inner_.close(number); }
  void closeAll() override { inner_.closeAll(); }
  void read(FileNumber number, char* data, std::int64_t size) override {
    inner_.read(number, data, size);
  }
  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override {
    inner_.readAt(number, offset, data, size);
  }
  void write(FileNumber number, const char* data, std::int64_t size) override {
    inner_.write(number, data, size);
  }
  void seek(FileNumber number, std::int64_t offset) override { inner_.seek(number, offset); }
  void copy(FileNumber from, FileNumber to, std::int64_t size) override {
    inner_.copy(from, to, size);
  }
  int concurrentCopies() const override { return inner_.concurrentCopies(); }
  void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to, std::int64_t toOffset,
              std::int64_t size) override {
    inner_.copyAt(from, fromOffset, to, toOffset, size);
  }
  void truncate(FileNumber number, std::int64_t size) override { inner_.truncate(number, size); }
  void reserve(FileNumber number, std::int64_t size) override { inner_.reserve(number, size); }
  void makeExecutable(FileNumber number) override { inner_.makeExecutable(number); }
  int permissionsOf(FileNumber number) override { return inner_.permissionsOf(number); }
  void setPermissions(FileNumber number, int permissions) override {
    inner_.setPermissions(number, permissions);
  }
  std::string contentVersion(FileNumber number) override { return inner_.contentVersion(number); }
  std::int64_t length(FileNumber number) override { return inner_.length(number); }
  std::int64_t lengthOf(const std::string& path) override { return inner_.lengthOf(located(path)); }
  bool exists(const std::string& path) override { return inner_.exists(located(path)); }
  bool isFolder(const std::string& path) override { return inner_.isFolder(located(path)); }
  bool isFile(const std::string& path) override { return inner_.isFile(located(path)); }
  bool isLink(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override {
    return inner_.sameFile(located(a), located(b));
  }
  std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                Listing what) override;
  void createFolder(const std::string& path) override { inner_.createFolder(path); }
  bool holdFolder(const std::string& path) override { return inner_.holdFolder(path); }
  void releaseFolder(const std::string& path) override { inner_.releaseFolder(path); }
  std::unique_ptr<FolderLock> lockFolder(const std::string& path) override {
    return inner_.lockFolder(path);
  }
  void remove(const std::string& path) override;
  void removeFolder(const std::string& path) override { inner_.removeFolder(path); }
  void rename(const std::string& from, const std::string& to) override;

 private:
  // Refuses a change to a name that has a stand-in.
  void refuseChange(const char* operation, const std::string& path) const;

  FileServices& inner_;
  std::map<std::string, std::string> standIns_;  // by the path in the pieces' folder
};

}  // namespace chain

}  // namespace tesselon
