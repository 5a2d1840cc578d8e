// Pieces under other names, found by their content.
#include "join/renamed_pieces.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "chain/chain_format.h"
#include "chain/chain_header.h"
#include "chain/chain_names.h"
#include "integrity/file_hashing.h"
#include "join/chain_checksums.h"
#include "join/chain_recovery.h"
#include "join/chain_recovery_moves.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "recovery/par2_set.h"

namespace tesselon {

namespace chain {

namespace {

// A plain file of the places that may hold a listed name's bytes: measured once, and read only
// as far as a comparison needs, each part at most once.
struct Candidate {
  std::string path;
  std::int64_t length = 0;
  bool taken = false;
  std::optional<std::string> start;         // its first bytes, as far as a header goes
  std::optional<integrity::Digest> sha256;  // of the whole
  std::optional<FileContent> par2;          // its PAR2 hashes, taken as asked for
};

// A listed piece under whose name nothing stands, as the checksum file and the format give it.
struct WantedPiece {
  std::string name;
  integrity::Digest digest;
  std::vector<std::string> headers;  // the header it must begin with, in either code page
  std::int64_t dataBytes = 0;        // exactly, for a first or middle piece
  bool end = false;                  // an end piece: up to dataBytes of data
  bool found = false;

  bool fits(std::int64_t length, const std::string& header) const {
    const std::int64_t data = length - static_cast<std::int64_t>(header.size());
    return end ? data >= 0 && data <= dataBytes : data == dataBytes;
  }
};

// The places' plain files that are none of `listed` (those stand under their own names), nor the
// first piece: each folder's files (hidden ones never; folders not entered), then the single
// files, each once.
std::vector<Candidate> candidatesIn(FileServices& files, const std::string& folder,
                                    const std::vector<std::string>& places,
                                    const std::set<std::string>& listed,
                                    const std::string& firstPiece) {
  std::vector<Candidate> found;
  std::set<std::string> seen{firstPiece};
  auto consider = [&](const std::string& path) {
    if (seen.contains(path) || listed.contains(paths::nameOf(path))) return;
    seen.insert(path);
    try {
      if (files.isLink(path) || !files.isFile(path)) return;
      Candidate c;
      c.path = path;
      c.length = files.lengthOf(path);
      found.push_back(std::move(c));
    } catch (const RuntimeFailure&) {
      // Gone or unreadable: no candidate.
    }
  };
  std::vector<std::string> folders{folder};
  std::vector<std::string> singles;
  for (const std::string& place : places) {
    try {
      (files.isFolder(place) ? folders : singles).push_back(place);
    } catch (const RuntimeFailure&) {
    }
  }
  for (const std::string& f : folders) {
    std::vector<std::string> names;
    try {
      names = files.find(f, "*", Listing::kFiles);
    } catch (const RuntimeFailure&) {
      continue;
    }
    for (const std::string& name : names) consider(paths::join(f, name));
  }
  for (const std::string& s : singles) consider(s);
  return found;
}

// True when nothing that the run could read stands under `path`.
bool absent(FileServices& located, const std::string& path) {
  try {
    return !located.exists(path) && !located.isLink(path);
  } catch (const RuntimeFailure&) {
    return false;  // what cannot even be looked at is not taken for lost
  }
}

std::optional<integrity::Digest> digestOf(FileServices& files, const std::string& path) {
  try {
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    return integrity::hashOpenFileRange(files, file.number(), 0, file.length());
  } catch (const RuntimeFailure&) {
    return std::nullopt;
  }
}

// The lazily built pool of candidates, shared by both ways of looking.
class Search {
 public:
  Search(FileServices& files, LocatedFiles& located, const std::string& firstPiece,
         const std::vector<std::string>& places, const std::function<void()>& poll)
      : files_(files),
        located_(located),
        first_(firstPiece),
        folder_(paths::folderOf(firstPiece)),
        places_(places),
        poll_(poll) {}

  // The pool, listed the first time it is asked for; `listed` are the set's names.
  std::vector<Candidate>& pool(const std::set<std::string>& listed) {
    if (!pool_) pool_ = candidatesIn(files_, folder_, places_, listed, first_);
    return *pool_;
  }

