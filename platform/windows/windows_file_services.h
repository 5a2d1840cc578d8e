// The file services on Windows (makeSystemFileServices): handles behind the file numbers, the
// error codes of GetLastError turned into failures. The open files live in
// file_services_windows.cpp and file_state_windows.cpp, the names and folders in
// folder_services_windows.cpp.
//
// How the promises of platform/file_services.h are kept where Windows differs from POSIX:
//  - Every file is opened sharing reading, writing and deletion, so that renaming or removing a
//    file that is open works as on POSIX (the name of a removed file may stay until its last
//    handle is closed, where the system has no POSIX deletion).
//  - Reads and writes always give their offset (OVERLAPPED): the current position is the
//    object's own, so readAt(), writeAt() and copyAt() on other threads never move it.
//  - Windows has no files without a name: openUnnamed() makes a hidden run file marked for
//    deletion (FileDispositionInfo), which the system deletes when its handle closes, also when
//    the process is killed; nameUnnamed() takes the mark off and gives the name in one rename
//    that never replaces. A power cut can leave the hidden file; being a run file of a process
//    that no longer exists, the next run in the folder clears it.
//  - Permissions: the read-only attribute alone. permissionsOf() tells 0600 (0400 when read-only);
//    who else may open a file is decided by the folder's access list, which a new file inherits.
//    Running is no permission on Windows: makeExecutable() does nothing.
//  - flushFileSystem() flushes the volume where the user may (an administrator); elsewhere no call
//    reaches the data of files already closed, so close() flushes a file written since its last
//    flush, and flushFileSystem() the open ones and the folder.
//  - lockFolder(): a hidden lock file open without sharing (folder_services_windows.cpp);
//    holdFolder(): the folder open without sharing its deletion.
//  - Paths: wide_paths.h. Devices, streams and names the system would rewrite are refused
//    (kAccess), so that no open reaches anything outside the named folder.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_services.h"
#include "platform/windows/windows_handles.h"

namespace tesselon {

class WindowsFileServices final : public FileServices {
 public:
  WindowsFileServices() = default;
  ~WindowsFileServices() override;

  FileNumber freeNumber() override;
  void open(FileNumber number, const std::string& path, OpenMode mode) override;
  bool openUnnamed(FileNumber number, const std::string& intendedPath) override;
  void nameUnnamed(FileNumber number, const std::string& path) override;
  void flush(FileNumber number) override;
  void flushFileSystem(const std::string& path) override;
  void flushFolder(const std::string& path) override;
  void close(FileNumber number) override;
  void closeAll() override;
  void read(FileNumber number, char* data, std::int64_t size) override;
  void readAt(FileNumber number, std::int64_t offset, char* data, std::int64_t size) override;
  void write(FileNumber number, const char* data, std::int64_t size) override;
  void writeAt(FileNumber number, std::int64_t offset, const char* data,
               std::int64_t size) override;
  void seek(FileNumber number, std::int64_t offset) override;
  void copy(FileNumber from, FileNumber to, std::int64_t size) override;
  int concurrentCopies() const override;
  void copyAt(FileNumber from, std::int64_t fromOffset, FileNumber to, std::int64_t toOffset,
              std::int64_t size) override;
  void truncate(FileNumber number, std::int64_t size) override;
  void reserve(FileNumber number, std::int64_t size) override;
  void makeExecutable(FileNumber number) override;
  int permissionsOf(FileNumber number) override;
  void setPermissions(FileNumber number, int permissions) override;
  std::string contentVersion(FileNumber number) override;
  std::int64_t length(FileNumber number) override;

  // folder_services_windows.cpp
  std::int64_t lengthOf(const std::string& path) override;
  bool exists(const std::string& path) override;
  bool isFolder(const std::string& path) override;
  bool isFile(const std::string& path) override;
  bool isLink(const std::string& path) override;
  bool sameFile(const std::string& a, const std::string& b) override;
  std::vector<std::string> find(const std::string& folder, const std::string& pattern,
                                Listing what) override;
  void createFolder(const std::string& path) override;
  bool holdFolder(const std::string& path) override;
  void releaseFolder(const std::string& path) override;
  std::unique_ptr<FolderLock> lockFolder(const std::string& path) override;
  void remove(const std::string& path) override;
  void removeFolder(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;

 private:
  struct File {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string path;
    bool writable = false;
    std::atomic<bool> unnamed{false};  // marked for deletion until nameUnnamed()
    std::atomic<bool> written{false};  // written since its last flush
    std::atomic<std::int64_t> position{0};
  };
  using FilePtr = std::shared_ptr<File>;

  FilePtr at(FileNumber number) const;
  void record(FileNumber number, FilePtr file);
  bool isOpen(FileNumber number) const;
  void checkNumber(FileNumber number, const std::string& path) const;
  static void readFully(const File& file, std::int64_t offset, char* data, std::int64_t size);
  static void writeFully(File& file, std::int64_t offset, const char* data, std::int64_t size);
  static void moveBytes(const File& in, std::int64_t inOffset, File& out, std::int64_t outOffset,
                        std::int64_t size);

  // lockFolder(): the lock files this object holds, by the upper-case path, nested by count.
  struct Naming {
    int count = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
  };
  friend class WindowsNamingLock;
  void letGoOfNaming(const std::wstring& key);

  struct Held {
    UniqueHandle handle;  // open without sharing deletion: no one removes the folder meanwhile
    FileIdentity identity;
  };

  mutable std::mutex tableLock_;  // guards files_, released_, highest_
  std::map<FileNumber, FilePtr> files_;
  std::set<FileNumber> released_;
  FileNumber highest_ = 0;
  std::atomic<std::uint64_t> unnamedCount_{0};
  std::mutex folderLock_;  // guards held_ and namings_
  std::map<std::string, Held> held_;
  std::map<std::wstring, Naming> namings_;
};

}  // namespace tesselon
