// tesselon-cli end to end on the documented examples, byte for byte: movie.avi of 450,000 bytes
// split with the defaults into a chain and into raw pieces with a cmd script, the checksum file
// beside them, the header rules at their edges, and the restore script run by the system's own
// interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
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
using portable::sha256Hex;
using portable::TempDir;
using portable::utf8Of;

// sha256sum's line for `bytes` under `name`.
std::string sumLine(const std::string& bytes, const std::string& name) {
  // Hash, two spaces, name and a bare line feed: the text-mode form, on Windows as well.
  return sha256Hex(bytes) + "  " + name + "\n";
}

// Builds the expected pieces by hand and compares the files with them, then joins. 450,000 bytes
// at the default 200,000 a piece give two full pieces and an end piece of 50,000.
TEST(CliEndToEnd, ChainedWorkedExampleToTheByte) {
  SKIP_WITHOUT_CLI();
  TempDir folder;
  const std::string movie = patternBytes(450000, 450);
  const auto source = folder.write("movie.avi", movie);
  const portable::ChildResult split = runCli({"split", utf8Of(source)});
  ASSERT_TRUE(split.exited(0)) << split.err;
  EXPECT_EQ(listNames(folder.file("tesselon")),
            (std::vector<std::string>{"file_0001.tsl", "file_0002.tsl", "file_0003.tsl",
                                      "movie.avi.sha256"}));
  // A header is the magic, a four-digit length and a name of that length. TSB opens the chain, TSL
  // continues it and TSE ends it. The first two name the next piece (file_0002.tsl has 13
  // characters), the end piece names the original (movie.avi has 9).
  const std::string pieces[] = {"TSB0013file_0002.tsl" + movie.substr(0, 200000),
                                "TSL0013file_0003.tsl" + movie.substr(200000, 200000),
                                "TSE0009movie.avi" + movie.substr(400000)};
  const std::string names[] = {"file_0001.tsl", "file_0002.tsl", "file_0003.tsl"};
  // 3 + 4 + 13 + 200000 = 200020 for the full pieces, and 3 + 4 + 9 + 50000 = 50016 for the end
  // piece.
  const std::size_t sizes[] = {200020, 200020, 50016};
  std::string sums;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string written = readBytes(folder.file("tesselon/" + names[i]));
    EXPECT_EQ(written.size(), sizes[i]);
    // The start is compared with EXPECT_EQ so that a wrong header is printed; the whole piece goes
    // through EXPECT_TRUE, which keeps 200 kB of data out of the log. In the end piece the 20
    // bytes are its 16-byte header and four bytes of data.
    EXPECT_EQ(written.substr(0, 20), pieces[i].substr(0, 20));
    EXPECT_TRUE(written == pieces[i]);
    // The checksum covers the whole piece file with its header, and is worked out from the
    // expected bytes, not from those just read.
    sums += sumLine(pieces[i], names[i]);
  }
  // The pieces in chain order, then the original: what `sha256sum -c` reads.
  sums += sumLine(movie, "movie.avi");
  EXPECT_EQ(readBytes(folder.file("tesselon/movie.avi.sha256")), sums);

  // Without -o the result takes the name in the end piece and goes beside the pieces. The source
  // lies one folder up, so that name is still free there.
  const portable::ChildResult join =
      runCli({"join", utf8Of(folder.file("tesselon/file_0001.tsl"))});
  ASSERT_TRUE(join.exited(0)) << join.err;
  // Cuts the line ending, CR LF or LF. On empty output find_last_not_of gives npos, and npos + 1
  // wraps to 0, so the path is empty and the check fails without an exception.
  EXPECT_TRUE(namesPath(join.out.substr(0, join.out.find_last_not_of("\r\n") + 1),
                        folder.file("tesselon/movie.avi")))
      << join.out;
  EXPECT_TRUE(readBytes(folder.file("tesselon/movie.avi")) == movie);
  // The old joiner's fixed temporary name is never used.
  EXPECT_FALSE(std::filesystem::exists(folder.file("tesselon/TSLTemp.ede")));
}

TEST(CliEndToEnd, ATakenNameGetsTslBakAndTheFileThereIsLeftAlone) {
  SKIP_WITHOUT_CLI();
  TempDir folder;
  const std::string movie = patternBytes(450000, 451);
  const auto source = folder.write("movie.avi", movie);
  ASSERT_TRUE(runCli({"split", utf8Of(source)}).exited(0));
  // Planted after the split and before the join, at the very path where the join would put its
  // result.
  folder.write("tesselon/movie.avi", "the user's own movie.avi");
  const portable::ChildResult join =
      runCli({"join", utf8Of(folder.file("tesselon/file_0001.tsl"))});
  ASSERT_TRUE(join.exited(0)) << join.err;
  // The suffix is added to the whole name with no dot before it: movie.avi becomes
  // movie.aviTSL.bak.
  EXPECT_TRUE(namesPath(join.out.substr(0, join.out.find_last_not_of("\r\n") + 1),
                        folder.file("tesselon/movie.aviTSL.bak")))
      << join.out;
  EXPECT_EQ(readBytes(folder.file("tesselon/movie.avi")), "the user's own movie.avi");
  EXPECT_TRUE(readBytes(folder.file("tesselon/movie.aviTSL.bak")) == movie);
}

