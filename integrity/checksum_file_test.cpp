// The checksum file's lines on standard types: what sha256sum -c accepts read, malformed files
// refused, names kept byte for byte, a file read through the file services, the chain's view.
// (checksum_file_sha256sum_test.cpp holds them against the real sha256sum.)
#include "integrity/checksum_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/file_services.h"
#include "tests/portable/temp_dir.h"
#include "tests/support/language_kept.h"
#include "words/translation.h"

using namespace tesselon;

namespace {

using integrity::ChainChecksums;
using integrity::ChecksumEntry;
using integrity::Digest;

// An empty part is found in any text, so a case with an empty expectation would check nothing.
bool textHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each text goes through parseChecksumText without a path. A refusal is thrown and not caught
// here, so it ends the test at that case, and the later cases do not run.
TEST(ChecksumFile, AcceptsWhatSha256sumCheckAccepts) {
  // One digest serves each entry, so the cases differ only in layout and name.
  const Digest d = integrity::sha256Of("x");
  const std::string hex = d.hex();
  std::string upper = hex;
  // Only a to f are shifted, for example 'b' (98 - 97 + 65 = 66) to 'B'; decimal digits stay as
  // they are.
  for (char& c : upper) c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
  struct Case {
    const char* what;
    std::string text;
    std::vector<ChecksumEntry> entries;
  };
  // In "a name of blanks" five blanks follow the digest: the first separates, the second is the
  // marker, and the other three are the name. Among the malformed bytes, E3 81 before "c" gives
  // two U+FFFD, because only one byte is dropped at a time and 81 then starts nothing either.
  // Literals are split after some hex escapes because such an escape takes in every hex digit that
  // follows, "a", "b" and "c" included.
  const Case cases[] = {
      {"CR LF line ends", hex + "  a\r\n" + hex + " *b\r\n", {{"a", d}, {"b", d}}},
      {"no LF at the end", hex + "  a", {{"a", d}}},
      {"comments and empty lines", "# made by hand\n\n" + hex + "  a\n\n", {{"a", d}}},
      {"blanks before the digest", "  \t" + hex + "  a\n", {{"a", d}}},
      {"a tab after the digest", hex + "\t a\n", {{"a", d}}},
      {"upper-case digits", upper + "  a\n", {{"a", d}}},
      {"a name that holds \") = \"", "SHA256 (a) = b) = " + hex + "\n", {{"a) = b", d}}},
      {"a backslash in a plain line stays", hex + "  a\\nb\n", {{"a\\nb", d}}},
      {"a name of blanks", hex + "     \n", {{"   ", d}}},
      {"escaped names", "\\" + hex + "  a\\\\b\\nc\\rd\n", {{"a\\b\nc\rd", d}}},
      {"a tagged escaped name", "\\SHA256 (a\\nb) = " + hex + "\n", {{"a\nb", d}}},
      {"a leading byte order mark kept",
       hex + "  \xEF\xBB\xBF"
             "a\n",
       {{"\xEF\xBB\xBF"
         "a",
         d}}},
      // Each byte that begins no well-formed UTF-8 character reads as U+FFFD, the rest kept.
      {"bytes that are not UTF-8",
       hex + "  a\xFF\x80"
             "b\xE3\x81"
             "c\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80.\xE3\x81\n",
       {{"a\uFFFD\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD."
         "\uFFFD\uFFFD",
         d}}},
      {"characters of every length",
       hex + "  a\u00E9\u3042\U0001F600\n",
       {{"a\u00E9\u3042\U0001F600", d}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integrity::parseChecksumText(c.text), c.entries) << c.what;
  }
}

TEST(ChecksumFile, WritesEscapedLinesAndReadsThemBack) {
  const Digest d = integrity::sha256Of("x");
  // "*star" needs no escape: the marker's place is already filled by the second blank, so the star
  // is read as part of the name.
  const std::vector<ChecksumEntry> entries = {
      {"plain name", d}, {"back\\slash", d}, {"new\nline", d}, {"cr\rreturn", d}, {"*star", d}};
  const std::string text = integrity::checksumText(entries);
  // The backslash that ends a literal here, after the line feed, belongs to the next line, where
  // it says that the name is escaped.
  EXPECT_EQ(text, d.hex() + "  plain name\n\\" + d.hex() + "  back\\\\slash\n\\" + d.hex() +
                      "  new\\nline\n\\" + d.hex() + "  cr\\rreturn\n" + d.hex() + "  *star\n");
  EXPECT_EQ(integrity::parseChecksumText(text), entries);
}

TEST(ChecksumFile, RefusesAMalformedFileNamingTheLine) {
  const LanguageKept kept;  // the user's words are checked in Japanese
  // The expected parts below are Japanese, so going on in another language would make the cases
  // fail for the wrong reason.
  ASSERT_TRUE(words::useLanguage(words::Language::Japanese));
  const std::string hex = integrity::sha256Of("x").hex();
  struct Case {
    const char* what;
    std::string text;
    std::string said;  // a part of the reason
  };
  const Case cases[] = {
      {"empty", "", "1 行もありません"},
      {"comments only", "# nothing\n\n", "1 行もありません"},
      {"a short digest", hex.substr(0, 63) + "  a\n", "1 行目"},
      {"a long digest", hex + "0  a\n", "1 行目"},
      {"a digit that is no hex digit", hex.substr(0, 63) + "g  a\n", "1 行目"},
      {"no name", hex + "  \n", "1 行目"},
      {"one blank only", hex + " a\n", "1 行目"},
      {"no blank", hex + "a\n", "1 行目"},
      {"an unknown escape", "\\" + hex + "  a\\tb\n", "1 行目"},
      {"a backslash at the end of an escaped name", "\\" + hex + "  a\\\n", "1 行目"},
      {"a tagged line without its digest", "SHA256 (a)\n", "1 行目"},
      {"another algorithm's tag", "MD5 (a) = " + hex.substr(0, 32) + "\n", "1 行目"},
      {"a bad third line", hex + "  a\n# fine\n" + "garbage\n", "3 行目"},
      {"binary data", std::string("\x00\x01\x02 PK\x03\x04", 9), "1 行目"},
  };
  for (const Case& c : cases) {
    try {
      integrity::parseChecksumText(c.text, "/p/movie.avi.sha256");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const RuntimeFailure& f) {
      EXPECT_EQ(f.path(), "/p/movie.avi.sha256") << c.what;
      // The part from the case is the inner reason; the check after it looks for the sentence that
      // malformed() puts around each reason.
      EXPECT_TRUE(textHas(f.reason(), c.said)) << c.what << ": " << f.reason();
      EXPECT_TRUE(textHas(f.reason(), "チェックサムファイル")) << c.what;
    }
  }
}

// Covers the path through FileServices: a round trip on disk, then a missing file, a folder and a
// file over the limit, which must all end in RuntimeFailure.
TEST(ChecksumFile, ReadsAFileAndRefusesOneItCannotReadOrThatIsTooLarge) {
  const LanguageKept kept;  // the user's words are checked in Japanese
  ASSERT_TRUE(words::useLanguage(words::Language::Japanese));
  portable::TempDir folder;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  const Digest d = integrity::sha256Of("x");
  const std::vector<ChecksumEntry> entries = {{"動画.avi", d}, {"new\nline", d}};
  const std::string path =
      portable::utf8Of(folder.write("m.sha256", integrity::checksumText(entries)));
  EXPECT_EQ(integrity::readChecksumFile(*files, path), entries);

  EXPECT_THROW(integrity::readChecksumFile(*files, portable::utf8Of(folder.file("missing.sha256"))),
               RuntimeFailure);
  EXPECT_THROW(integrity::readChecksumFile(*files, portable::utf8Of(folder.path())),
               RuntimeFailure);
  // A sparse file one byte beyond the limit costs no disk space.
  const std::filesystem::path large = folder.write("large.sha256", "");
  // The limit itself, 268435456 bytes, is still accepted, so 268435457 is the smallest length
  // refused. The length is compared before any byte is read, so no buffer of that size is made.
  std::filesystem::resize_file(large, integrity::kLargestChecksumFile + 1);
  // Both readers are tried, since each must apply the limit before it parses.
  for (int chain = 0; chain < 2; ++chain) {
    try {
      if (chain) {
        integrity::readChainChecksums(*files, portable::utf8Of(large));
      } else {
        integrity::readChecksumFile(*files, portable::utf8Of(large));
      }
      ADD_FAILURE() << "a file beyond the limit was read";
    } catch (const RuntimeFailure& f) {
      // The reason is checked as well as the type, because a file of zero bytes would also fail in
      // the parser with a RuntimeFailure.
      EXPECT_TRUE(textHas(f.reason(), "大きすぎます")) << f.reason();
    }
  }
  EXPECT_EQ(integrity::checksumFileName("movie.avi"), "movie.avi.sha256");
}

TEST(ChainChecksums, ListsThePiecesInChainOrderThenTheOriginal) {
  // Three different digests, so that entries in the wrong order or a swapped digest would show.
  const Digest a = integrity::sha256Of("a");
  const Digest b = integrity::sha256Of("b");
  const Digest m = integrity::sha256Of("ab");
  ChainChecksums chain{{{"file_0001.tsl", a}, {"file_0002.tsl", b}}, {"movie.avi", m}};
  const std::vector<ChecksumEntry> entries = chain.entries();
  // Stops the test here if the count is wrong, since the lines below index into the vector.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "file_0001.tsl");
  EXPECT_EQ(entries[2].name, "movie.avi");
  EXPECT_TRUE(integrity::checksumText(entries).ends_with(m.hex() + "  movie.avi\n"));

  // Read back through the file's text, the chain is the same.
  ChainChecksums back =
      ChainChecksums::fromEntries(integrity::parseChecksumText(integrity::checksumText(entries)));
  EXPECT_EQ(back.pieces, chain.pieces);
  EXPECT_EQ(back.original, chain.original);
  const std::unordered_map<std::string, Digest> digests = back.pieceDigests();
  EXPECT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests.at("file_0002.tsl"), b);
  // The original is taken off the list before the pieces are stored, so a look-up by piece name
  // does not find it, while names() does include it.
  EXPECT_FALSE(digests.contains("movie.avi"));
  EXPECT_EQ(back.names(),
            (std::unordered_set<std::string>{"file_0001.tsl", "file_0002.tsl", "movie.avi"}));
}

TEST(ChainChecksums, RefusesAFileThatCannotDescribeAChain) {
  const Digest d = integrity::sha256Of("d");
  // No entry and one entry fall below the minimum of two. In the last list the original is removed
  // first, then the second "p1" meets the first one in the set of seen names.
  const std::vector<ChecksumEntry> refused[] = {
      {},
      {{"movie.avi", d}},
      {{"p1", d}, {"p2", d}, {"p1", d}, {"movie.avi", d}},
  };
  for (const std::vector<ChecksumEntry>& entries : refused) {
    try {
      // The list is passed by value, so fromEntries moves from its own copy and the size printed
      // below is still the case's.
      ChainChecksums::fromEntries(entries, "x.sha256");
      ADD_FAILURE() << entries.size() << " entries taken";
    } catch (const RuntimeFailure& f) {
      EXPECT_EQ(f.path(), "x.sha256");
    }
  }
}

}  // namespace
