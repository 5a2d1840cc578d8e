// Placeholder filling of description values ("%f", "%d", "%c", "%n"), keeping track of the
// characters that each one brings in from outside the description.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesselon {

// A UTF-8 text whose bytes are each marked as literal (brought in from outside: a file's path or
// name, a folder) or not. A command line is split into words by its unmarked characters only
// (splitCommandLine), so marked text always stays, unchanged, inside the word where it stood.
// The bytes of one character always carry one mark: texts are only ever joined and replaced
// whole, at the ASCII placeholders.
class TrackedText {
 public:
  TrackedText() = default;
  // `text` with every byte marked `literal`.
  explicit TrackedText(std::string text, bool literal = false)
      : text_(std::move(text)), literal_(text_.size(), literal) {}

  const std::string& text() const { return text_; }
  const std::vector<bool>& literal() const { return literal_; }
  bool isEmpty() const { return text_.empty(); }

  TrackedText& operator+=(const TrackedText& more) {
    text_ += more.text_;
    literal_.insert(literal_.end(), more.literal_.begin(), more.literal_.end());
    return *this;
  }
  friend TrackedText operator+(TrackedText a, const TrackedText& b) { return a += b; }

  // Replaces the `count` bytes at 0-based `at` by `by`. When any replaced byte was literal, all
  // of `by` becomes literal: text that stands in for part of outside text stays inside the word
  // of that text.
  void replace(std::size_t at, std::size_t count, const TrackedText& by);

 private:
  std::string text_;
  std::vector<bool> literal_;
};

// What the placeholders stand for at one launch (UTF-8).
struct PlaceholderValues {
  std::string caption;       // "%f": the window's caption, the selected file's full path
  std::string area;          // "%d": the output location (a separator is put behind it if missing)
  std::string cbox;          // "%c": the user's free text; it may hold several arguments
  std::string selectedName;  // "%n": the name of the file selected in the file list
  char separator = '/';      // the path separator that "%d" ends in
};

// Fills the placeholders of `value` in the order "%f", "%d", "%c", "%n": each is looked for
// once, in the text as the ones before it left it, and only its first occurrence is replaced.
// "%f", "%d" and "%n" bring in literal text; "%c" brings in the user's own text unmarked.
TrackedText fillPlaceholders(TrackedText value, const PlaceholderValues& values);

// The output location as "%d" gives it: `area` with `separator` appended unless it ends in one.
std::string folderWithSeparator(std::string_view area, char separator);

}  // namespace tesselon
