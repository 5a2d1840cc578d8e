// Placeholder filling of description values ("%f", "%d", "%c", "%n"), keeping track of the
// characters that each one brings in from outside the description.
#pragma once

#include <QChar>
#include <QList>
#include <QString>

namespace tesselon {

// A text whose characters are each marked as literal (brought in from outside: a file's path or
// name, a folder) or not. A command line is split into words by its unmarked characters only
// (splitCommandLine), so marked text always stays, unchanged, inside the word where it stood.
class TrackedText {
 public:
  TrackedText() = default;
  // `text` with every character marked `literal`.
  explicit TrackedText(const QString& text, bool literal = false)
      : text_(text), literal_(text.size(), literal) {}

  const QString& text() const { return text_; }
  const QList<bool>& literal() const { return literal_; }
  bool isEmpty() const { return text_.isEmpty(); }

  TrackedText& operator+=(const TrackedText& more) {
    text_ += more.text_;
    literal_ += more.literal_;
    return *this;
  }
  friend TrackedText operator+(TrackedText a, const TrackedText& b) { return a += b; }

  // Replaces the `count` characters at 0-based `at` by `by`. When any replaced character was
  // literal, all of `by` becomes literal: text that stands in for part of outside text stays
  // inside the word of that text.
  void replace(qsizetype at, qsizetype count, const TrackedText& by);

 private:
  QString text_;
  QList<bool> literal_;
};

// What the placeholders stand for at one launch.
struct PlaceholderValues {
  QString caption;       // "%f": the window's caption, the selected file's full path
  QString area;          // "%d": the output location (a separator is put behind it if missing)
  QString cbox;          // "%c": the user's free text; it may hold several arguments
  QString selectedName;  // "%n": the name of the file selected in the file list
  QChar separator;       // the path separator that "%d" ends in
};

// Fills the placeholders of `value` in the order "%f", "%d", "%c", "%n": each is looked for
// once, in the text as the ones before it left it, and only its first occurrence is replaced.
// "%f", "%d" and "%n" bring in literal text; "%c" brings in the user's own text unmarked.
TrackedText fillPlaceholders(TrackedText value, const PlaceholderValues& values);

// The output location as "%d" gives it: `area` with `separator` appended unless it ends in one.
QString folderWithSeparator(const QString& area, QChar separator);

}  // namespace tesselon
