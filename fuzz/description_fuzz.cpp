// Fuzz target: the readers of plugin description files (the field reader, the tool tip reader,
// the launch's tag reading) and the placeholder filling, over fuzzed descriptions and window
// state. Outside text (a file's path or name, a folder) always stays whole inside its argument.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"
#include "platform/failure.h"
#include "plugins/description_fields.h"
#include "plugins/launch.h"
#include "plugins/placeholders.h"
#include "plugins/tooltip.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

QString consumeText(FuzzedDataProvider& input, size_t most) {
  std::string bytes = input.ConsumeRandomLengthString(most);
  return codepage::decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool isSeparator(QChar c) { return c == u',' || c == u'\r' || c == u'\n'; }

void checkFields(const QString& text) {
  const QStringList fields = descriptionFields(text);
  const auto detail = [&] { return u"description "_s + shown(text); };
  qsizetype separators = 0, total = 0;
  for (QChar c : text) separators += isSeparator(c);
  FUZZ_CHECK(fields.size() <= separators + 1, detail());
  for (const QString& field : fields) {
    // A field is a piece of the text: the reader invents nothing and reads past nothing.
    FUZZ_CHECK(text.contains(field), detail() + u" field "_s + shown(field));
    total += field.size();
    // Only a quoted field holds a separator, and a quoted field holds no quote.
    bool separated = std::any_of(field.begin(), field.end(), isSeparator);
    FUZZ_CHECK(!(separated && field.contains(u'"')), detail() + u" field "_s + shown(field));
  }
  FUZZ_CHECK(total <= text.size(), detail());
}

void checkTooltip(const QString& text, const QString& entry) {
  const auto detail = [&] { return u"description "_s + shown(text); };
  TooltipFinding found = findTooltip(text, entry);
  const QStringView tag(kTooltipTag);
  if (!text.contains(tag)) {
    FUZZ_CHECK(found.tagpos == 0 && found.tip == entry, detail());
    return;
  }
  FUZZ_CHECK(found.tagpos == text.indexOf(tag) + 1, detail());
  if (!found.tip) {
    FUZZ_CHECK(found.tagend == 0 || found.tagend - found.tagpos - tag.size() < 0, detail());
    return;
  }
  qint64 start = found.tagpos - 1 + tag.size();
  FUZZ_CHECK(start + found.tip->size() <= text.size(), detail());
  FUZZ_CHECK(text.mid(start, found.tip->size()) == *found.tip, detail());
  FUZZ_CHECK(!found.tip->contains(u'>') && text[start + found.tip->size()] == u'>', detail());
}

// Placeholder filling against a plain reading of its rule.
void checkPlaceholders(const QString& value, const PlaceholderValues& values) {
  QString expected = value;
  const std::pair<const char16_t*, QString> steps[] = {
      {u"%f", values.caption},
      {u"%d", folderWithSeparator(values.area, values.separator)},
      {u"%c", values.cbox},
      {u"%n", values.selectedName},
  };
  for (const auto& [placeholder, by] : steps) {
    qsizetype at = expected.indexOf(QStringView(placeholder));
    if (at >= 0) expected.replace(at, 2, by);
  }
  TrackedText filled = fillPlaceholders(TrackedText(value), values);
  FUZZ_CHECK(filled.text() == expected,
             u"value "_s + shown(value) + u" filled "_s + shown(filled.text()));
  FUZZ_CHECK(filled.literal().size() == filled.text().size(), u"value "_s + shown(value));
}

// A description that keeps to the format, over fuzzed window state: the file's path and name
// come out as arguments of their own, whatever characters they hold.
void checkOutsideTextStaysWhole(PlaceholderValues values) {
  for (QString* text : {&values.caption, &values.area, &values.selectedName, &values.cbox}) {
    text->remove(u'%');
  }
  values.cbox.clear();
  LaunchInputs inputs{u"/opt/plugins/"_s, values};
  const QString description =
      u"<tooltiptext:a, b>\r\n<path:tools/run me>\r\n<option:-o %f>\r\n<option:%n>\r\n<option:%c>\r\n"_s;
  LaunchTrace trace;
  Launch launch = buildLaunch(description, inputs, trace);
  QStringList expected{u"-o"_s};
  if (!values.caption.isEmpty()) expected.append(values.caption);
  if (!values.selectedName.isEmpty()) expected.append(values.selectedName);
  const auto detail = [&] {
    return u"caption "_s + shown(values.caption) + u" name "_s + shown(values.selectedName) +
           u" command line "_s + shown(launch.commandLine.text());
  };
  FUZZ_CHECK(launch.command.program == u"/opt/plugins/tools/run me"_s, detail());
  FUZZ_CHECK(launch.command.arguments == expected,
             detail() + u" arguments "_s + shown(launch.command.arguments.join(u'|')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  PlaceholderValues values;
  values.caption = consumeText(input, 80);
  values.area = consumeText(input, 40);
  values.cbox = consumeText(input, 40);
  values.selectedName = consumeText(input, 40);
  values.separator = input.ConsumeBool() ? u'/' : u'\\';
  const QString value = consumeText(input, 80);
  std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  const QString description = codepage::decode(QByteArrayView(
      reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size())));

  checkFields(description);
  checkTooltip(description, values.selectedName);
  checkPlaceholders(value, values);
  checkOutsideTextStaysWhole(values);

  // Any description: a launch or a failure, never anything else.
  LaunchTrace trace;
  try {
    Launch launch = buildLaunch(description, LaunchInputs{u"/opt/plugins/"_s, values}, trace);
    FUZZ_CHECK(!launch.command.program.isEmpty(), u"description "_s + shown(description));
    FUZZ_CHECK(launch.commandLine.literal().size() == launch.commandLine.text().size(),
               u"description "_s + shown(description));
  } catch (const RuntimeFailure&) {
  }
  return 0;
}
