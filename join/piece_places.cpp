// Pieces carried in several places.
#include "join/piece_places.h"

#include <set>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/paths.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

void addPlaces(FileServices& files, LocatedFiles& located, const std::string& folder,
               const std::vector<std::string>& places) {
  std::set<std::string> given;
  auto serve = [&](const std::string& path) {
    const std::string name = paths::nameOf(path);
    if (given.contains(name) || files.isLink(path) || !files.isFile(path)) return;
    const std::string there = paths::join(folder, name);
    // A place that is `folder` itself adds nothing, since its files already exist there.
    if (files.exists(there) || files.sameFile(path, there)) return;
    // Marked only once served: a link a.tsl in one place leaves a.tsl of a later place free.
    given.insert(name);
    located.standIn(there, path);
  };
  for (const std::string& place : places) {
    if (files.isFolder(place)) {
      for (const std::string& name : files.find(place, "*", Listing::kFiles)) {
        serve(paths::join(place, name));
      }
    } else if (files.isFile(place)) {
      serve(place);
    } else {
      throw RuntimeFailure("join", place, words::text("Neither a folder nor a file."),
                           FailureKind::kNotFound);
    }
  }
}

}  // namespace chain

}  // namespace tesselon
