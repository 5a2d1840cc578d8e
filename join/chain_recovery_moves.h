// Files of a recovery set that stand under another file's name of the set (two pieces swapped, a
// piece renamed to a lost one's name): found by their content, cheapest test first, and put back
// under their own names by renames alone, so that they cost no recovery slice. As par2 repair
// does, a file is known by its length, the MD5 of its first 16 KiB and the MD5 of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_services.h"
#include "platform/open_file.h"
#include "recovery/par2_hashes.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"

namespace tesselon {

namespace chain {

// Called before each chunk that is read; throws to stop the reading (an interrupt).
using ReadPoll = std::function<void()>;

// One plain file of a folder, read only as far as a comparison with a set file needs: its length
// first, then the MD5 of its first 16 KiB, then the MD5 of the whole, each read at most once.
class FileContent {
 public:
  FileContent(FileServices& files, std::string path, ReadPoll poll = {});

  // Whether the file holds exactly the bytes that the set describes as `file`. False also for a
  // name that is no plain file (a link, a folder, nothing) and for a file that cannot be read.
  // Throws only what `poll` throws.
  bool holds(const recovery::SetFile& file);

  // The file's content version (FileServices::contentVersion), taken before its first byte was
  // hashed; empty while nothing was.
  const std::string& version() const { return version_; }

 private:
  // Takes the file's length when it is a plain file; false when it is not, or unusable.
  bool measure();

  FileServices& files_;
  std::string path_;
  ReadPoll poll_;
  bool unusable_ = false;
  std::optional<std::int64_t> length_;
  std::optional<recovery::Md5Hash> head_;
  std::optional<recovery::Md5Hash> whole_;
  std::string version_;
};

// A file of a set found under another name of the set.
struct MisplacedFile {
  std::size_t file = 0;    // the set's index of the file whose bytes were found
  std::size_t holder = 0;  // the set's index of the file whose name holds them
  std::string version;     // the holder's content version, taken before it was hashed
};

// For the files of `set` that `sound` (the set's order) does not find sound: another file of the
// set, itself not sound, whose name holds their bytes. Each file is found under one name at most,
// each name gives its bytes to one file at most, and only plain names of `folder` are read.
std::vector<MisplacedFile> findMisplaced(FileServices& files, const std::string& folder,
                                         const recovery::Par2Set& set,
                                         const std::vector<bool>& sound, const ReadPoll& poll);

// Renames within one folder, each refusing a name that is taken, that can be undone.
class NameMoves {
 public:
  NameMoves(FileServices& files, std::string folder) : files_(files), folder_(std::move(folder)) {}

  void move(const std::string& from, const std::string& to);
  // Moves the file `name` to "NAME.N", N the first free number from 1 (as par2 repair keeps a
  // damaged file); returns that name.
  std::string keepAside(const std::string& name);
  // Puts every file back under the name it had, the last move first. Never throws.
  void undo();
  bool empty() const { return done_.empty(); }

 private:
  FileServices& files_;
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> done_;  // (from, to), in order
};

// Gives the files under the names `moves` lists first their own names (each pair: the name the
// file stands under, its own name). Every own name is free of anything but another listed file.
// A ring of files (two pieces swapped) is opened through a name kept aside ("NAME.N") for a
// moment, so that no file is ever without a name a user can see.
void placeMisplaced(NameMoves& names, std::vector<std::pair<std::string, std::string>> moves);

// The file of `set` that holds input slice `slice`.
std::size_t fileOfSlice(const recovery::Par2Set& set, std::int64_t slice);

// `check` without the lost slices of the files that `whole` marks (files to be moved, not
// rebuilt).
recovery::SetCheck withWhole(const recovery::Par2Set& set, recovery::SetCheck check,
                             const std::vector<bool>& whole);

// The bytes of the checksum file at `path`, read through the file services in one piece of its
// own length (a checksum file is small). Throws RuntimeFailure when it cannot be read or is
// larger than a checksum file can be.
std::string checksumTextAt(FileServices& files, const std::string& path);

}  // namespace chain

}  // namespace tesselon
