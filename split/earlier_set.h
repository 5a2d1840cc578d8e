// The set of an earlier split that stands in the output folder under the first piece's name of
// a new split: what the new split replaces, and which files of the folder are provably that
// set's, so that a re-split takes them all away together and never leaves half a set behind.
//
// A file counts as the earlier set's only on proof, never by its name alone (a folder holds the
// user's own files too):
//  - chained form: the first piece and every piece reached from it through the headers (a piece
//    named by the header before it, beginning with a header of its own); the end piece's name
//    field is the source's name;
//  - self-restoring form: a checksum file under a name the split gives it (NAME.sha256, the
//    first piece's name followed by ".sha256", NAME~2.sha256, ...) that lists the first piece
//    first; every piece it lists whose bytes have the digest listed for it; NAME is the name it
//    lists last;
//  - either form: the chain's own checksum file (one under such a name that lists exactly the
//    chain's pieces in chain order and the source's name last); the restore scripts NAME.bat and
//    NAME.sh when their bytes are exactly those the split writes for the set; recovery files under
//    the names the split gives them (BASE.par2, BASE.volX+Y.par2, BASE being NAME, the first
//    piece's name or NAME~N) that this program wrote (their creator says so), whose set lists the
//    first piece and nothing but files of the set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

// Names and paths are UTF-8; sets of names "case-folded" hold casefold::folded names
// (platform/case_folding.h).
struct EarlierSet {
  std::string firstPiece;           // its first piece's name in the folder
  std::string baseName;             // the name of the file it was split from; empty when not known
  bool selfRestoring = false;       // raw pieces and restore scripts, or a chain
  std::int64_t pieces = 0;          // its piece files that stand in the folder
  std::vector<std::string> files;   // every file provably its own, by name, the first piece first
  std::vector<std::string> unread;  // pieces its checksum file lists that were not read to prove
                                    // them
  // False for a file under the first piece's name that proves no set (the user's, or one that
  // cannot be read): `files` then holds that name alone.
  bool proven = false;
};

// The set whose first piece stands in `folder` as `firstPiece`; nothing when no file stands
// there. The bytes of a raw piece are read to prove it, except for the pieces named in `spared`
// (case-folded names that the new split replaces anyway), which are listed unread; without
// `readPieces` no raw piece but the first is read, and the others are left out (enough to tell
// whose set it is). Files that cannot be read, or do not prove to be the set's, are left out;
// never throws.
std::optional<EarlierSet> findEarlierSet(FileServices& files, const std::string& folder,
                                         const std::string& firstPiece,
                                         const std::unordered_set<std::string>& spared = {},
                                         bool readPieces = true);

// The self-restoring sets whose restore script stands in `folder` as `script` (a new split of the
// same file with other piece names writes its scripts under those names): each found from a
// checksum file that lists the script's file last, by findEarlierSet from the first piece it
// lists (`spared` and `readPieces` as there), and only when the script proves to be that set's.
// The set whose first piece is `ownFirstPiece` (the new split's, found by findEarlierSet
// already) is left out.
std::vector<EarlierSet> findSetsOfScript(FileServices& files, const std::string& folder,
                                         const std::string& script,
                                         const std::string& ownFirstPiece,
                                         const std::unordered_set<std::string>& spared = {},
                                         bool readPieces = true);

// The files (case-folded names) of the sets whose restore scripts a split of `baseName` with the
// first piece `firstPiece` that writes the files `setNames` replaces (findSetsOfScript, no piece
// read but first pieces): names its checksum and recovery files may take, as those sets go with
// the split.
std::unordered_set<std::string> filesOfReplacedScripts(FileServices& files,
                                                       const std::string& folder,
                                                       const std::string& baseName,
                                                       const std::string& firstPiece,
                                                       const std::vector<std::string>& setNames);

}  // namespace tesselon
