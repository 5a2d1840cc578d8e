// A check of the sources: no product source outside the window's own folder (app/, whose texts
// are Qt's tr()) holds a Japanese string literal, except the texts written into files (restore
// scripts, which a peer or a stored file relies on). A message belongs in words::text() with its
// Japanese in po/ja.po.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kSource = QStringLiteral(TESSELON_SOURCE_DIR);

// A string literal of a source: where it starts and its text as written (prefix and quotes
// included).
struct Literal {
  int line;
  QString text;
};

// The string literals of C++ source `code`, comments skipped, raw strings included.
std::vector<Literal> literalsOf(const QString& code) {
  std::vector<Literal> found;
  int line = 1;
  qsizetype i = 0;
  const qsizetype n = code.size();
  const auto advance = [&](qsizetype to) {
    for (; i < to && i < n; ++i) {
      if (code[i] == u'\n') ++line;
    }
  };
  while (i < n) {
    const QChar c = code[i];
    if (c == u'/' && i + 1 < n && code[i + 1] == u'/') {
      const qsizetype end = code.indexOf(u'\n', i);
      advance(end < 0 ? n : end);
    } else if (c == u'/' && i + 1 < n && code[i + 1] == u'*') {
      const qsizetype end = code.indexOf(u"*/"_s, i + 2);
      advance(end < 0 ? n : end + 2);
    } else if (c == u'\'') {
      // A character literal (or a digit separator, which the loop steps over the same way).
      qsizetype j = i + 1;
      while (j < n && code[j] != u'\'' && code[j] != u'\n') j += code[j] == u'\\' ? 2 : 1;
      advance(j + 1);
    } else if (c == u'"') {
      const int start = line;
      // A raw string: R"delim( ... )delim", its R just before the quote.
      if (i > 0 && code[i - 1] == u'R') {
        const qsizetype open = code.indexOf(u'(', i);
        const QString close = QString(u')') + code.mid(i + 1, open - i - 1) + u'"';
        const qsizetype end = code.indexOf(close, open);
        const qsizetype stop = end < 0 ? n : end + close.size();
        found.push_back({start, code.mid(i, stop - i)});
        advance(stop);
        continue;
      }
      qsizetype j = i + 1;
      while (j < n && code[j] != u'"' && code[j] != u'\n') j += code[j] == u'\\' ? 2 : 1;
      found.push_back({start, code.mid(i, j + 1 - i)});
      advance(j + 1);
    } else {
      advance(i + 1);
    }
  }
  return found;
}

// Kana, kanji and the full-width forms.
const QRegularExpression kJapanese(
    u"[\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"_s);

// The Japanese literals that are file content, not messages: the texts of the restore scripts
// (the user's shell runs them; their words are those the scripts were written with). By source,
// what such a literal holds: a line end, a comment line's start, or the script's own fail and
// printf messages. The sentences the split tells the user about a name stay messages.
const std::pair<const char*, const char*> kFileContent[] = {
    {"split/restore_scripts.cpp", R"re(\\n|^u?"# |fail \\"|printf ')re"},
};

bool isFileContent(const QString& path, const QString& literal) {
  for (const auto& [file, pattern] : kFileContent) {
    if (path == QString::fromUtf8(file) &&
        QRegularExpression(QString::fromUtf8(pattern)).match(literal).hasMatch()) {
      return true;
    }
  }
  return false;
}

// "path:line: literal" for every Japanese literal of the product sources in `folders` that is
// no file content.
QStringList japaneseLiterals(std::initializer_list<const char*> folders, int* files) {
  QStringList offending;
  for (const char* folder : folders) {
    QDirIterator it(kSource + u"/"_s + QString::fromLatin1(folder), {u"*.cpp"_s, u"*.h"_s},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = QDir(kSource).relativeFilePath(it.next());
      if (path.endsWith(u"_test.cpp"_s)) continue;
      ++*files;
      for (const Literal& literal :
           literalsOf(QString::fromUtf8(readFile(kSource + u'/' + path)))) {
        if (literal.text.contains(kJapanese) && !isFileContent(path, literal.text)) {
          offending.append(path + u':' + QString::number(literal.line) + u": "_s + literal.text);
        }
      }
    }
  }
  return offending;
}

constexpr char kAdvice[] =
    " Japanese literals outside words::text() (an English id in the code, the Japanese in "
    "po/ja.po; a text written into a file goes on the list kFileContent):\n";

TEST(UntranslatedText, NoProductSourceOutsideTheWindowHoldsAJapaneseLiteral) {
  int files = 0;
  const QStringList offending =
      japaneseLiterals({"cli", "words", "platform", "integrity", "plugins", "chain", "recovery",
                        "join", "split"},
                       &files);
  EXPECT_GT(files, 60);
  EXPECT_TRUE(offending.isEmpty())
      << offending.size() << kAdvice << offending.join(u'\n').toStdString();
}

TEST(UntranslatedText, TheScannerFindsLiteralsAndSkipsComments) {
  const QString code =
      u"// 日本語 in a comment\n"
      u"/* 日本語\n in a block */ const char* a = \"日本語\"; char q = '\"';\n"
      u"auto b = u\"x\\\"日本\"_s; auto r = R\"x(日本)\" )x\"; int n = 1'000;\n"
      u"const char* e = \"plain\";\n"_s;
  const std::vector<Literal> literals = literalsOf(code);
  ASSERT_EQ(literals.size(), 4u);
  EXPECT_EQ(literals[0].line, 3);
  EXPECT_EQ(literals[0].text, u"\"日本語\""_s);
  EXPECT_EQ(literals[1].text, u"\"x\\\"日本\""_s);
  EXPECT_EQ(literals[2].text, u"\"x(日本)\" )x\""_s);
  EXPECT_EQ(literals[3].line, 5);
  EXPECT_EQ(literals[3].text, u"\"plain\""_s);
}

}  // namespace