// In this form the pieces are plain slices of the source with no header, so simple concatenation
// restores the file.
TEST(CliEndToEnd, SelfRestoringWorkedExampleToTheByte) {
  SKIP_WITHOUT_CLI();
  TempDir folder;
  const std::string movie = patternBytes(450000, 452);
  const auto source = folder.write("movie.avi", movie);
  const portable::ChildResult split = runCli({"split", "--self-restoring", utf8Of(source)});
  ASSERT_TRUE(split.exited(0)) << split.err;
  EXPECT_EQ(listNames(folder.file("tesselon")),
            (std::vector<std::string>{"file_0001.tsl", "file_0002.tsl", "file_0003.tsl",
                                      "movie.avi.bat", "movie.avi.sh", "movie.avi.sha256"}));
  EXPECT_TRUE(readBytes(folder.file("tesselon/file_0001.tsl")) == movie.substr(0, 200000));
  EXPECT_TRUE(readBytes(folder.file("tesselon/file_0002.tsl")) == movie.substr(200000, 200000));
  EXPECT_TRUE(readBytes(folder.file("tesselon/file_0003.tsl")) == movie.substr(400000));
  const std::string bat = readBytes(folder.file("tesselon/movie.avi.bat"));
  // The first line has 37 bytes and the other two 49 each, every one with its CR LF: 37 + 49 + 49
  // = 135.
  EXPECT_EQ(bat.size(), 135u);
  // The first line copies piece 1 to the original name, and each later line appends the next piece
  // to it. /b matters: in text mode copy would stop at a Ctrl-Z byte in the data.
  EXPECT_EQ(bat,
            "copy /b \"file_0001.tsl\" \"movie.avi\"\r\n"
            "copy /b \"movie.avi\"+\"file_0002.tsl\" \"movie.avi\"\r\n"
            "copy /b \"movie.avi\"+\"file_0003.tsl\" \"movie.avi\"\r\n");
  EXPECT_EQ(readBytes(folder.file("tesselon/movie.avi.sha256")),
            sumLine(movie.substr(0, 200000), "file_0001.tsl") +
                sumLine(movie.substr(200000, 200000), "file_0002.tsl") +
                sumLine(movie.substr(400000), "file_0003.tsl") + sumLine(movie, "movie.avi"));

  // The system's own interpreter restores the file from the script made for it, without
  // tesselon-cli: cmd runs the .bat on Windows, sh runs the .sh elsewhere.
  portable::ChildRequest restore;
  // The script gives the pieces by bare name, so it has to run in their folder.
  restore.workingFolder = folder.file("tesselon");
#ifdef _WIN32
  const char* comspec = std::getenv("ComSpec");
  restore.program = comspec ? comspec : "C:\\windows\\system32\\cmd.exe";
  // With /c cmd runs the script and exits; otherwise the child would stay at its prompt.
  restore.arguments = {"/c", "movie.avi.bat"};
#else
  restore.program = "/bin/sh";
  // The script is handed to sh as an argument, so it needs no execute permission.
  restore.arguments = {"movie.avi.sh"};
#endif
  const portable::ChildResult restored = portable::runChild(restore);
  ASSERT_TRUE(restored.exited(0)) << restored.failure << restored.err;
  EXPECT_TRUE(readBytes(folder.file("tesselon/movie.avi")) == movie);
}

// 250,000 bytes make one full piece and an end piece of 50,000, so the script is the first copy
// and a single append. The space in the name shows that the quotes are needed.
TEST(CliEndToEnd, ASourceBetweenOneAndTwoPiecesGivesATwoLineScript) {
  SKIP_WITHOUT_CLI();
  TempDir folder;
  const std::string data = patternBytes(250000, 453);
  const auto source = folder.write("my movie.avi", data);
  ASSERT_TRUE(runCli({"split", "--self-restoring", "--no-checksum", utf8Of(source)}).exited(0));
  EXPECT_EQ(listNames(folder.file("tesselon")),
            (std::vector<std::string>{"file_0001.tsl", "file_0002.tsl", "my movie.avi.bat",
                                      "my movie.avi.sh"}));
  EXPECT_EQ(readBytes(folder.file("tesselon/file_0002.tsl")).size(), 50000u);
  EXPECT_EQ(readBytes(folder.file("tesselon/my movie.avi.bat")),
            "copy /b \"file_0001.tsl\" \"my movie.avi\"\r\n"
            "copy /b \"my movie.avi\"+\"file_0002.tsl\" \"my movie.avi\"\r\n");
}

