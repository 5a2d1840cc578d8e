// A message in the language in use, as words::text() gives it: UTF-8 text with the placeholders
// %1, %2, ... that arg() fills in, by the rules of QString::arg (which the catalogue's translators
// and msgfmt's qt-format check know), on standard C++ alone.
#pragma once

#include <concepts>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QChar>
#include <QString>
#endif

namespace tesselon {

namespace words {

class Text;

namespace detail {

// A type arg() takes as text (a UTF-8 view, a Text, or, for callers still on QString, anything
// that converts to a QString), as opposed to a number.
template <typename T>
concept TextArgument =
    std::convertible_to<const T&, std::string_view> || std::same_as<std::remove_cvref_t<T>, Text>
#ifdef QT_CORE_LIB
    || std::convertible_to<const T&, QString>
#endif
    ;

// The integer types arg() writes as numbers: bool and the character types are not numbers.
template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// `value` in `base` (2 to 36, lower-case digits), a minus sign before a negative one.
std::string integerText(long long value, int base);
std::string integerText(unsigned long long value, int base);

}  // namespace detail

class Text {
 public:
  Text() = default;
  explicit Text(std::string utf8) : utf8_(std::move(utf8)) {}

  // The text with the lowest-numbered placeholder that stands in it (%1 before %2, %10 being
  // placeholder ten, %L1 being %1) replaced by `value` wherever it stands; what `value` holds is
  // not read for placeholders. A text with no placeholder left comes back as it is. Numbers are
  // written the same under %L1 as under %1 (QString groups their digits by the locale there; no
  // message asks for that).
  //
  // `width` pads the value with `fill` to that many characters: on the left where it is
  // positive, on the right where negative. A number padded with '0' has its zeros after its
  // sign.
  Text arg(std::string_view value, int width = 0, char fill = ' ') const;
  Text arg(const std::string& value, int width = 0, char fill = ' ') const {
    return arg(std::string_view(value), width, fill);
  }
  Text arg(const char* value, int width = 0, char fill = ' ') const {
    return arg(std::string_view(value), width, fill);
  }
  Text arg(const Text& value, int width = 0, char fill = ' ') const {
    return arg(std::string_view(value.utf8_), width, fill);
  }
  // A character as text, as QString::arg(QChar) takes it.
  Text arg(char value, int width = 0, char fill = ' ') const {
    return arg(std::string_view(&value, 1), width, fill);
  }
  // An integer in `base` (2 to 36).
  template <detail::Integer T>
  Text arg(T value, int width = 0, int base = 10, char fill = ' ') const {
    if constexpr (std::is_signed_v<T>) {
      return number(detail::integerText(static_cast<long long>(value), base), width, fill);
    } else {
      return number(detail::integerText(static_cast<unsigned long long>(value), base), width, fill);
    }
  }
  // A floating-point number as QString::arg(double) writes it: `format` 'g' (the shorter of
  // 'e' and 'f', trailing zeros dropped), 'e', 'f' (or 'E', 'G' in upper case), `precision`
  // digits (significant ones for 'g', after the point for the others; -1 is 6). The point is a
  // period whatever the locale.
  Text arg(double value, int width = 0, char format = 'g', int precision = -1,
           char fill = ' ') const;

  // Several texts at once, as QString::arg(a, b, ...) takes them: the lowest-numbered
  // placeholder gets the first, the next one the second, and so on, in one pass (a value that
  // holds "%1" stays as it is). Placeholders beyond the values stay in the text.
  template <detail::TextArgument A, detail::TextArgument B, detail::TextArgument... More>
  Text arg(const A& first, const B& second, const More&... more) const {
    const std::string values[] = {utf8Of(first), utf8Of(second), utf8Of(more)...};
    return multiArg(values, 2 + sizeof...(More));
  }

  // The UTF-8 text.
  const std::string& str() const& { return utf8_; }
  std::string str() && { return std::move(utf8_); }
  operator const std::string&() const& { return utf8_; }
  // A view of the text, valid while the Text lives (of words::text(...) passed as an argument:
  // until the call returns).
  operator std::string_view() const { return utf8_; }
  const char* c_str() const { return utf8_.c_str(); }
  bool empty() const { return utf8_.empty(); }

  // Transitional, for callers written against the QString text(): the names they use.
  std::string toStdString() const { return utf8_; }
  bool isEmpty() const { return utf8_.empty(); }

  friend bool operator==(const Text& a, const Text& b) { return a.utf8_ == b.utf8_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.utf8_ == b; }
  friend bool operator==(const Text& a, const char* b) { return a.utf8_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.utf8_; }
  // The texts one after the other.
  friend Text operator+(const Text& a, const Text& b) { return Text(a.utf8_ + b.utf8_); }
  friend Text operator+(const Text& a, std::string_view b) {
    return Text(a.utf8_ + std::string(b));
  }
  friend Text operator+(std::string_view a, const Text& b) {
    return Text(std::string(a) + b.utf8_);
  }
  friend Text operator+(const Text& a, const char* b) { return Text(a.utf8_ + b); }
  friend Text operator+(const char* a, const Text& b) { return Text(a + b.utf8_); }

#ifdef QT_CORE_LIB
  // for callers still on QString
  Text arg(const QString& value, int width = 0, QChar fill = u' ') const {
    return arg(value.toStdString(), width, fill.toLatin1());
  }
  template <detail::Integer T>
  Text arg(T value, int width, int base, QChar fill) const {
    return arg(value, width, base, fill.toLatin1());
  }
  operator QString() const { return QString::fromStdString(utf8_); }
  QByteArray toUtf8() const { return QByteArray::fromStdString(utf8_); }
  QByteArray toLocal8Bit() const { return QString(*this).toLocal8Bit(); }
  friend bool operator==(const Text& a, const QString& b) { return QString(a) == b; }
  friend QString operator+(const Text& a, const QString& b) { return QString(a) + b; }
  friend QString operator+(const QString& a, const Text& b) { return a + QString(b); }
#endif

 private:
  template <typename T>
  static std::string utf8Of(const T& value) {
    if constexpr (std::same_as<T, Text>) {
      return value.utf8_;
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
      return std::string(std::string_view(value));
    } else {
#ifdef QT_CORE_LIB
      return QString(value).toStdString();
#endif
    }
  }

  Text number(std::string digits, int width, char fill) const;
  Text multiArg(const std::string* values, std::size_t count) const;

  std::string utf8_;
};

}  // namespace words

}  // namespace tesselon
