// What a file that a join or a check was asked to start from is, when it is no first piece of
// a chain: the user is told what the file is and where to start instead.
#pragma once

#include <QString>

namespace tesselon {

// The words for `path`, a file from which no chain could be followed: a middle piece, an end
// piece, a raw piece of a self-restoring set (with its checksum file and restore script), or no
// piece at all. Empty when `path` is a first piece after all (the chain broke at it for another
// reason) or cannot be read.
QString notFirstPieceWords(const QString& path);

}  // namespace tesselon
