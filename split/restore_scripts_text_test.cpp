// The restore scripts' texts on standard types: the `cmd` script to the byte, the names it
// refuses and why, the shell's quoting, the shell script's grouping and digest line.
// (restore_scripts_test.cpp runs the shell script with real shells on real pieces.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "integrity/sha256.h"
#include "platform/failure.h"
#include "split/restore_scripts.h"
#include "tests/support/language_kept.h"
#include "words/translation.h"

using namespace tesselon;

namespace {

using restore::ScriptPiece;

std::vector<ScriptPiece> workedExample() {
  return {{"file_0001.tsl", 200000}, {"file_0002.tsl", 200000}, {"file_0003.tsl", 50000}};
}

// `text` cut at every LF (the pieces after the last one included).
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  lines.push_back(text.substr(at));
  return lines;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string numbered(const std::string& prefix, int n, const std::string& extension) {
  std::string digits = std::to_string(n);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return prefix + digits + extension;
}

TEST(BatScriptText, WorkedExampleIsExactToTheByte) {
  const std::string script = restore::batScript("movie.avi", workedExample());
  EXPECT_EQ(script,
            "copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"
            "copy /b \"movie.avi\"+\"file_0002.tsl\" \"movie.avi\"\r\n"
            "copy /b \"movie.avi\"+\"file_0003.tsl\" \"movie.avi\"\r\n");
  EXPECT_EQ(script.size(), 135u);
  const std::vector<std::string> lines = linesOf(script);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 35u + 1);  // with its CR
  EXPECT_EQ(lines[1].size(), 47u + 1);
  EXPECT_TRUE(lines[3].empty());  // the last line ends with CR LF too
}

