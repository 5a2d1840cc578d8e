// Hidden run files and their clearing away.
#include "platform/run_files.h"

#include <signal.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <cerrno>

#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/paths.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace runfiles {

QString hiddenName(const QString& name, const QString& tag, const char* kind) {
  const QString tail = u"."_s + QString::number(QCoreApplication::applicationPid()) + u"-"_s +
                       tag + u"."_s + QLatin1StringView(kind);
  QString kept = name;
  while (!kept.isEmpty() && (u"."_s + kept + tail).toUtf8().size() > kLongestName) kept.chop(1);
  if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
  return u"."_s + kept + tail;
}

bool processRuns(qint64 pid) {
  if (pid <= 0) return true;  // not a process id that a run could have had: leave it alone
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void removeLeftovers(FileServices& files, const QString& folder) {
  static const QRegularExpression kRunFile(uR"(^\..*\.([0-9]+)-[0-9-]+\.(part|old)$)"_s);
  QStringList hidden;
  try {
    hidden = files.find(folder, u"*"_s, Listing::kHiddenFiles);
  } catch (const RuntimeFailure&) {
    return;
  }
  for (const QString& name : hidden) {
    QRegularExpressionMatch match = kRunFile.match(name);
    if (!match.hasMatch() || processRuns(match.captured(1).toLongLong())) continue;
    // Another run may have cleared it first; what stays is tried again next time.
    bestEffort([&] { files.remove(paths::join(folder, name)); });
  }
}

}  // namespace runfiles

}  // namespace tesselon