  void serve(const std::string& name, Candidate& c) {
    c.taken = true;
    located_.standIn(paths::join(folder_, name), c.path);
    served_.push_back({name, c.path});
  }

  void poll() const {
    if (poll_) poll_();
  }

  FileServices& files_;
  LocatedFiles& located_;
  const std::string first_;
  const std::string folder_;
  const std::vector<std::string> places_;
  const std::function<void()>& poll_;
  std::optional<std::vector<Candidate>> pool_;
  std::vector<StandInFile> served_;
};

// The pieces missing from the chain's own checksum files: those whose line for the first piece
// has the first piece's bytes. Adds every name they list to `listed`; returns whether they settle
// the search: a checksum file lists the first piece and nothing it lists is missing, or a
// trusted one lists what is. A chain whose listed files all stand under their names costs a
// look at each name, and no piece is read.
bool byChecksumFiles(Search& search, std::set<std::string>& listed,
                     std::vector<WantedPiece>& wanted) {
  std::vector<ChainChecksumFile> sums;
  try {
    sums = checksumFilesListing(search.located_, search.folder_, search.first_);
  } catch (const RuntimeFailure&) {
    return false;
  }
  if (sums.empty()) return false;
  // The listed pieces under whose names nothing stands, by file.
  std::vector<std::vector<std::size_t>> missing(sums.size());
  bool any = false;
  for (std::size_t f = 0; f < sums.size(); ++f) {
    const std::vector<integrity::ChecksumEntry>& pieces = sums[f].sums.pieces;
    for (const integrity::ChecksumEntry& e : pieces) listed.insert(e.name);
    listed.insert(sums[f].sums.original.name);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const std::string name = pieces[i].name;
      if (!isSafeName(name)) continue;
      if (!absent(search.located_, paths::join(search.folder_, name))) continue;
      missing[f].push_back(i);
      any = true;
    }
  }
  if (!any) return true;
  // The first piece's data size: that of every piece but the end piece.
  std::int64_t firstData = 0;
  try {
    OpenFile file = OpenFile::open(search.located_, search.first_, OpenMode::kBinaryRead);
    const std::optional<PieceHeader> header =
        readHeader(search.located_, file.number(), file.length());
    if (!header) return false;  // no chain's first piece: its pieces' sizes are not known
    firstData = file.length() - header->headerBytes;
  } catch (const RuntimeFailure&) {
    return false;
  }
  search.poll();
  const std::optional<integrity::Digest> firstDigest = digestOf(search.located_, search.first_);
  bool trusted = false;
  std::set<std::string> wantedNames;
  for (std::size_t f = 0; f < sums.size(); ++f) {
    const ChainChecksumFile& file = sums[f];
    const std::vector<integrity::ChecksumEntry>& pieces = file.sums.pieces;
    if (!firstDigest || pieces.front().digest != *firstDigest) continue;
    trusted = true;
    for (std::size_t i : missing[f]) {
      const std::string name = pieces[i].name;
      if (wantedNames.contains(name)) continue;
      WantedPiece w;
      w.name = name;
      w.digest = pieces[i].digest;
      w.end = i + 1 == pieces.size();
      w.dataBytes = firstData;
      const std::string field =
          w.end ? file.sums.original.name : pieces[i + 1].name;
      const char* magic = w.end ? kEndMagic : kMiddleMagic;
      for (bool windows31J : {false, true}) {
        const std::string h = header(magic, field, windows31J);
        if (std::find(w.headers.begin(), w.headers.end(), h) == w.headers.end()) {
          w.headers.push_back(h);
        }
      }
      wantedNames.insert(name);
      wanted.push_back(std::move(w));
    }
  }
  return trusted;
}

void findByChecksums(Search& search, const std::set<std::string>& listed,
                     std::vector<WantedPiece>& wanted) {
  if (wanted.empty()) return;
  for (Candidate& c : search.pool(listed)) {
    if (c.taken) continue;
    // The length first: a candidate no wanted piece can have is never opened.
    auto fitting = [&](const std::string* start) {
      std::vector<WantedPiece*> fit;
      for (WantedPiece& w : wanted) {
        if (w.found) continue;
        for (const std::string& h : w.headers) {
          if (w.fits(c.length, h) && (!start || start->starts_with(h))) {
            fit.push_back(&w);
            break;
          }
        }
      }
      return fit;
    };
    if (fitting(nullptr).empty()) continue;
    if (!c.start) {
      std::int64_t longest = 0;
      for (const WantedPiece& w : wanted) {
        for (const std::string& h : w.headers) {
          longest = std::max(longest, static_cast<std::int64_t>(h.size()));
        }
      }
      try {
        OpenFile file = OpenFile::open(search.files_, c.path, OpenMode::kBinaryRead);
        c.start = file.readBytes(std::min(file.length(), longest));
      } catch (const RuntimeFailure&) {
        c.taken = true;  // unreadable: no candidate
        continue;
      }
    }
    const std::vector<WantedPiece*> fit = fitting(&*c.start);
    if (fit.empty()) continue;
    search.poll();
    if (!c.sha256) c.sha256 = digestOf(search.files_, c.path);
    if (!c.sha256) {
      c.taken = true;
      continue;
    }
    for (WantedPiece* w : fit) {
      if (w->digest != *c.sha256) continue;
      w->found = true;
      search.serve(w->name, c);
      break;
    }
  }
}

// The files of the chain's recovery set under whose names nothing stands, found by their PAR2
// hashes.
void findByRecoverySet(Search& search, std::set<std::string>& listed) {
  std::unique_ptr<ChainRecovery> recovery;
  try {
    std::optional<ChainRecovery> found = ChainRecovery::findBeside(search.located_, search.first_);
    if (!found) return;
    recovery = std::make_unique<ChainRecovery>(std::move(*found));
  } catch (const RuntimeFailure&) {
    return;  // unreadable recovery files: the run tells of them
  }
  const recovery::Par2Set& set = recovery->readSet().set;
  std::vector<const recovery::SetFile*> wanted;
  for (const recovery::SetFile& f : set.files) {
    const std::string& name = f.name;
    listed.insert(name);
    if (recovery::unsafeNameReason(f.name)) continue;
    if (absent(search.located_, paths::join(search.folder_, name))) wanted.push_back(&f);
  }
  for (const recovery::SetFile* f : wanted) {
    for (Candidate& c : search.pool(listed)) {
      if (c.taken || c.length != f->length || listed.contains(paths::nameOf(c.path))) continue;
      if (!c.par2) c.par2.emplace(search.files_, c.path, search.poll_);
      if (!c.par2->holds(*f)) continue;
      search.serve(f->name, c);
      break;
    }
  }
}

}  // namespace

std::vector<StandInFile> findRenamedPieces(FileServices& files, LocatedFiles& located,
                                           const std::string& firstPiece,
                                           const std::vector<std::string>& places,
                                           const std::function<void()>& poll) {
  Search search(files, located, firstPiece, places, poll);
  std::set<std::string> listed;
  std::vector<WantedPiece> wanted;
  const bool checksummed = byChecksumFiles(search, listed, wanted);
  findByChecksums(search, listed, wanted);
  // The recovery set is read only when the checksum files could not settle everything: a chain
  // without one, or a listed piece whose bytes they did not find.
  const bool settled = checksummed && std::all_of(wanted.begin(), wanted.end(),
                                                  [](const WantedPiece& w) { return w.found; });
  if (!settled) findByRecoverySet(search, listed);
  std::sort(search.served_.begin(), search.served_.end(),
            [](const StandInFile& a, const StandInFile& b) { return a.name < b.name; });
  return search.served_;
}

std::string standInWords(const std::vector<StandInFile>& standIns) {
  std::string lines;
  for (const StandInFile& s : standIns) {
    if (!lines.empty()) lines += '\n';
    lines += s.name + " ← " + s.path;
  }
  return lines;
}

}  // namespace chain

}  // namespace tesselon
