// tesselon-cli end to end: files split and joined back, in both forms, at sizes around the
// piece size, from files and from standard input, to files and to standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/cli_e2e/cli_under_test.h"
#include "tests/portable/child_run.h"
#include "tests/portable/temp_dir.h"

namespace tesselon::e2e {

namespace {

using portable::listNames;
using portable::patternBytes;
using portable::readBytes;
using portable::TempDir;
using portable::utf8Of;

// The piece data size of these cases: "-s 1" is one kilobyte, 1000 bytes.
constexpr std::int64_t kPiece = 1000;

// The sizes: one byte, one short of a piece, a piece, one over, several and a part (not a
// multiple of the piece), an exact multiple (an empty end piece).
const std::int64_t kSizes[] = {1, 999, 1000, 1001, 4567, 5000};

// The piece files of a split of `size` bytes: the full pieces and the end piece (which may be
// empty), 0001 up.
std::vector<std::string> pieceNames(std::int64_t size) {
  std::vector<std::string> names;
  const std::int64_t count = size < kPiece ? 2 : size / kPiece + 1;
  for (std::int64_t n = 1; n <= count; ++n) {
    std::string number = std::to_string(n);
    names.push_back("file_" + std::string(4 - number.size(), '0') + number + ".tsl");
  }
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CliEndToEnd, ChainedFormRoundTripsEverySize) {
  SKIP_WITHOUT_CLI();
  for (std::int64_t size : kSizes) {
    SCOPED_TRACE(size);
    TempDir folder;
    const std::string data = patternBytes(size, std::uint32_t(size));
    const auto source = folder.write("data.bin", data);
    const portable::ChildResult split = runCli({"split", "-s", "1", utf8Of(source)});
    ASSERT_TRUE(split.exited(0)) << split.err;
    EXPECT_EQ(split.out, "");
    std::vector<std::string> expected = pieceNames(size);
    expected.push_back("data.bin.sha256");
    EXPECT_EQ(listNames(folder.file("tesselon")), sorted(expected));

    // Joined elsewhere, under a name of its own; then into the pieces' folder by the end
    // piece's name.
    const auto first = folder.file("tesselon/file_0001.tsl");
    const portable::ChildResult named =
        runCli({"join", "-o", utf8Of(folder.file("back.bin")), utf8Of(first)});
    ASSERT_TRUE(named.exited(0)) << named.err;
    EXPECT_TRUE(namesPath(named.out.substr(0, named.out.find_last_not_of("\r\n") + 1),
                          folder.file("back.bin")))
        << named.out;
    EXPECT_TRUE(readBytes(folder.file("back.bin")) == data);
    const portable::ChildResult beside = runCli({"join", "-q", utf8Of(first)});
    ASSERT_TRUE(beside.exited(0)) << beside.err;
    EXPECT_EQ(beside.out, "");
    EXPECT_TRUE(readBytes(folder.file("tesselon/data.bin")) == data);
    // The pieces are only read.
    expected.push_back("data.bin");
    EXPECT_EQ(listNames(folder.file("tesselon")), sorted(expected));
  }
}

TEST(CliEndToEnd, SelfRestoringFormRoundTripsEverySize) {
  SKIP_WITHOUT_CLI();
  for (std::int64_t size : kSizes) {
    SCOPED_TRACE(size);
    TempDir folder;
    const std::string data = patternBytes(size, std::uint32_t(size) + 7);
    const auto source = folder.write("data.bin", data);
    const portable::ChildResult split =
        runCli({"split", "--self-restoring", "-s", "1", utf8Of(source)});
    ASSERT_TRUE(split.exited(0)) << split.err;
    std::vector<std::string> expected = pieceNames(size);
    // Raw pieces: together they are the file, in order.
    std::string glued;
    for (const std::string& name : expected) glued += readBytes(folder.file("tesselon/" + name));
    EXPECT_TRUE(glued == data);
    for (const char* extra : {"data.bin.bat", "data.bin.sh", "data.bin.sha256"}) {
      expected.push_back(extra);
    }
    EXPECT_EQ(listNames(folder.file("tesselon")), sorted(expected));
    // The join starts at the first piece, the checksum file or a restore script alike.
    for (const char* start : {"file_0001.tsl", "data.bin.sha256", "data.bin.bat"}) {
      SCOPED_TRACE(start);
      const auto out = folder.file(std::string("back-") + start);
      const portable::ChildResult joined = runCli(
          {"join", "-q", "-o", utf8Of(out), utf8Of(folder.file(std::string("tesselon/") + start))});
      ASSERT_TRUE(joined.exited(0)) << joined.err;
      EXPECT_TRUE(readBytes(out) == data);
    }
  }
}

TEST(CliEndToEnd, StandardInputSplitsAndStandardOutputJoins) {
  SKIP_WITHOUT_CLI();
  for (bool selfRestoring : {false, true}) {
    for (std::int64_t size : {std::int64_t(1), std::int64_t(2500), std::int64_t(3000)}) {
      SCOPED_TRACE(std::to_string(size) + (selfRestoring ? " self-restoring" : " chained"));
      TempDir folder;
      const std::string data = patternBytes(size, 11);
      CliRun split{{"split", "-s", "1", "--name", "piped.tar", "-o", utf8Of(folder.path()), "-"}};
      if (selfRestoring) split.arguments.insert(split.arguments.begin() + 1, "--self-restoring");
      split.input = data;
      const portable::ChildResult made = runCli(split);
      ASSERT_TRUE(made.exited(0)) << made.err;
      const portable::ChildResult streamed =
          runCli({"join", "-q", "-o", "-", utf8Of(folder.file("tesselon/file_0001.tsl"))});
      ASSERT_TRUE(streamed.exited(0)) << streamed.err;
      EXPECT_TRUE(streamed.out == data) << streamed.out.size() << " bytes of " << size;
      EXPECT_EQ(streamed.err, "");
      // Nothing was written beside the pieces by the stream.
      const std::vector<std::string> names = listNames(folder.file("tesselon"));
      EXPECT_EQ(std::count(names.begin(), names.end(), "piped.tar"), 0);
    }
  }
}

TEST(CliEndToEnd, EmptyInputIsRefusedAndLeavesNothing) {
  SKIP_WITHOUT_CLI();
  for (bool selfRestoring : {false, true}) {
    SCOPED_TRACE(selfRestoring);
    TempDir folder;
    const auto source = folder.write("empty.bin", "");
    std::vector<std::string> arguments = {"split", utf8Of(source)};
    if (selfRestoring) arguments.insert(arguments.begin() + 1, "--self-restoring");
    const portable::ChildResult file = runCli(arguments);
    EXPECT_TRUE(file.exited(1));
    EXPECT_TRUE(saysAbout(file.err, source, "The file is empty: there is no data to split."))
        << file.err;
    CliRun piped{{"split", "--name", "x.bin", "-o", utf8Of(folder.path()), "-"}};
    if (selfRestoring) piped.arguments.insert(piped.arguments.begin() + 1, "--self-restoring");
    piped.input = "";
    const portable::ChildResult stream = runCli(piped);
    EXPECT_TRUE(stream.exited(1)) << stream.status << stream.err;
    EXPECT_NE(stream.err, "");
    EXPECT_EQ(stream.out, "");
    // No piece, no folder of pieces: nothing to clean up.
    EXPECT_EQ(listNames(folder.path()), std::vector<std::string>{"empty.bin"});
  }
}

}  // namespace

}  // namespace tesselon::e2e
