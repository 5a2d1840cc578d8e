// The launch's field loop and command line.
#include "plugins/launch.h"

#include <optional>

#include "platform/failure.h"
#include "plugins/description_fields.h"
#include "words/translation.h"

namespace tesselon {

namespace {

// The failure of the description `path` with the user's sentence `reason`.
[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw RuntimeFailure("plugin", path, reason);
}

// The value of the first `tag` in `field`: the text from behind the tag up to the first ">"
// after it. Nothing when `field` does not hold `tag`; a failure when no ">" follows it.
std::optional<std::string> tagValue(std::string_view field, std::string_view tag,
                                    LaunchTrace& trace, const std::string& path) {
  const std::size_t at = field.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  trace.tagpos = utf16Length(field.substr(0, at)) + 1;
  const std::size_t close = field.find('>', at);
  trace.tagend = close == std::string_view::npos ? 0 : utf16Length(field.substr(0, close)) + 1;
  if (close == std::string_view::npos) {
    refuse(path, words::text("The value of %1 is not closed with \">\".")
                     .arg(tag));
  }
  return std::string(field.substr(at + tag.size(), close - at - tag.size()));
}

}  // namespace

Launch buildLaunch(std::string_view description, const LaunchInputs& inputs, LaunchTrace& trace,
                   const std::string& path) {
  TrackedText program;
  TrackedText options;
  for (std::string& field : descriptionFields(description)) {
    trace.headtext = field;
    if (field.find('<') == std::string::npos) continue;
    TrackedText value;
    bool isOption = false;
    if (auto text = tagValue(field, "<option:", trace, path)) {
      value = TrackedText(*text);
      isOption = true;
    }
    if (auto text = tagValue(field, "<path:", trace, path)) {
      value = TrackedText(inputs.plugroot, true) + TrackedText(*text);
      isOption = false;
    }
    if (auto text = tagValue(field, "<fullpath:", trace, path)) {
      value = TrackedText(*text);
      isOption = false;
    }
    if (value.isEmpty()) continue;
    value = fillPlaceholders(value, inputs.values);
    if (isOption) {
      options += TrackedText(" ") + value;
    } else {
      program = value;
    }
  }

  Launch launch;
  launch.commandLine = TrackedText("\"") + program + TrackedText("\"") + options;
  launch.command = splitCommandLine(launch.commandLine.text(), launch.commandLine.literal());
  if (launch.command.program.empty()) refuse(path, words::text("No program to start is named."));
  return launch;
}

}  // namespace tesselon
