// Transitional: the calls from cli/ into folders whose signatures are still on QString
// (split/, join/, integrity/checksum_file). cli/ itself holds UTF-8 std::string; in() hands a
// string or a list to a callee whichever of the two types it takes, and out() takes a callee's
// result as std::string whichever it gives. Where the build has no Qt, both are the identity, so
// the lines that use them (each marked "merge:") keep compiling once those folders are on
// standard types, and the merge drops them with this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifdef QT_CORE_LIB
#include <QString>
#include <QStringList>
#endif

namespace tesselon {

namespace cli::edge {

inline const std::string& out(const std::string& s) { return s; }
inline const std::vector<std::string>& out(const std::vector<std::string>& list) { return list; }

#ifdef QT_CORE_LIB
inline std::string out(const QString& s) { return s.toStdString(); }
inline std::vector<std::string> out(const QStringList& list) {
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(list.size()));
  for (const QString& s : list) result.push_back(s.toStdString());
  return result;
}

// A string for a callee that takes either a QString or a std::string.
struct InText {
  const std::string& s;
  operator QString() const { return QString::fromStdString(s); }
  operator const std::string&() const { return s; }
};
inline InText in(const std::string& s) { return {s}; }

// A list for a callee that takes either a QStringList or a std::vector<std::string>.
struct InList {
  const std::vector<std::string>& list;
  operator QStringList() const {
    QStringList result;
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& s : list) result.append(QString::fromStdString(s));
    return result;
  }
  operator const std::vector<std::string>&() const { return list; }
};
inline InList in(const std::vector<std::string>& list) { return {list}; }
#else
inline const std::string& in(const std::string& s) { return s; }
inline const std::vector<std::string>& in(const std::vector<std::string>& list) { return list; }
#endif

}  // namespace cli::edge

}  // namespace tesselon
