// Names for the cases of parameterised tests, made from their text, so that a test's name says
// which case it ran ("star_dot_tsp__pack_dot_tsp" rather than "/3" or a dump of its bytes).
#pragma once

#include <QString>
#include <QStringList>
#include <string>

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
// with its length (254 n's are "n_x254"). Empty text is "empty"; a name is cut after `longest` characters.
inline std::string caseName(const QString& text, size_t longest = 60) {
  if (text.isEmpty()) return "empty";
  std::string name;
  // A word is set off by '_' from whatever stands beside it, a blank included, so that "a\"" and
  // "a \"" keep apart ("a_quote", "a__quote").
  enum class Last { kNothing, kAlnum, kBlank, kWord } last = Last::kNothing;
  auto addWord = [&](const std::string& word) {
    if (last != Last::kNothing) name += '_';
    name += word;
    last = Last::kWord;
  };
  for (qsizetype i = 0; i < text.size() && name.size() < longest; ++i) {
    const char16_t u = text[i].unicode();
    qsizetype run = 1;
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
      addWord((u > 0x7F ? "u" : "x") + QString::number(u, 16).toUpper().toStdString());
    }
    if (run > 1) addWord("x" + std::to_string(run));
  }
  return name.substr(0, longest);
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

}  // namespace tesselon