TEST(CliEndToEnd, HeadersAtTheEdgesOfTheirFields) {
  SKIP_WITHOUT_CLI();
  // A source one byte over a piece: a first piece naming the end piece, which holds one byte.
  {
    TempDir folder;
    const std::string data = patternBytes(1441, 454);
    const auto source = folder.write("x.bin", data);
    // 1.44 with no unit is in KB of 1000 bytes, so a piece holds 1440 bytes and the source of 1441
    // leaves one for the end piece.
    ASSERT_TRUE(runCli({"split", "-s", "1.44", "--no-checksum", utf8Of(source)}).exited(0));
    EXPECT_TRUE(readBytes(folder.file("tesselon/file_0001.tsl")) ==
                "TSB0013file_0002.tsl" + data.substr(0, 1440));
    EXPECT_EQ(readBytes(folder.file("tesselon/file_0002.tsl")), "TSE0005x.bin" + data.substr(1440));
  }
  // Base names of 9, 10, 99 and 100 characters: the end piece's length field.
  for (std::size_t length : {9, 10, 99, 100}) {
    SCOPED_TRACE(length);
    TempDir folder;
    // The four characters of ".bin" count towards the length, so 9 gives five n's and the
    // extension.
    const std::string name = std::string(length - 4, 'n') + ".bin";
    const auto source = folder.write(name, "abc");
    ASSERT_TRUE(runCli({"split", "--no-checksum", utf8Of(source)}).exited(0));
    std::string field = std::to_string(length);
    // Pads to four digits: 9 becomes 0009, 99 becomes 0099 and 100 becomes 0100.
    field = std::string(4 - field.size(), '0') + field;
    // Three bytes fit in the first piece at the default size, so the end piece is a header with no
    // data after it.
    EXPECT_EQ(readBytes(folder.file("tesselon/file_0002.tsl")), "TSE" + field + name);
  }
  // Empty prefix and extension: pieces named 0001, 0002, a length field of 0004.
  {
    TempDir folder;
    const auto source = folder.write("y.bin", "12345");
    ASSERT_TRUE(
        runCli({"split", "-s", "3B", "--prefix", "", "--ext", "", "--no-checksum", utf8Of(source)})
            .exited(0));
    EXPECT_EQ(listNames(folder.file("tesselon")), (std::vector<std::string>{"0001", "0002"}));
    // Reads as TSB, 0004, the next name 0002, then the data 123. With no prefix or extension the
    // length and the name are both digits, and only the fixed width of the length field tells them
    // apart.
    EXPECT_EQ(readBytes(folder.file("tesselon/0001")), "TSB00040002123");
    EXPECT_EQ(readBytes(folder.file("tesselon/0002")), "TSE0005y.bin45");
  }
  // A thousand full pieces: 0999 names 1000, 1000 names 1001, the end piece; N stays 13.
  {
    TempDir folder;
    // At one byte a piece, 1000 bytes fill 1000 pieces exactly, and an empty end piece follows as
    // number 1001.
    const std::string data = patternBytes(1000, 455);
    const auto source = folder.write("k.bin", data);
    ASSERT_TRUE(runCli({"split", "-s", "1B", "--no-checksum", utf8Of(source)}).exited(0));
    EXPECT_EQ(listNames(folder.file("tesselon")).size(), 1001u);
    // Piece n holds the byte at offset n - 1, so piece 999 holds the one at 998. Its next name
    // goes from three significant digits to four and still has 13 characters.
    EXPECT_EQ(readBytes(folder.file("tesselon/file_0999.tsl")),
              "TSL0013file_1000.tsl" + data.substr(998, 1));
    EXPECT_EQ(readBytes(folder.file("tesselon/file_1000.tsl")),
              "TSL0013file_1001.tsl" + data.substr(999, 1));
    EXPECT_EQ(readBytes(folder.file("tesselon/file_1001.tsl")), "TSE0005k.bin");
    const auto out = folder.file("k.back");
    // Follows the chain through all 1001 files, over the step from 0999 to 1000 and on to an end
    // piece that adds no data.
    ASSERT_TRUE(
        runCli({"join", "-q", "-o", utf8Of(out), utf8Of(folder.file("tesselon/file_0001.tsl"))})
            .exited(0));
    EXPECT_TRUE(readBytes(out) == data);
  }
}

}  // namespace

}  // namespace tesselon::e2e
