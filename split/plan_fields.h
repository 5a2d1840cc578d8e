// merge: SplitPlan, SplitSettings, CompanionFile and PieceForm (split/split_run.h) still hold Qt
// types while the code around them moves to standard ones. These meet their text fields as UTF-8
// std::string either way, so that the code written on them needs no change when split_run.h
// holds std::string; they go once it does.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tesselon {

namespace planfields {

// A text field as UTF-8.
template <typename S>
std::string utf8(const S& text) {
  if constexpr (std::is_convertible_v<const S&, std::string_view>) {
    return std::string(std::string_view(text));
  } else {
    return text.toStdString();
  }
}

// UTF-8 text (or bytes) as the type of a field.
template <typename T>
T as(std::string text) {
  if constexpr (std::is_constructible_v<T, std::string&&>) {
    return T(std::move(text));
  } else {
    return T::fromStdString(text);
  }
}

}  // namespace planfields

}  // namespace tesselon