TEST(BatScriptText, DoublesEveryPercentAndKeepsCmdsSpecialCharactersInsideTheQuotes) {
  struct Case {
    std::string target, first, second, expected;
  };
  const Case cases[] = {
      {"a%b c%d.avi", "file_0001.tsl", "file_0002.tsl",
       "copy /b \"file_0001.tsl\" \"a%%b c%%d.avi\"\r\n"
       "copy /b \"a%%b c%%d.avi\"+\"file_0002.tsl\" \"a%%b c%%d.avi\"\r\n"},
      {"%PATH%", "100% 0001.x", "100% 0002.x",
       "copy /b \"100%% 0001.x\" \"%%PATH%%\"\r\n"
       "copy /b \"%%PATH%%\"+\"100%% 0002.x\" \"%%PATH%%\"\r\n"},
      {"a&b;c^d(e)!f=g,h'i`j$k.avi", "p0001", "p0002",
       "copy /b \"p0001\" \"a&b;c^d(e)!f=g,h'i`j$k.avi\"\r\n"
       "copy /b \"a&b;c^d(e)!f=g,h'i`j$k.avi\"+\"p0002\" \"a&b;c^d(e)!f=g,h'i`j$k.avi\"\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restore::batScript(c.target, {{c.first, 10}, {c.second, 3}}), c.expected) << c.target;
  }
}

TEST(BatScriptText, IsWrittenInWindows31J) {
  // 動 93 AE, 画 89 E6, 表 95 5C (a second byte that is a backslash in ASCII), 片 95 D0.
  EXPECT_EQ(restore::batScript("動画 表.avi", {{"片_0001.tsl", 1}}),
            "copy /b \"\x95\xd0_0001.tsl\" \"\x93\xae\x89\xe6 \x95\x5c.avi\"\r\n");
}

TEST(BatScriptText, NamesPieceNumbersOfFiveDigitsInFull) {
  std::vector<ScriptPiece> pieces;
  for (int n = 1; n <= 12345; ++n) pieces.push_back({numbered("file_", n, ".tsl"), 1});
  const std::vector<std::string> lines = linesOf(restore::batScript("m", pieces));
  ASSERT_EQ(lines.size(), 12346u);
  EXPECT_EQ(lines[999], "copy /b \"m\"+\"file_1000.tsl\" \"m\"\r");
  EXPECT_EQ(lines[12344], "copy /b \"m\"+\"file_12345.tsl\" \"m\"\r");
}

TEST(BatNameProblemText, RefusesWhatCmdOrWindows31JCannotTakeAndSaysWhy) {
  const LanguageKept kept;  // the user's words are checked in Japanese
  ASSERT_TRUE(words::useLanguage(words::Language::Japanese));
  struct Case {
    std::string name;
    std::string because;  // a part of the message
  };
  const Case refused[] = {
      {"say \"hi\".avi", "「\"」"},
      {"line\nbreak", "「U+000A」"},
      {"cr\rhere", "「U+000D」"},
      {"tab\there", "「U+0009」"},
      {std::string("nul\0byte", 8), "「U+0000」"},
      {"del\x7f", "「U+007F」"},
      {"a*b.avi", "「*」"},
      {"a?b.avi", "「?」"},
      {"a<b", "「<」"},
      {"a>b", "「>」"},
      {"a|b", "「|」"},
      {"a:b.avi", "「:」"},
      {"a\\b", "「\\」"},
      {"a/b", "「/」"},
      {"café.avi", "「é」は Windows-31J"},
      {"😀.avi", "「😀」は Windows-31J"},
      // Characters beyond U+FFFF are themselves, never the character of their low 16 bits.
      {"a\U0001003Ab.avi", "「\U0001003A」は Windows-31J"},
      {"a\U0001005Cb.avi", "「\U0001005C」は Windows-31J"},
      {"a\U00010022b.avi", "「\U00010022」は Windows-31J"},
      {"a\U0001002Ab.avi", "「\U0001002A」は Windows-31J"},
      {"a\U0001002Fb.avi", "「\U0001002F」は Windows-31J"},
      {"a\U0002003Cb.avi", "「\U0002003C」は Windows-31J"},
      // The wave dash has no Windows-31J form of its own.
      {"a〜b.avi", "「〜」は Windows-31J"},
      // Bytes that are not UTF-8 have no form either.
      {"a\xFF"
       "b.avi",
       "Windows-31J"},
      {"nul.avi", "装置 NUL"},
      {"CON", "装置 CON"},
      {"Com1.txt", "装置 COM1"},
      {"lpt9.tar.gz", "装置 LPT9"},
      {"aux .txt", "装置 AUX"},
      {"conin$", "装置 CONIN$"},
      {"NUL.0001.tsl", "装置 NUL"},
  };
  for (const Case& c : refused) {
    const std::string problem = restore::batNameProblem(c.name);
    if (c.name.find_first_of("\xFF") == std::string::npos) {
      EXPECT_TRUE(has(problem, "「" + c.name + "」")) << problem;
    }
    EXPECT_TRUE(has(problem, c.because)) << c.name << ": " << problem;
    EXPECT_THROW(restore::batScript(c.name, {{"p0001", 1}}), RuntimeFailure);
    EXPECT_THROW(restore::batScript("t", {{"p0001", 1}, {c.name, 1}}), RuntimeFailure);
  }
  const char* const accepted[] = {
      "movie.avi",      "my movie.avi",
      "a%b c%d.avi",    "it's.avi",
      "$(touch x).avi", "`x`;&^()!=,+~#@[]{}.avi",
      "-rf.avi",        "動画 表示ソフト.avi",
      "～①∥.avi",       "ﾊﾝｶｸ.avi",
      "console.avi",    "con1.avi",
      "com10.avi",      "nul_.avi",
      "file_0001.tsl",  ".con",
      "ｃｏｎ.avi",
  };
  for (const char* name : accepted) EXPECT_EQ(restore::batNameProblem(name), "") << name;
}

TEST(ShQuotedText, QuotesEveryNameAsOneWord) {
  EXPECT_EQ(restore::shQuoted("movie.avi"), "'movie.avi'");
  EXPECT_EQ(restore::shQuoted("it's"), "'it'\\''s'");
  EXPECT_EQ(restore::shQuoted("''"), "''\\'''\\'''");
  EXPECT_EQ(restore::shQuoted(""), "''");
  EXPECT_EQ(restore::shQuoted("$(x) `y` \"z\""), "'$(x) `y` \"z\"'");
  EXPECT_EQ(restore::shQuoted("動画\n'"), "'動画\n'\\'''");
}

TEST(ShScriptText, KeepsEveryCommandLineShortAndNamesEveryPieceInOrder) {
  // Names of one, two, three and four UTF-8 bytes a character.
  for (const std::string& stem :
       {std::string(200, 'x'), std::string("é") + std::string(150, 'y'),
        std::string("動") + std::string(100, 'z'), std::string("😀😀") + std::string(100, 'w')}) {
    std::vector<ScriptPiece> pieces;
    for (int n = 1; n <= 500; ++n) pieces.push_back({numbered(stem, n, ""), 1});
    const std::string script = restore::shScript("t", pieces);
    for (const std::string& line : linesOf(script)) EXPECT_LE(line.size(), 1300u * 4);
    std::size_t at = 0;
    for (const ScriptPiece& p : pieces) {
      const std::size_t found = script.find(restore::shQuoted("./" + p.name), at);
      ASSERT_NE(found, std::string::npos) << p.name;
      at = found + 1;
    }
  }
}

TEST(ShScriptText, ChecksTheDigestOnlyWhereOneIsGiven) {
  const std::string plain = restore::shScript("movie.avi", workedExample());
  EXPECT_FALSE(has(plain, "sha256")) << plain;
  EXPECT_TRUE(has(plain, "size=450000\n"));
  EXPECT_TRUE(plain.starts_with("#!/bin/sh\n# 分割ファイルから「movie.avi」を復元します。\n"));
  const integrity::Digest digest = integrity::sha256Of("movie");
  const std::string checked = restore::shScript("movie.avi", workedExample(), digest);
  EXPECT_TRUE(has(checked, "sha256=" + digest.hex() + "\n"));
  EXPECT_TRUE(has(checked, "set -C"));  // the temporary file is still created exclusively
  // A control character of the name never breaks the comment line.
  EXPECT_TRUE(has(restore::shScript("a\nb\x7f", workedExample()), "「a?b?」を復元します。\n"));
}

}  // namespace
