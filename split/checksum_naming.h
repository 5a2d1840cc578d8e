// The name of a split's checksum file: "NAME.sha256" (NAME the source's base name) wherever that
// name can exist and is this set's to take, and otherwise another name that can.
#pragma once

#include <string>
#include <vector>

#include "platform/file_services.h"

namespace tesselon {

struct SplitPlan;

// The name of the checksum file of the split `plan` in plan.outputFolder, `setNames` the names
// of every other file of the set (its pieces, its restore scripts). Tried in this order, the
// first name that fits a file name (at most 255 bytes) taken, a longer one cut to fit:
// "NAME.sha256"; the first piece's name followed by ".sha256"; "NAME~2.sha256",
// "NAME~3.sha256" and so on (NAME without leading dots). A name is taken when it is not hidden
// (a join lists the folder without hidden files), equals none of `setNames` without regard to
// letter case (a file system that ignores case holds only one of them), and when nothing
// stands under it in the folder or what stands there is the checksum file of a set whose first
// piece this split replaces (a split of the same set again). So a checksum file of another set,
// or any file of the user's, is never replaced. Throws RuntimeFailure when no name is free.
// Names are UTF-8.
std::string checksumNameFor(FileServices& files, const SplitPlan& plan,
                            const std::vector<std::string>& setNames);

}  // namespace tesselon
