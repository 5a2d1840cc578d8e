// For tests: a real program that records the arguments it is started with, so that tests can see
// exactly what a started program receives.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tesselon {

// A /bin/sh script that writes its argument count and its arguments, each followed by a NUL
// byte, to a file beside it (written under another name and renamed, so the file appears whole).
class ArgumentRecorder {
 public:
  // Installs the script as `scriptPath`, runnable, creating the folders on the way.
  explicit ArgumentRecorder(const QString& scriptPath);

  const QString& program() const { return script_; }

  // The arguments of the first run, once the script has written them; nothing when it has not
  // done so within `waitMs` milliseconds.
  std::optional<QStringList> waitForArguments(int waitMs = 20000) const;

  // True when the script has run (its record exists now).
  bool ran() const;

  // Removes the record, so that the next run can be waited for.
  void forget() const;

 private:
  QString script_;
  QString record_;
};

}  // namespace tesselon
