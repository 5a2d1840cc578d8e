// Fuzz target: the readers of plugin description files (the field reader, the tool tip reader,
// the launch's tag reading) and the placeholder filling, over fuzzed descriptions and window
// state. Outside text (a file's path or name, a folder) always stays whole inside its argument.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/codepage_core.h"
#include "platform/failure.h"
#include "plugins/description_fields.h"
#include "plugins/launch.h"
#include "plugins/placeholders.h"
#include "plugins/tooltip.h"

using namespace tesselon;

namespace {

// The plugin units take UTF-8, and so do the reports. QString stays as the independent reading
// of the UTF-16 positions and of the placeholder rule.
QString q(const std::string& text) { return QString::fromStdString(text); }

std::string consumeText(FuzzedDataProvider& input, size_t most) {
  const std::string bytes = input.ConsumeRandomLengthString(most);
  return codepage::decode(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool isSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

void checkFields(const std::string& text) {
  const std::vector<std::string> fields = descriptionFields(text);
  const auto detail = [&] { return "description " + shown(text); };
  const auto separators = static_cast<size_t>(std::count_if(text.begin(), text.end(), isSeparator));
  size_t total = 0;
  FUZZ_CHECK(fields.size() <= separators + 1, detail());
  for (const std::string& field : fields) {
    // A field is a piece of the text: the reader invents nothing and reads past nothing.
    FUZZ_CHECK(text.find(field) != std::string::npos, detail() + " field " + shown(field));
    total += field.size();
    // Only a quoted field holds a separator, and a quoted field holds no quote.
    bool separated = std::any_of(field.begin(), field.end(), isSeparator);
    FUZZ_CHECK(!(separated && field.find('"') != std::string::npos),
               detail() + " field " + shown(field));
  }
  FUZZ_CHECK(total <= text.size(), detail());
}

void checkTooltip(const std::string& text, const std::string& entry) {
  const auto detail = [&] { return "description " + shown(text); };
  TooltipFinding found = findTooltip(text, entry);
  const std::string tag(kTooltipTag);
  const size_t at = text.find(tag);
  if (at == std::string::npos) {
    FUZZ_CHECK(found.tagpos == 0 && found.tip == entry, detail());
    return;
  }
  // Positions count UTF-16 code units, as the window's QString did.
  FUZZ_CHECK(found.tagpos == q(text.substr(0, at)).size() + 1, detail());
  if (!found.tip) {
    FUZZ_CHECK(found.tagend == 0 && text.find('>', at) == std::string::npos, detail());
    return;
  }
  const size_t start = at + tag.size();
  FUZZ_CHECK(start + found.tip->size() < text.size(), detail());
  FUZZ_CHECK(text.compare(start, found.tip->size(), *found.tip) == 0, detail());
  FUZZ_CHECK(found.tip->find('>') == std::string::npos && text[start + found.tip->size()] == '>',
             detail());
  FUZZ_CHECK(found.tagend == q(text.substr(0, start + found.tip->size())).size() + 1, detail());
}

// Placeholder filling against a plain reading of its rule, done on QString.
void checkPlaceholders(const std::string& value, const PlaceholderValues& values) {
  QString expected = q(value);
  const std::pair<const char16_t*, QString> steps[] = {
      {u"%f", q(values.caption)},
      {u"%d", q(folderWithSeparator(values.area, values.separator))},
      {u"%c", q(values.cbox)},
      {u"%n", q(values.selectedName)},
  };
  for (const auto& [placeholder, by] : steps) {
    qsizetype at = expected.indexOf(QStringView(placeholder));
    if (at >= 0) expected.replace(at, 2, by);
  }
  TrackedText filled = fillPlaceholders(TrackedText(value), values);
  FUZZ_CHECK(q(filled.text()) == expected,
             "value " + shown(value) + " filled " + shown(filled.text()));
  FUZZ_CHECK(filled.literal().size() == filled.text().size(), "value " + shown(value));
}

// A description that keeps to the format, over fuzzed window state: the file's path and name
// come out as arguments of their own, whatever characters they hold.
void checkOutsideTextStaysWhole(PlaceholderValues values) {
  for (std::string* text : {&values.caption, &values.area, &values.selectedName, &values.cbox}) {
    std::erase(*text, '%');
  }
  values.cbox.clear();
  LaunchInputs inputs{"/opt/plugins/", values};
  const std::string description =
      "<tooltiptext:a, b>\r\n<path:tools/run me>\r\n<option:-o %f>\r\n<option:%n>\r\n"
      "<option:%c>\r\n";
  LaunchTrace trace;
  Launch launch = buildLaunch(description, inputs, trace);
  std::vector<std::string> expected{"-o"};
  if (!values.caption.empty()) expected.push_back(values.caption);
  if (!values.selectedName.empty()) expected.push_back(values.selectedName);
  const auto detail = [&] {
    return "caption " + shown(values.caption) + " name " + shown(values.selectedName) +
           " command line " + shown(launch.commandLine.text());
  };
  FUZZ_CHECK(launch.command.program == "/opt/plugins/tools/run me", detail());
  std::string joined;
  for (const std::string& argument : launch.command.arguments) joined += argument + "|";
  FUZZ_CHECK(launch.command.arguments == expected, detail() + " arguments " + shown(joined));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  PlaceholderValues values;
  values.caption = consumeText(input, 80);
  values.area = consumeText(input, 40);
  values.cbox = consumeText(input, 40);
  values.selectedName = consumeText(input, 40);
  values.separator = input.ConsumeBool() ? '/' : '\\';
  const std::string value = consumeText(input, 80);
  std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  const std::string description = codepage::decode(std::as_bytes(std::span(rest)));

  checkFields(description);
  checkTooltip(description, values.selectedName);
  checkPlaceholders(value, values);
  checkOutsideTextStaysWhole(values);

  // Any description: a launch or a failure, never anything else.
  LaunchTrace trace;
  try {
    Launch launch = buildLaunch(description, LaunchInputs{"/opt/plugins/", values}, trace);
    FUZZ_CHECK(!launch.command.program.empty(), "description " + shown(description));
    FUZZ_CHECK(launch.commandLine.literal().size() == launch.commandLine.text().size(),
               "description " + shown(description));
  } catch (const RuntimeFailure&) {
  }
  return 0;
}
