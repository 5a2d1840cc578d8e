// The durability order read from a fault double's operation log: every file's data is flushed
// (by a flush of the file, or one flush of the whole file system after its last write) before
// the file gets its own name, nothing is written to a file once it stands under its own name,
// and the names given are flushed (the folder, or the whole file system) before the run ends.
//
// A file's own name is any name that does not begin with "."; the hidden names are the run's
// working names, which a later run clears away. The log is read as one run from its first entry
// to its last: a test takes it right after the run returned success. Every flush of the file
// system is taken to cover every file of the log, as the tests keep all their files on one.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "tests/support/fault_file_services.h"

namespace tesselon {

struct FlushOrder {
  QStringList named;     // the paths that files got as their own names, in the log's order
  QStringList breaches;  // one readable line per broken rule; empty when the run kept them all
};

FlushOrder checkFlushOrder(const std::vector<FaultFileServices::Operation>& log);

// The log as lines ("12 nameUnnamed #5 /tmp/x/movie.avi"), for a failure's message.
std::string describeLog(const std::vector<FaultFileServices::Operation>& log);

}  // namespace tesselon
