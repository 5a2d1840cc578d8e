// Tests of the hidden run files' names and of clearing the leftovers of dead runs, on real files
// and real processes.
#include "platform/run_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "platform/codepage_core.h"
#include "platform/process_probe.h"
#include "tests/portable/child_run.h"
#include "tests/portable/temp_dir.h"

using namespace tesselon;

namespace {

std::string repeated(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// `name` in the run files' form with the fields as given (so malformed too) and a check that
// fits them.
std::string forged(const std::string& name, const std::string& pid, const std::string& tag,
                   const std::string& kind) {
  const std::string unchecked = "." + name + ".tesselon-" + pid + "-" + tag + "." + kind;
  return "." + name + ".tesselon-" + pid + "-" + tag + "-" +
         std::to_string(runfiles::cksum(unchecked)) + "." + kind;
}

#ifndef _WIN32  // the POSIX program itself is the oracle
TEST(RunFiles, CksumAgreesWithThePosixProgram) {
  portable::TempDir folder;
  const std::string inputs[] = {{},
                                "a",
                                "hello world\n",
                                portable::patternBytes(255, 1),
                                portable::patternBytes(256, 2),
                                portable::patternBytes(70000, 3),
                                ".動画.avi.tesselon-123-0.restore"};
  for (const std::string& bytes : inputs) {
    const std::filesystem::path path = folder.write("input", bytes);
    portable::ChildRequest request;
    request.program = "/usr/bin/cksum";
    request.arguments = {portable::utf8Of(path)};
    const portable::ChildResult run = portable::runChild(request);
    ASSERT_TRUE(run.exited(0)) << run.failure << run.err;
    EXPECT_EQ(std::to_string(runfiles::cksum(bytes)), run.out.substr(0, run.out.find(' ')))
        << bytes.size() << " bytes";
  }
}
#endif

TEST(RunFiles, AHiddenNameReadsBackAsWhatMadeIt) {
  const std::string names[] = {"movie.avi",
                               "my movie.avi",
                               "動画ファイル.avi",
                               "x.tesselon-1-0-2.part",  // the form's own text inside a name
                               ".bashrc",
                               "a-b-c",
                               "𝄞 music.flac"};
  struct Case {
    std::string tag;
    const char* kind;
    std::int64_t pid;
  };
  const Case cases[] = {{"0", "part", 1}, {"12-3", "old", 4242}, {"0", "restore", 2147483647}};
  for (const std::string& name : names) {
    for (const Case& c : cases) {
      const std::string hidden = runfiles::hiddenName(name, c.tag, c.kind, c.pid);
      SCOPED_TRACE(hidden);
      EXPECT_TRUE(hidden.starts_with('.'));
      EXPECT_TRUE(hidden.ends_with("." + std::string(c.kind)));
      std::optional<runfiles::RunFile> file = runfiles::parseRunFile(hidden);
      ASSERT_TRUE(file.has_value());
      EXPECT_EQ(file->name, name);
      EXPECT_EQ(file->pid, c.pid);
      EXPECT_EQ(file->tag, c.tag);
      EXPECT_EQ(file->kind, c.kind);
    }
  }
  // Without a process id, this process's.
  EXPECT_EQ(
      runfiles::parseRunFile(runfiles::hiddenName(std::string("a"), std::string("0"), "part"))->pid,
      currentProcessId());
}

TEST(RunFiles, LongNamesAreCutToFitTheSameWayWhateverTheProcess) {
  const std::string names[] = {std::string(300, 'n'), repeated("動", 120),
                               std::string(80, 'n') + repeated("𝄞", 60)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::string kept = runfiles::keptName(name, "7-999", "restore");
    EXPECT_LT(kept.size(), name.size());
    EXPECT_TRUE(name.starts_with(kept));
    EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80)
        << "a character is never cut in two";
    for (std::int64_t pid : {1LL, 2147483647LL}) {
      const std::string hidden = runfiles::hiddenName(name, "7-999", "restore", pid);
      EXPECT_LE(static_cast<std::int64_t>(hidden.size()), runfiles::kLongestName);
      EXPECT_EQ(runfiles::parseRunFile(hidden)->name, kept);
      EXPECT_TRUE(codepage::isValidUtf8(codepage::bytesOf(hidden))) << "valid UTF-8";
    }
  }
  EXPECT_EQ(runfiles::keptName(std::string("short.avi"), std::string("0"), "part"), "short.avi");
}

TEST(RunFiles, NoOtherNameIsTakenForARunFile) {
  const std::string valid = runfiles::hiddenName(std::string("movie.avi"), "0", "part", 4242);
  const std::string afterDash = valid.substr(valid.rfind('-') + 1);
  const std::string check = afterDash.substr(0, afterDash.find('.'));
  const std::string wrongCheck = std::to_string(std::stoll(check) ^ 1);
  const std::string names[] = {
      // The user's own files of the issue, and earlier versions' form.
      ".bashrc.2024-01-15.old",
      ".notes.20240115-1.part",
      ".movie.avi.4242-0.part",
      ".TSLTemp.ede.99999-1.part",
      ".profile.1-2-3.old",
      "TSLTemp.ede",
      // Near misses of the form itself.
      replaced(valid, check, wrongCheck),
      valid.substr(1),
      replaced(valid, ".tesselon-", ".Tesselon-"),
      replaced(valid, ".part", ".PART"),
      valid + ".part",
      valid + "~",
      replaced(valid, ".part", ".tmp"),
      forged("movie.avi", "04242", "0", "part"),
      forged("movie.avi", "0", "0", "part"),
      forged("movie.avi", "12345678901", "0", "part"),
      forged("movie.avi", "4242", "00", "part"),
      forged("movie.avi", "4242", "1--2", "part"),
      forged("movie.avi", "٤٢", "0", "part"),  // digits, but not ASCII ones
      replaced(valid, "-0-", "-"),             // no tag
      replaced(valid, "-" + check, "-0" + check),
      // The marker must follow a name of at least nothing: "." NAME ".tesselon-".
      ".tesselon-4242-0-" + std::to_string(runfiles::cksum(".tesselon-4242-0.part")) + ".part",
  };
  for (const std::string& name : names) {
    EXPECT_FALSE(runfiles::parseRunFile(name).has_value()) << name;
  }
  // The forging helper makes the accepted form when every field is right.
  EXPECT_EQ(forged("movie.avi", "4242", "0", "part"), valid);
  EXPECT_TRUE(runfiles::parseRunFile(forged("m", "7", "1-20", "old")).has_value());
}

TEST(RunFiles, OnlyAProcessThatIsGoneCountsAsNotRunning) {
  EXPECT_TRUE(runfiles::processRuns(currentProcessId()));
  EXPECT_FALSE(runfiles::processRuns(portable::deadProcessId()));
  EXPECT_TRUE(runfiles::processRuns(0));
  EXPECT_TRUE(runfiles::processRuns(-5));
  EXPECT_TRUE(runfiles::processRuns(4294967296LL)) << "no process id: left alone";
  // What the probe says, with a double of kill(pid, 0).
  struct Case {
    int failure;
    bool runs;
  };
  static int said = 0;
  for (const Case c : {Case{0, true}, Case{EPERM, true}, Case{ESRCH, false}, Case{EINVAL, true}}) {
    said = c.failure;
    EXPECT_EQ(runfiles::processRuns(42, [](std::int64_t) { return said; }), c.runs) << c.failure;
  }
}

#ifndef _WIN32  // users and kill(2) of POSIX; process_probe_test holds the Windows probe
// A process of another user exists: kill fails with EPERM, and it runs. As root, the asking
// side becomes "nobody" in a child and asks about its (root) parent; otherwise pid 1 is asked
// about when it is not ours.
TEST(RunFiles, AProcessOfAnotherUserRuns) {
  if (::geteuid() != 0) {
    errno = 0;
    if (::kill(1, 0) == 0 || errno != EPERM) GTEST_SKIP() << "process 1 is this user's";
    EXPECT_TRUE(runfiles::processRuns(1));
    return;
  }
  const pid_t parent = ::getpid();
  const std::int64_t dead = portable::deadProcessId();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    errno = 0;
    if (::kill(parent, 0) == 0 || errno != EPERM) ::_exit(11);  // not a test of EPERM then
    int code = 0;
    if (!runfiles::processRuns(parent)) code |= 1;
    if (runfiles::processRuns(dead)) code |= 2;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_LT(WEXITSTATUS(status), 10) << "could not become another user";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a process of another user was taken as gone";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a process that is gone was taken as running";
}
#endif

TEST(RunFiles, ClearsTheFilesOfDeadRunsAndNothingElse) {
  portable::TempDir folder;
  const std::string dead = std::to_string(portable::deadProcessId());
  const std::int64_t deadPid = std::stoll(dead);
  const std::int64_t self = currentProcessId();
#ifdef _WIN32
  const std::int64_t otherRunning = self;  // Windows gives no process a fixed id
#else
  const std::int64_t otherRunning = 1;  // init
#endif
  std::map<std::string, std::string> kept = {
      {".bashrc.2024-01-15.old", "export PS1=x\n"},
      {".notes.20240115-1.part", "my notes"},
      {".movie.avi." + dead + "-0.part", "old form, dead process"},
      {".movie.avi." + dead + "-3-1.old", "old form, dead process"},
      {"TSLTemp.ede", "older joiners' name"},
#ifndef _WIN32  // one name with the one above where letter case is ignored
      {"tsltemp.ede", "older joiners' name"},
#endif
      {".TSLTemp.ede." + dead + "-0.part", "old form"},
      {forged("movie.avi", dead, "0", "part") + "~", "near miss"},
#ifndef _WIN32  // one name with the first of `gone` where letter case is ignored
      {replaced(forged("movie.avi", dead, "0", "part"), ".tesselon-", ".TESSELON-"), "near miss"},
#endif
      {runfiles::hiddenName(std::string("movie.avi"), "0", "part", self), "this run's"},
      {runfiles::hiddenName(std::string("movie.avi"), "0", "restore", otherRunning),
       "a running process's"},
      {"movie.avi", "the user's movie"},
  };
  const std::string gone[] = {
      runfiles::hiddenName(std::string("movie.avi"), "0", "part", deadPid),
      runfiles::hiddenName(std::string("movie.avi.bat"), "2-0", "old", deadPid),
      runfiles::hiddenName(std::string("movie.avi"), "0", "restore", deadPid),
      runfiles::hiddenName(std::string(300, 'n'), "4-0", "part", deadPid),
  };
  for (const auto& [name, bytes] : kept) folder.write(name, bytes);
  for (const std::string& name : gone) folder.write(name, "left by a dead run");
  // A link under a dead run's name was planted: it stays, and so does its target.
  const std::filesystem::path victim = folder.write("victim", "the link's target");
  const std::filesystem::path link =
      folder.file(runfiles::hiddenName(std::string("link"), "0", "part", deadPid));
  std::error_code linkError;
  std::filesystem::create_symlink(victim, link, linkError);
#ifndef _WIN32
  ASSERT_FALSE(linkError) << linkError.message();
#endif

  std::unique_ptr<FileServices> files = makeSystemFileServices();
  runfiles::removeLeftovers(*files, portable::utf8Of(folder.path()));

  for (const auto& [name, bytes] : kept) {
    EXPECT_EQ(portable::readBytes(folder.file(name)), bytes) << name;
  }
  for (const std::string& name : gone)
    EXPECT_FALSE(std::filesystem::exists(folder.file(name))) << name;
  if (!linkError) {
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(portable::readBytes(victim), "the link's target");
  EXPECT_EQ(portable::listNames(folder.path()).size(), kept.size() + (linkError ? 1 : 2));
}

}  // namespace
