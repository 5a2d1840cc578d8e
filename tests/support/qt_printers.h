// Teaches GoogleTest to print Qt's text and byte types readably, so that a failed comparison
// shows text rather than dumps of 2-byte objects. Included into every test file by the build.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

namespace tesselon {

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i) *out << ", ";
    PrintTo(list[i], out);
  }
  *out << '}';
}

// Bytes as text where they are printable, with the rest escaped; long ones are cut.
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
  constexpr qsizetype kMostShown = 200;
  *out << bytes.size() << " bytes \"";
  for (qsizetype i = 0; i < std::min(bytes.size(), kMostShown); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      *out << static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      *out << "\\x" << kHex[c >> 4] << kHex[c & 15];
    }
  }
  *out << (bytes.size() > kMostShown ? "\"..." : "\"");
}

}  // namespace tesselon
