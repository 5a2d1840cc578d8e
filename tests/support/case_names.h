// Names for the cases of parameterised tests, made from their text, so that a test's name says
// which case it ran ("star_dot_tsp__pack_dot_tsp" rather than "/3" or a dump of its bytes).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef QT_CORE_LIB
#include <QString>
#include <QStringList>
#endif

namespace tesselon {

// The name of a sign or a control character as caseName writes it; nullptr for any other.
inline const char* signName(char16_t u) {
  switch (u) {
    case u'!':
      return "bang";
    case u'"':
      return "quote";
    case u'#':
      return "hash";
    case u'$':
      return "dollar";
    case u'%':
      return "pct";
    case u'&':
      return "amp";
    case u'\'':
      return "apos";
    case u'(':
      return "lparen";
    case u')':
      return "rparen";
    case u'*':
      return "star";
    case u'+':
      return "plus";
    case u',':
      return "comma";
    case u'-':
      return "minus";
    case u'.':
      return "dot";
    case u'/':
      return "slash";
    case u':':
      return "colon";
    case u';':
      return "semi";
    case u'<':
      return "lt";
    case u'=':
      return "eq";
    case u'>':
      return "gt";
    case u'?':
      return "qmark";
    case u'@':
      return "at";
    case u'[':
      return "lbracket";
    case u'\\':
      return "backslash";
    case u']':
      return "rbracket";
    case u'{':
      return "lbrace";
    case u'}':
      return "rbrace";
    case u'|':
      return "bar";
    case u'~':
      return "tilde";
    case u'\t':
      return "tab";
    case u'\n':
      return "lf";
    case u'\r':
      return "cr";
    default:
      return nullptr;
  }
}

// `text` as a test name, which GoogleTest allows to hold only ASCII letters, digits and '_'.
// Letters, digits and '_' stay, a blank becomes '_', and every other character becomes a word:
// a sign its name ("1.5" is "1_dot_5", "-5" is "minus_5"), a control character its name ("tab"),
// a character beyond ASCII its code ("uFF12"), so that texts that differ only in signs keep
// different names. A run of more than eight equal characters other than digits is written once
// with its length (254 n's are "n_x254"). Empty text is "empty"; a name is cut after `longest`
// characters. The text is UTF-16 here; the overloads below take QString and UTF-8.
inline std::string caseName(std::u16string_view text, size_t longest = 60) {
  if (text.empty()) return "empty";
  std::string name;
  // A word is set off by '_' from whatever stands beside it, a blank included, so that "a\"" and
  // "a \"" keep apart ("a_quote", "a__quote").
  enum class Last { kNothing, kAlnum, kBlank, kWord } last = Last::kNothing;
  auto addWord = [&](const std::string& word) {
    if (last != Last::kNothing) name += '_';
    name += word;
    last = Last::kWord;
  };
  for (size_t i = 0; i < text.size() && name.size() < longest; ++i) {
    const char16_t u = text[i];
    size_t run = 1;
    while (i + run < text.size() && text[i + run] == text[i]) ++run;
    if (run <= 8 || (u >= u'0' && u <= u'9')) {
      run = 1;
    } else {
      i += run - 1;
    }
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')) {
      if (last == Last::kWord) name += '_';
      name += static_cast<char>(u);
      last = Last::kAlnum;
    } else if (u == u' ' || u == u'_') {
      if (last == Last::kWord) name += '_';
      name += '_';
      last = Last::kBlank;
    } else if (const char* sign = signName(u)) {
      addWord(sign);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(u));
      addWord((u > 0x7F ? "u" : "x") + std::string(code));
    }
    if (run > 1) addWord("x" + std::to_string(run));
  }
  return name.substr(0, longest);
}

// `text`, UTF-8, as caseName names its UTF-16 form (so a name does not depend on the test's
// string type). A malformed byte counts as U+FFFD.
inline std::string caseName(std::string_view text, size_t longest = 60) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const int length = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
    char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    bool whole = length > 0 && i + length <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!whole) {
      units += u'\uFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
    i += length;
  }
  return caseName(std::u16string_view(units), longest);
}
inline std::string caseName(const char* text, size_t longest = 60) {
  return caseName(std::string_view(text), longest);
}

// The names of several UTF-8 parts, each as caseName gives it, joined by "__".
inline std::string caseName(const std::vector<std::string>& parts, size_t longest = 40) {
  std::string name;
  for (const std::string& part : parts) {
    if (!name.empty()) name += "__";
    name += caseName(std::string_view(part), longest);
  }
  return name;
}

#ifdef QT_CORE_LIB
inline std::string caseName(const QString& text, size_t longest = 60) {
  return caseName(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                      static_cast<size_t>(text.size())),
                  longest);
}

// The names of several parts, each as caseName gives it, joined by "__".
inline std::string caseName(const QStringList& parts, size_t longest = 40) {
  std::string name;
  for (const QString& part : parts) {
    if (!name.empty()) name += "__";
    name += caseName(part, longest);
  }
  return name;
}
#endif

}  // namespace tesselon
