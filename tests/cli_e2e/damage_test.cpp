// tesselon-cli end to end on what goes wrong: damaged, cut and lost pieces refused with status 1
// and the piece named, nothing made in their place; lost and damaged pieces rebuilt from the
// recovery files, by the join on its way and by repair; usage slips with status 2; each message
// in English under the C locale and in Japanese under ja_JP.UTF-8.
#include <gtest/gtest.h>

#include <functional>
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
using portable::writeBytes;

// A chain of six pieces of data.bin (five full, 1000 bytes each, and 500), made by the program.
struct Chain {
  // Root of every path the chain hands out: data.bin is written here, and the split puts its
  // pieces in the subfolder tesselon.
  TempDir folder;
  // 5500 bytes at 1000 a piece make five full pieces and an end piece of 500. The bytes stay in
  // memory because the constructor deletes the source, so a joined file is compared with this
  // copy.
  std::string data = patternBytes(5500, 31);
  // The three zeros are fixed, so n must be a single digit: 3 gives tesselon/file_0003.tsl, while
  // 10 would give file_00010.tsl, one digit too many.
  std::filesystem::path piece(int n) const {
    return folder.file("tesselon/file_000" + std::to_string(n) + ".tsl");
  }
  // The extra options go in after the piece size and before the source path, so {"--recovery",
  // "2"} runs as split -s 1 --recovery 2 followed by the path of data.bin.
  explicit Chain(std::vector<std::string> extra = {}) {
    const auto source = folder.write("data.bin", data);
    std::vector<std::string> arguments = {"split", "-s", "1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(utf8Of(source));
    const portable::ChildResult split = runCli(arguments);
    // An ASSERT_ macro returns from its function and cannot be used in a constructor, so a failed
    // split is only recorded here and the test runs on.
    EXPECT_TRUE(split.exited(0)) << split.err;
    // With the source gone, a join can take its bytes only from the pieces, and the top folder
    // holds nothing but tesselon, which the tests compare its listing with.
    std::filesystem::remove(source);
  }
};

// Each case runs once per language on a chain of its own: one piece is harmed, then a join to a
// file and a join to standard output must both fail.
TEST(CliEndToEnd, DamagedChainsAreRefusedAndNothingIsNamed) {
  SKIP_WITHOUT_CLI();
  struct Case {
    const char* what;
    int piece;  // the piece harmed, and the one the message names
    // Gets the path of the harmed piece and changes that file in place, by removing it or writing
    // it anew.
    std::function<void(const std::filesystem::path&)> harm;
    const char* english;
    // Null where the Japanese text is not compared; the status, the empty output and the folder
    // listings are still checked for that run.
    const char* japanese;
  };
  const Case cases[] = {
      {"lost", 3, [](const std::filesystem::path& p) { std::filesystem::remove(p); }, "Not found.",
       "見つかりません。"},
      {"wrong magic", 3,
       [](const std::filesystem::path& p) {
         std::string bytes = readBytes(p);
         // Three bytes replace three, so the length field, the name and the data keep their places
         // and only the magic is wrong.
         bytes.replace(0, 3, "XYZ");
         writeBytes(p, bytes);
       },
       "Invalid piece. The join stops.", "不正です。処理を中止します。"},
      {"lower-case magic", 2,
       [](const std::filesystem::path& p) {
         std::string bytes = readBytes(p);
         // The same letters in the wrong case must be refused too: the magic is compared exactly.
         bytes.replace(0, 3, "tsl");
         writeBytes(p, bytes);
       },
       "Invalid piece. The join stops.", "不正です。処理を中止します。"},
      {"cut inside its header", 4,
       [](const std::filesystem::path& p) { writeBytes(p, readBytes(p).substr(0, 10)); },
       "Invalid piece. The join stops.", "不正です。処理を中止します。"},
      {"a byte of data changed", 2,
       [](const std::filesystem::path& p) {
         std::string bytes = readBytes(p);
         // The header of piece 2 takes 20 bytes (3 of magic, 4 of length, 13 of name), so offset
         // 500 lies in the data. The header still reads well and the size is unchanged, which
         // leaves the checksum file as the only way to notice. XOR with a nonzero mask always
         // changes the byte.
         bytes[500] = char(bytes[500] ^ 0x40);
         writeBytes(p, bytes);
       },
       "The piece is damaged: it does not match its checksum file (it was cut short or changed, "
       "or it is a piece of another file).",
       nullptr},
  };
  for (const Case& c : cases) {
    for (Speech speech : {Speech::kEnglish, Speech::kJapanese}) {
      SCOPED_TRACE(std::string(c.what) + (speech == Speech::kJapanese ? " (ja)" : " (C)"));
      // Built anew for each run, so that harm done in one case or language cannot reach the next.
      Chain chain;
      c.harm(chain.piece(c.piece));
      // Listed after the harm: for the lost piece the list is already without it, and the
      // comparison below is about what the join does alone.
      const std::vector<std::string> before = listNames(chain.folder.file("tesselon"));
      // The join starts at piece 1, which no case harms, so it has to find the bad piece further
      // along and name that one, not the piece it was given.
      const portable::ChildResult join = runCli({{"join", utf8Of(chain.piece(1))}, speech});
      EXPECT_TRUE(join.exited(1)) << join.status;
      EXPECT_EQ(join.out, "");
      // Falls back to the English text where there is no Japanese one; the condition below then
      // skips the comparison for the Japanese run.
      const char* reason = speech == Speech::kJapanese && c.japanese ? c.japanese : c.english;
      if (speech == Speech::kEnglish || c.japanese) {
        EXPECT_TRUE(saysAbout(join.err, chain.piece(c.piece), reason)) << join.err;
      }
      // Nothing named, nothing left: the folders are as they were.
      EXPECT_EQ(listNames(chain.folder.file("tesselon")), before);
      EXPECT_EQ(listNames(chain.folder.path()), std::vector<std::string>{"tesselon"});
      // To standard output: not one byte of a chain that is not whole.
      const portable::ChildResult stream =
          runCli({{"join", "-q", "-o", "-", utf8Of(chain.piece(1))}, speech});
      EXPECT_TRUE(stream.exited(1));
      // With piece 3 lost, pieces 1 and 2 still hold 2000 good bytes. Those must not come out
      // either, so a join that writes as it reads would fail here.
      EXPECT_EQ(stream.out, "");
    }
  }
}

// One piece is lost and one damaged against two recovery slices, which is just as many as can be
// rebuilt. The order matters: verify and join must see the broken chain, and only then does repair
// mend it.
TEST(CliEndToEnd, ALostPieceIsRebuiltFromTheRecoveryFiles) {
  SKIP_WITHOUT_CLI();
  Chain chain({"--recovery", "2"});
  const std::vector<std::string> whole = listNames(chain.folder.file("tesselon"));
  // In PAR2 names vol0+1 means one recovery slice starting at number 0, so the two volume files
  // carry the two slices asked for, beside the index file data.bin.par2.
  EXPECT_EQ(whole, (std::vector<std::string>{"data.bin.par2", "data.bin.sha256",
                                             "data.bin.vol0+1.par2", "data.bin.vol1+1.par2",
                                             "file_0001.tsl", "file_0002.tsl", "file_0003.tsl",
                                             "file_0004.tsl", "file_0005.tsl", "file_0006.tsl"}));
  // Pieces 3 and 5 are read before they are harmed, to compare with what repair writes back.
  const std::string third = readBytes(chain.piece(3));
  const std::string fifth = readBytes(chain.piece(5));
  std::filesystem::remove(chain.piece(3));
  std::string damaged = fifth;
  // Offset 700 is past the 20-byte header, so one bit of the data changes while the header and the
  // size stay as they were.
  damaged[700] = char(damaged[700] ^ 1);
  writeBytes(chain.piece(5), damaged);

  // verify: status 3, the files that can be mended.
  const portable::ChildResult verify = runCli({"verify", utf8Of(chain.piece(1))});
  EXPECT_TRUE(verify.exited(3)) << verify.status << verify.err;
  EXPECT_TRUE(saysAbout(verify.err, chain.piece(3), "missing")) << verify.err;

  // The join goes on from rebuilt pieces and leaves the pieces' folder as it was.
  const std::vector<std::string> before = listNames(chain.folder.file("tesselon"));
  // Outside the pieces' folder, so that the listing of that folder can be compared unchanged after
  // the join.
  const auto out = chain.folder.file("back.bin");
  const portable::ChildResult join =
      runCli({{"join", "-o", utf8Of(out), utf8Of(chain.piece(1))}, Speech::kJapanese});
  // Stops the test on failure, since back.bin is read next and the checks after it build on the
  // join.
  ASSERT_TRUE(join.exited(0)) << join.err;
  EXPECT_TRUE(readBytes(out) == chain.data);
  EXPECT_TRUE(saysAbout(join.err, chain.piece(3),
                        "ありません。修復用のファイルから作り直して結合しました。"))
      << join.err;
  EXPECT_EQ(listNames(chain.folder.file("tesselon")), before);

  // repair puts the pieces back, keeping the damaged one aside under a name of its own.
  const portable::ChildResult repair = runCli({"repair", utf8Of(chain.piece(1))});
  ASSERT_TRUE(repair.exited(0)) << repair.err;
  // The tab belongs to the text looked for: it matches the report's line for a repaired file, not
  // the bare word in a sentence.
  EXPECT_NE(repair.out.find("repaired\t"), std::string::npos) << repair.out;
  EXPECT_TRUE(readBytes(chain.piece(3)) == third);
  EXPECT_TRUE(readBytes(chain.piece(5)) == fifth);
  // The harmed bytes survive as file_0005.tsl.1, so repair overwrites nothing, not even a piece it
  // replaces.
  EXPECT_TRUE(readBytes(chain.folder.file("tesselon/file_0005.tsl.1")) == damaged);
  // Status 0 where the same command gave 3 before the repair; the file kept aside does not count
  // against the chain.
  const portable::ChildResult sound = runCli({"verify", "-q", utf8Of(chain.piece(1))});
  EXPECT_TRUE(sound.exited(0)) << sound.err;
  // A second repair must find the chain whole and still end with status 0.
  const portable::ChildResult again = runCli({"repair", utf8Of(chain.piece(1))});
  EXPECT_TRUE(again.exited(0));
  EXPECT_NE(again.out.find("Nothing needs repair"), std::string::npos) << again.out;
}

// Two lost pieces need two recovery slices and there is one, so join and repair must both refuse.
// The message names piece 1, where the command started, because the shortfall concerns the whole
// set.
TEST(CliEndToEnd, TooMuchLostIsRefusedAndNothingIsWritten) {
  SKIP_WITHOUT_CLI();
  Chain chain({"--recovery", "1"});
  std::filesystem::remove(chain.piece(2));
  std::filesystem::remove(chain.piece(4));
  // Taken after the removals; it is the state both commands must leave and, further down, the list
  // from which the recovery files are picked.
  const std::vector<std::string> before = listNames(chain.folder.file("tesselon"));
  // Both commands run on the same chain: a refusal writes nothing, so repair meets what join met.
  for (const char* command : {"join", "repair"}) {
    SCOPED_TRACE(command);
    const portable::ChildResult run = runCli({command, utf8Of(chain.piece(1))});
    EXPECT_TRUE(run.exited(1)) << run.status;
    EXPECT_TRUE(saysAbout(run.err, chain.piece(1),
                          "2 files (2 slices) are lost and there are only 1 recovery slices: they "
                          "cannot be repaired."))
        << run.err;
    EXPECT_EQ(listNames(chain.folder.file("tesselon")), before);
  }
  // Without recovery files, repair says so.
  for (const std::string& name : before) {
    // Matches the index file and the volume file alike, and leaves the pieces and the checksum
    // file in place.
    if (name.find(".par2") != std::string::npos)
      std::filesystem::remove(chain.folder.file("tesselon/" + name));
  }
  const portable::ChildResult none =
      runCli({{"repair", utf8Of(chain.piece(1))}, Speech::kJapanese});
  EXPECT_TRUE(none.exited(1));
  EXPECT_TRUE(saysAbout(none.err, chain.piece(1),
                        "この分割ファイルを含む修復用のファイル (*.par2) が見つかりません。"))
      << none.err;
}

// The error text is compared whole, with its closing line that points to the help. One folder
// serves all the runs, because a slip must not change it.
TEST(CliEndToEnd, UsageSlipsEndWithStatusTwoInEitherLanguage) {
  SKIP_WITHOUT_CLI();
  TempDir folder;
  // A real file with data in it, so the split with size "abc" has nothing but the size to fail on.
  const auto source = folder.write("d.bin", "data");
  struct Case {
    std::vector<std::string> arguments;
    const char* english;
    // Null where the Japanese text is not compared; status, output and folder are checked all the
    // same.
    const char* japanese;
  };
  const Case cases[] = {
      {{"bogus"},
       "tesselon-cli: Unknown command: bogus\nMore: tesselon-cli --help\n",
       "tesselon-cli: 知らないコマンドです: bogus\n詳しくは tesselon-cli --help\n"},
      {{"split", "-s", "abc", utf8Of(source)},
       "tesselon-cli: split: --size: The piece size \"abc\" cannot be read. Give a number and a "
       "unit (none for KB, B, K, M, G, T, KiB, MiB, GiB, TiB).\nMore: tesselon-cli split --help\n",
       "tesselon-cli: split: --size: 分割ファイルサイズ「abc」は読めません。数に単位 (なしは "
       "KB、B、K、M、G、T、KiB、MiB、GiB、TiB) を続けてください。\n詳しくは tesselon-cli split "
       "--help\n"},
      {{"join", "-x"},
       "tesselon-cli: join: Unknown option: -x\nMore: tesselon-cli join --help\n",
       "tesselon-cli: join: 知らないオプションです: -x\n詳しくは tesselon-cli join --help\n"},
      {{"join"}, "tesselon-cli: join: Name a file.\nMore: tesselon-cli join --help\n", nullptr},
  };
  for (const Case& c : cases) {
    for (Speech speech : {Speech::kEnglish, Speech::kJapanese}) {
      SCOPED_TRACE(c.arguments.front() + (speech == Speech::kJapanese ? " (ja)" : " (C)"));
      const portable::ChildResult run = runCli({c.arguments, speech});
      EXPECT_TRUE(run.exited(2)) << run.status;
      EXPECT_EQ(run.out, "");
      if (speech == Speech::kEnglish) {
        // The help line follows the command: an unknown one points to tesselon-cli --help, while a
        // slip inside join points to tesselon-cli join --help.
        EXPECT_EQ(run.err, c.english);
      } else if (c.japanese) {
        EXPECT_EQ(run.err, c.japanese);
      }
      // A slip changes nothing.
      EXPECT_EQ(listNames(folder.path()), std::vector<std::string>{"d.bin"});
    }
  }
  // --help and --version: status 0, on standard output.
  const portable::ChildResult help = runCli({"--help"});
  EXPECT_TRUE(help.exited(0));
  // rfind from position 0 can match only at the very start, so this asks whether the text begins
  // with the usage line; anything else gives npos.
  EXPECT_EQ(help.out.rfind("Usage: tesselon-cli", 0), 0u) << help.out;
  const portable::ChildResult version = runCli({"--version"});
  EXPECT_TRUE(version.exited(0));
  EXPECT_EQ(version.out.rfind("tesselon-cli ", 0), 0u) << version.out;
}

// The variables rank as in POSIX: LC_ALL before LC_MESSAGES before LANG. A language the program
// has no texts for falls back to English.
TEST(CliEndToEnd, TheLocaleVariablesChooseTheLanguage) {
  SKIP_WITHOUT_CLI();
  using Variables = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // An empty optional stands for a variable that is not set at all, which differs from one set to
  // an empty string.
  const std::optional<std::string> unset;
  struct Case {
    const char* what;
    Variables environment;
    bool japanese;
  };
  // The cases about LANG and LC_MESSAGES unset LC_ALL first, because a value inherited from the
  // machine running the tests would outrank them.
  const Case cases[] = {
      {"LANG=C alone", {{"LC_ALL", unset}, {"LANG", "C"}}, false},
      {"LANG=ja_JP.UTF-8 alone", {{"LC_ALL", unset}, {"LANG", "ja_JP.UTF-8"}}, true},
      {"LC_ALL before LANG", {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, false},
      {"LC_MESSAGES before LANG",
       {{"LC_ALL", unset}, {"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C"}},
       true},
      {"no variable at all", {{"LC_ALL", unset}, {"LANG", unset}}, false},
      {"a language without a catalogue", {{"LC_ALL", "de_DE.UTF-8"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An unknown command needs no files and is refused with a fixed text in both languages, so the
    // message alone tells which language was chosen.
    CliRun run({"bogus"});
    run.environment = c.environment;
    const portable::ChildResult slip = runCli(run);
    EXPECT_TRUE(slip.exited(2));
    EXPECT_EQ(slip.err,
              c.japanese
                  ? "tesselon-cli: 知らないコマンドです: bogus\n詳しくは tesselon-cli --help\n"
                  : "tesselon-cli: Unknown command: bogus\nMore: tesselon-cli --help\n");
  }
}

}  // namespace

}  // namespace tesselon::e2e
