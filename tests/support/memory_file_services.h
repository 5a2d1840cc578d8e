// File services over a tree held in memory, for fuzz targets that run thousands of splits and
// joins a second. Where a caller can tell, it behaves as the POSIX implementation does: the
// same open modes (writing modes refuse a link under the name), renames that never replace,
// reads that fail when the file ends first, hidden names left out of listings, failures as
// RuntimeFailure with the path and the system's reason. Paths are absolute, "/"-separated;
// empty components and "." are ignored, ".." goes up one level by name. The file services'
// contract tests run over it beside the system's; what it cannot have (descriptors and their
// limit, devices, hard links, sparse files, programs that run) they skip for it.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

class MemoryFileServices final : public FileServices {
 public:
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

  enum class Kind { kFile, kFolder, kLink };

  // What stands under one path: a kind, and a file's bytes or a link's target.
  struct Entry {
    Kind kind = Kind::kFile;
    QByteArray bytes;
    QString target;
    bool executable = false;
    bool operator==(const Entry&) const = default;
  };

  MemoryFileServices();  // an empty tree: the root folder alone

  // Setting up a tree. Missing folders on the way are created; what stood there is replaced.
  void putFolder(const QString& path);
  void putFile(const QString& path, const QByteArray& bytes);
  void putLink(const QString& path, const QString& target);

  // Everything in the tree, by normalised path; open files' bytes as they are now.
  std::map<QString, Entry> entries() const;
  // The bytes of the file `path` (following links), or nullopt when there is no such file.
  std::optional<QByteArray> contents(const QString& path) const;
  int openFiles() const { return static_cast<int>(open_.size()); }
  // The user's file-creation mask that setPermissions() applies (022 unless set).
  void setCreationMask(int mask) { creationMask_ = mask; }

  // `path` in the form entries() uses.
  static QString normalised(const QString& path);

  FileNumber freeNumber() override;
  void open(FileNumber number, const std::string& path, OpenMode mode) override;
  bool openUnnamed(FileNumber number, const std::string& intendedPath) override;
  void nameUnnamed(FileNumber number, const std::string& path) override;
  void flush(FileNumber) override {}
  void flushFolder(const std::string&) override {}
  void flushFileSystem(const std::string&) override {}
  void close(FileNumber number) override { open_.erase(number); }
  void closeAll() override { open_.clear(); }
  void read(FileNumber number, char* data, std::int64_t size) override;
  // Leaves the position as it is, as the system's does (copies stay on the calling thread).
  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override;
  void write(FileNumber number, const char* data, std::int64_t size) override;
  void seek(FileNumber number, std::int64_t offset) override;
  void copy(FileNumber from, FileNumber to, std::int64_t size) override;
  // Leaves both positions as they are, as the system's does.
  void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to, std::int64_t toOffset,
              std::int64_t size) override;
  void truncate(FileNumber number, std::int64_t size) override;
  void makeExecutable(FileNumber number) override;
  // Files put in by putFile() have 0644, as a user's own files mostly do.
  int permissionsOf(FileNumber number) override;
  void setPermissions(FileNumber number, int permissions) override;
  // Counts the changes of the file's bytes.
  std::string contentVersion(FileNumber number) override;
  std::int64_t length(FileNumber number) override;
  std::int64_t lengthOf(const std::string& path) override;
  bool exists(const std::string& path) override;
  bool isFolder(const std::string& path) override;
  bool isFile(const std::string& path) override;
  bool isLink(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                Listing what) override;
  void createFolder(const std::string& path) override;
  void remove(const std::string& path) override;
  void removeFolder(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;

 private:
  // find() on QString.
  QStringList findNames(const QString& folder, const QString& pattern, Listing what);
  struct Data {
    QByteArray bytes;
    bool executable = false;
    int permissions = 0644;
    quint64 changes = 0;  // writes and truncations so far
  };
  struct Node {
    Kind kind = Kind::kFile;
    std::shared_ptr<Data> data;  // files; open handles share it, so it outlives a removal
    QString target;              // links
  };
  struct Handle {
    std::shared_ptr<Data> data;
    QString path;
    std::int64_t position = 0;
    bool writable = false;
  };

  // The path that `path` names once the links on the way (and, with `followLast`, a link at
  // its end) are followed. Throws ELOOP for a loop of links.
  QString resolve(const QString& path, bool followLast, const char* operation) const;
  const Node* node(const QString& resolved) const;
  // Throws unless the folder that would hold `resolved` exists.
  void requireParent(const QString& resolved, const QString& path, const char* operation) const;
  Handle& handle(FileNumber number);
  // Reads up to `size` bytes of the open file from `offset` into `data`; returns how many, fewer
  // where the file ends first.
  static std::int64_t readAt(const Handle& h, std::int64_t offset, char* data, std::int64_t size);
  // Writes `size` bytes at `offset` of the open file, which grows (with zeros) as needed.
  static void writeAt(Handle& h, std::int64_t offset, const char* data, std::int64_t size);

  std::map<QString, Node> nodes_;
  std::map<FileNumber, Handle> open_;
  bool anyLinks_ = false;  // links only come from putLink
  int creationMask_ = 022;
};

}  // namespace tesselon
