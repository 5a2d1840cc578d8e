// The one rule for the names a chain carries in its headers (the next piece's file name, the
// source's base name): the joiner refuses a chain at a name that breaks it, and the split
// refuses to write such a name, so a set it writes is always one it can join. Names are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#endif

namespace tesselon {

namespace chain {

// The fixed name under which older versions of the joiner kept their temporary file, deleting
// whatever stood under it when they started. This joiner never writes or deletes a file of that
// name (a user's file may have it), and a chain may not name it: an older joiner run in its
// folder would delete the rebuilt file.
inline constexpr char kTempName[] = "TSLTemp.ede";

// Why `name` cannot stand in a header as a piece's file name or a base name, in words for the
// user; empty when it can. Refused: an empty name, "." and "..", a folder separator of either
// platform ("/", "\"), a drive prefix ("C:"), a control character (U+0000 to U+001F, DEL,
// U+0080 to U+009F, U+0085 among them), U+FFFD (what stands for bytes that could not be read as
// text) and bytes that are not UTF-8, more characters than a length field counts, and kTempName
// in any letter case (on a file system that ignores case, "tsltemp.ede" is that file); and what
// the system cannot hold as a plain file name (systemNameRefusal: on Windows CON, NUL, "name.",
// "a:b", ...).
std::optional<std::string> nameRefusal(std::string_view name);

// True when nameRefusal accepts `name`: a plain file name inside the pieces' folder.
bool isSafeName(std::string_view name);

// `name` as a message shows it: every character that nameRefusal refuses as a control
// character, and U+FFFD, written as "<U+XXXX>", so that a line break cannot hide in a message;
// bytes that are not UTF-8 show as "<U+FFFD>".
std::string shownName(std::string_view name);

#ifdef QT_CORE_LIB
// For callers still on QString.
inline std::optional<QString> nameRefusal(const QString& name) {
  std::optional<std::string> why = nameRefusal(std::string_view(name.toStdString()));
  if (!why) return std::nullopt;
  return QString::fromStdString(*why);
}
inline bool isSafeName(const QString& name) { return isSafeName(name.toStdString()); }
inline QString shownName(const QString& name) {
  return QString::fromStdString(shownName(std::string_view(name.toStdString())));
}
#endif

}  // namespace chain

}  // namespace tesselon
