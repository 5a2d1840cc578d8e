// A test's guard of the language the runner speaks (Japanese in the Linux runner, English in the
// Windows one): a test that changes it with words::useLanguage gets it back when the guard goes.
#pragma once

#include <string_view>

#include "words/translation.h"

namespace tesselon {

class LanguageKept {
 public:
  LanguageKept()
      : japanese_(words::text("The file ends early.") != std::string_view("The file ends early.")) {
  }
  ~LanguageKept() {
    words::useLanguage(japanese_ ? words::Language::Japanese : words::Language::English);
  }
  LanguageKept(const LanguageKept&) = delete;
  LanguageKept& operator=(const LanguageKept&) = delete;

 private:
  bool japanese_;
};

}  // namespace tesselon
