// Pieces carried in several places: a chain split over sticks, mail attachments saved to
// different folders. The first piece's folder is where a chain is read; the files of the further
// places (folders, whose plain files count, or single files) are served there under their own
// names (join/located_files.h), so that the walk, the checksum file's lookup, the copy and the
// recovery files find them as if they stood beside the first piece.
#pragma once

#include <string>
#include <vector>

#include "join/located_files.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

// Serves through `located`, in `folder` (the first piece's), every plain file of `places` (a
// folder's plain files that are not hidden, or a plain file named itself) under its name, where
// no file of that name stands in `folder` itself and no earlier place gave one: the first place
// wins. Links are not followed out of a place. Throws RuntimeFailure naming a place that is
// neither a folder nor a plain file.
void addPlaces(FileServices& files, LocatedFiles& located, const std::string& folder,
               const std::vector<std::string>& places);

}  // namespace chain

}  // namespace tesselon
