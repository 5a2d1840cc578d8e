// The user's words for a name that Windows cannot hold, and the one check that the code writing
// a name from a chain header calls on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows_names.h"

namespace tesselon {

// Why a name with `problem` cannot be a file's name on Windows, as a sentence for the user.
std::string windowsNameWords(WindowsNameProblem problem);

// Why this system cannot hold `name` (UTF-8) as a plain file name in a folder, in the user's
// words; nothing when it can. On Windows: every name that windowsNameProblem() finds wrong (a
// device such as CON is never opened). On other systems nothing more than what the caller's own
// rule refuses already: Linux holds "CON", "a:b" or "name." as plain files, and a chain written
// there with such a name is joined there.
std::optional<std::string> systemNameRefusal(std::string_view name);

}  // namespace tesselon
