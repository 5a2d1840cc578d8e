// Native path rules.
#include "platform/paths.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace paths {

bool isDriveRoot(const QString& path) {
#ifdef _WIN32
  return path.size() == 3 && path[0].isLetter() && path[1] == u':' && path[2] == u'\\';
#else
  return path == u"/"_s;
#endif
}

QString driveOf(const QString& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[0].isLetter() && path[1] == u':') return path.left(2) + u'\\';
  return {};
#else
  return path.startsWith(u'/') ? u"/"_s : QString();
#endif
}

QString fallbackDrive() {
#ifdef _WIN32
  return u"c:\\"_s;
#else
  return u"/"_s;
#endif
}

QString join(const QString& folder, const QString& name) {
  if (folder.endsWith(kSeparator)) return folder + name;
  return folder + kSeparator + name;
}

QString folderOf(const QString& path) {
  qsizetype cut = path.lastIndexOf(kSeparator);
  if (cut >= 0) return path.left(cut + 1);
  return join(QDir::toNativeSeparators(QDir::currentPath()), QString());
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(kSeparator) + 1); }

bool hasSeparator(const QString& name) { return name.contains(u'/') || name.contains(u'\\'); }

}  // namespace paths

}  // namespace tesselon
