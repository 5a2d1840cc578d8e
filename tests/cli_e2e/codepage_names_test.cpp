// tesselon-cli end to end on Japanese names: headers and cmd scripts in Windows-31J where the
// names need it, names whose second byte is 0x5C ("\"), half-width katakana, and names whose
// bytes read both as UTF-8 and as Windows-31J, which the facts around them decide. Pieces made
// on either system are read on the other unchanged, so the bytes here are the same on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli_e2e/cli_under_test.h"
#include "tests/portable/child_run.h"
#include "tests/portable/sha256_oracle.h"
#include "tests/portable/temp_dir.h"

namespace tesselon::e2e {

namespace {

using portable::listNames;
using portable::patternBytes;
using portable::readBytes;
using portable::TempDir;
using portable::utf8Of;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct NameCase {
  std::string name;         // UTF-8, as the file system holds it
  std::string headerBytes;  // the end piece's name field as it must be written
  std::string lengthField;  // counts characters
};

// 表 is 95 5C and 示 8E A6 in Windows-31J: a reader that takes 0x5C for a separator breaks the
// name in two. ｶ and ﾅ are one byte each (B6, C5), not UTF-8. ﾃｽﾃｽ.zip would be C3 BD C3 BD in
// Windows-31J, which is also UTF-8 ("ýý"), so it is written in UTF-8, the reading that is
// sure; café.avi is not held by Windows-31J at all.
const NameCase kNames[] = {
    {"表示.txt", "\x95\x5c\x8e\xa6.txt", "0006"},
    {"ｶﾅ.txt", "\xb6\xc5.txt", "0006"},
    {"ﾃｽﾃｽ.zip", "ﾃｽﾃｽ.zip", "0008"},
    {"café.avi", "café.avi", "0008"},
    {"ソ十能表.bin", "\x83\x5c\x8f\x5c\x94\x5c\x95\x5c.bin", "0008"},
};

TEST(CliEndToEnd, JapaneseNamesStandInHeadersAsWindowsWritesThem) {
  SKIP_WITHOUT_CLI();
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string data = patternBytes(2500, 21);
    const auto source = folder.write(c.name, data);
    const portable::ChildResult split = runCli({"split", "-s", "1", utf8Of(source)});
    ASSERT_TRUE(split.exited(0)) << split.err;
    EXPECT_EQ(listNames(folder.file("tesselon")),
              sorted({"file_0001.tsl", "file_0002.tsl", "file_0003.tsl", c.name + ".sha256"}));
    EXPECT_TRUE(readBytes(folder.file("tesselon/file_0003.tsl")) ==
                "TSE" + c.lengthField + c.headerBytes + data.substr(2000));
    // The checksum file names files as the file system does (UTF-8).
    const std::string sums = readBytes(folder.file("tesselon/" + c.name + ".sha256"));
    EXPECT_NE(sums.find(portable::sha256Hex(data) + "  " + c.name + "\n"), std::string::npos);

    std::filesystem::remove(source);
    const portable::ChildResult join =
        runCli({"join", utf8Of(folder.file("tesselon/file_0001.tsl"))});
    ASSERT_TRUE(join.exited(0)) << join.err;
    EXPECT_TRUE(namesPath(join.out.substr(0, join.out.find_last_not_of("\r\n") + 1),
                          folder.file("tesselon/" + c.name)))
        << join.out;
    EXPECT_TRUE(readBytes(folder.file("tesselon/" + c.name)) == data);
    // Nothing was made beside the pieces' folder: no folder "表" from a split name.
    EXPECT_EQ(listNames(folder.path()), std::vector<std::string>{"tesselon"});
  }
}

TEST(CliEndToEnd, JapanesePieceNamesAndTheCmdScriptInWindows31J) {
  SKIP_WITHOUT_CLI();
  TempDir folder;
  const std::string data = patternBytes(1500, 22);
  const auto source = folder.write("表示.txt", data);
  const portable::ChildResult split = runCli({"split", "-s", "1", "--self-restoring", "--prefix",
                                              "ｶﾅ表_", "--ext", ".ソ", utf8Of(source)});
  ASSERT_TRUE(split.exited(0)) << split.err;
  EXPECT_EQ(
      listNames(folder.file("tesselon")),
      sorted({"ｶﾅ表_0001.ソ", "ｶﾅ表_0002.ソ", "表示.txt.bat", "表示.txt.sh", "表示.txt.sha256"}));
  // cmd reads its script in the console's code page: 932 on a Japanese Windows.
  const std::string piece1 = "\xb6\xc5\x95\x5c_0001.\x83\x5c";
  const std::string piece2 = "\xb6\xc5\x95\x5c_0002.\x83\x5c";
  const std::string base = "\x95\x5c\x8e\xa6.txt";
  EXPECT_EQ(readBytes(folder.file("tesselon/表示.txt.bat")),
            "copy /b \"" + piece1 + "\" \"" + base + "\"\r\n" + "copy /b \"" + base + "\"+\"" +
                piece2 + "\" \"" + base + "\"\r\n");

  // The chained form of the same names: the middle headers name the next piece in Windows-31J.
  TempDir chain;
  const auto chained = chain.write("表示.txt", data);
  ASSERT_TRUE(runCli({"split", "-s", "1", "--prefix", "ｶﾅ表_", utf8Of(chained)}).exited(0));
  EXPECT_TRUE(readBytes(chain.file("tesselon/ｶﾅ表_0001.tsl")) ==
              "TSB0012\xb6\xc5\x95\x5c_0002.tsl" + data.substr(0, 1000));
  std::filesystem::remove(chained);
  const auto out = chain.file("back.txt");
  ASSERT_TRUE(
      runCli({"join", "-q", "-o", utf8Of(out), utf8Of(chain.file("tesselon/ｶﾅ表_0001.tsl"))})
          .exited(0));
  EXPECT_TRUE(readBytes(out) == data);
}

// A chain as Japanese Windows writes it: every name in Windows-31J. "ﾃｽ0002.tsl" is C3 BD 30...,
// which is also the UTF-8 "ý0002.tsl", one character shorter, so read as UTF-8 the name would
// take the first data byte along.
TEST(CliEndToEnd, NamesThatReadTwoWaysAreDecidedByWhatStandsAround) {
  SKIP_WITHOUT_CLI();
  // The next piece that exists decides, and the chain's earlier names decide the end piece.
  {
    TempDir folder;
    folder.write("ﾃｽ0001.tsl",
                 "TSB0010\xc3\xbd"
                 "0002.tslABCDEFGH");
    folder.write("ﾃｽ0002.tsl", "TSE0008\xc3\xbd\xc3\xbd.zipIJ");
    const portable::ChildResult join = runCli({"join", utf8Of(folder.file("ﾃｽ0001.tsl"))});
    ASSERT_TRUE(join.exited(0)) << join.err;
    EXPECT_TRUE(namesPath(join.out.substr(0, join.out.find_last_not_of("\r\n") + 1),
                          folder.file("ﾃｽﾃｽ.zip")))
        << join.out;
    EXPECT_EQ(readBytes(folder.file("ﾃｽﾃｽ.zip")), "ABCDEFGHIJ");
  }
  // An end piece alone: the checksum file's name for the original decides; without it, the UTF-8
  // reading stands, as the bytes are valid UTF-8.
  for (bool withSums : {true, false}) {
    SCOPED_TRACE(withSums);
    TempDir folder;
    const std::string first = "TSB0013file_0002.tslABCDEFGH";
    const std::string end = "TSE0008\xc3\xbd\xc3\xbd.zipIJ";
    folder.write("file_0001.tsl", first);
    folder.write("file_0002.tsl", end);
    if (withSums) {
      folder.write("ﾃｽﾃｽ.zip.sha256", portable::sha256Hex(first) + "  file_0001.tsl\n" +
                                          portable::sha256Hex(end) + "  file_0002.tsl\n" +
                                          portable::sha256Hex("ABCDEFGHIJ") + "  ﾃｽﾃｽ.zip\n");
    }
    const portable::ChildResult join = runCli({"join", "-q", utf8Of(folder.file("file_0001.tsl"))});
    ASSERT_TRUE(join.exited(0)) << join.err;
    if (withSums) {
      EXPECT_EQ(readBytes(folder.file("ﾃｽﾃｽ.zip")), "ABCDEFGHIJ");
    } else {
      EXPECT_EQ(readBytes(folder.file("ýý.zipIJ")), "ABCDEFGH");
    }
  }
}

}  // namespace

}  // namespace tesselon::e2e
