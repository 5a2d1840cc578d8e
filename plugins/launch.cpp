// The launch's field loop and command line.
#include "plugins/launch.h"

#include <optional>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "plugins/description_fields.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// The value of the first `tag` in `field`: the text from behind the tag up to the first ">"
// after it. Nothing when `field` does not hold `tag`; a failure when no ">" follows it.
std::optional<QString> tagValue(const QString& field, QStringView tag, LaunchTrace& trace,
                                const QString& path) {
  qsizetype at = field.indexOf(tag);
  if (at < 0) return std::nullopt;
  trace.tagpos = at + 1;
  qsizetype close = field.indexOf(u'>', at);
  trace.tagend = close < 0 ? 0 : close + 1;
  qint64 length = trace.tagend - trace.tagpos - tag.size();
  if (length < 0) {
    throw RuntimeFailure(
        u"plugin"_s, path,
        words::text("The value of %1 is not closed with \">\".").arg(tag.toString()));
  }
  return field.mid(at + tag.size(), length);
}

}  // namespace

Launch buildLaunch(const QString& description, const LaunchInputs& inputs, LaunchTrace& trace,
                   const QString& path) {
  TrackedText program;
  TrackedText options;
  for (const QString& field : descriptionFields(description)) {
    trace.headtext = field;
    if (!field.contains(u'<')) continue;
    TrackedText value;
    bool isOption = false;
    if (auto text = tagValue(field, u"<option:", trace, path)) {
      value = TrackedText(*text);
      isOption = true;
    }
    if (auto text = tagValue(field, u"<path:", trace, path)) {
      value = TrackedText(inputs.plugroot, true) + TrackedText(*text);
      isOption = false;
    }
    if (auto text = tagValue(field, u"<fullpath:", trace, path)) {
      value = TrackedText(*text);
      isOption = false;
    }
    if (value.isEmpty()) continue;
    value = fillPlaceholders(value, inputs.values);
    if (isOption) {
      options += TrackedText(u" "_s) + value;
    } else {
      program = value;
    }
  }

  Launch launch;
  launch.commandLine = TrackedText(u"\""_s) + program + TrackedText(u"\""_s) + options;
  launch.command = splitCommandLine(launch.commandLine.text(), launch.commandLine.literal());
  if (launch.command.program.isEmpty()) {
    throw RuntimeFailure(u"plugin"_s, path, words::text("No program to start is named."));
  }
  return launch;
}

Launch readLaunch(FileServices& files, const QString& path, const LaunchInputs& inputs,
                  LaunchTrace& trace) {
  OpenFile file = OpenFile::open(files, path, OpenMode::kInput);
  const QByteArray bytes = QByteArray::fromStdString(file.readAll());
  file.close();
  return buildLaunch(codepage::decode(bytes), inputs, trace, path);
}

}  // namespace tesselon
