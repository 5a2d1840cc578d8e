// Pieces saved under other names than the set's: "file_0002 (1).tsl" from a mail client,
// "file_0002.tsl.part" from a browser, "FILE_0002.TSL" from a card reader. Where the set's checksum
// file (or its recovery files) lists a name under which nothing stands, the file holding that
// name's bytes is looked for among the plain files of the places searched (the first piece's
// folder and the further places, join/piece_places.h) and served under the listed name
// (join/located_files.h), so that the walk, the checks and the copy read it there.
//
// A file is never taken for its name: it stands in for a listed name only when its content is
// that name's, by the cheapest test first. With the checksum file: the length the chain's format
// gives that piece (the first piece's data size, the header naming the next listed name), then
// the header's bytes, then the SHA-256 of the whole. With the recovery files: the length the set
// lists, then the MD5 of the first 16 KiB, then the MD5 of the whole. Each candidate is measured
// once and read at most once; folders are not entered, links and what is not an ordinary file
// are passed over, and hidden files are not looked at. Nothing in the places is written,
// renamed or removed. The checks that the run makes as it reads (the checksum file's SHA-256,
// the recovery set's MD5) prove the bytes once more.
#pragma once

#include <functional>
#include <vector>

#include "join/located_files.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// A file read in place of a listed name of the set.
struct StandInFile {
  std::string name;  // the name the set lists, in the first piece's folder
  std::string path;  // the file whose bytes are that name's
};

// Finds, for the set that begins with `firstPiece`, the files that stand in for listed names
// under which nothing stands in the first piece's folder (as `located` serves it), among the
// plain files of that folder and of `places` (folders, or single files), and serves them there
// through `located`. `files` are the file services underneath `located`. Only a checksum file
// whose line for the first piece has its bytes is trusted to list the set. Returns what it
// served, by listed name. Throws what `poll` throws (a stop), and nothing else: a file that
// cannot be read is no candidate, and a set that cannot be read has nothing looked for.
std::vector<StandInFile> findRenamedPieces(FileServices& files, LocatedFiles& located,
                                           const std::string& firstPiece,
                                           const std::vector<std::string>& places,
                                           const std::function<void()>& poll = {});

// "file_0002.tsl ← file_0002 (1).tsl", one line a stand-in, for the window's completion box.
std::string standInWords(const std::vector<StandInFile>& standIns);

}  // namespace chain

}  // namespace tesselon
