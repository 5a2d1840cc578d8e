// Tests of the Windows file services on the real file system (under Wine in the Windows suite),
// in a fresh folder of the system's temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/file_services.h"
#include "platform/open_file.h"
#include "platform/run_files.h"
#include "platform/windows/unnamed_name.h"
#include "platform/windows/wide_paths.h"
#include "platform/windows/windows_errors.h"

using namespace tesselon;

namespace {

// Drives the file services against a real folder and checks the outcome both through the services
// and past them, by std::filesystem and direct Windows calls. The fixture gives each test a new
// folder and new services; put() and content() go through the services, everything() lists the
// folder as the disk has it, and kindOf() turns a thrown failure into a value to compare. One test
// starts this same executable again to be killed while it holds files. The tests at the end need
// no folder: they check path forms, error kinds and the names of unnamed files.
std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Going through char8_t makes the path read the bytes as UTF-8; from a plain std::string, Windows
// would take them in its own code page.
std::filesystem::path pathOf(const std::string& utf8Path) {
  return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

// A folder of its own for each test, removed with what is in it afterwards.
class WindowsFiles : public ::testing::Test {
 protected:
  // The process id keeps runs side by side apart, and the counter keeps tests within one process
  // apart.
  void SetUp() override {
    static std::atomic<int> counter{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("tesselon-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
               std::to_string(++counter));
    std::filesystem::create_directories(folder_);
    files_ = makeSystemFileServices();
  }
  // The services go first, as files they still hold open could keep the folder from being removed.
  // systemPath() gives the long form, which also reaches the deep paths that one test leaves.
  void TearDown() override {
    files_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(systemPath(utf8(folder_))), ignored);
  }
  std::string at(const std::string& name) const { return utf8(folder_) + "\\" + name; }
  void put(const std::string& name, const std::string& bytes) {
    // The namespace is spelled out because windows.h declares a function OpenFile of its own.
    // kOutput empties a file that exists, so put() also resets one.
    tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at(name), OpenMode::kOutput);
    f.writeBytes(bytes);
    f.close();
  }
  std::string content(const std::string& path) {
    tesselon::OpenFile f = tesselon::OpenFile::open(*files_, path, OpenMode::kBinaryRead);
    return f.readAll();
  }
  // Lists hidden files and folders too, which find() sorts out by its listing kind. The order is
  // whatever the file system gives.
  std::vector<std::string> everything() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) {
      names.push_back(utf8(e.path().filename()));
    }
    return names;
  }
  // A body that does not throw fails the test by ADD_FAILURE, so the kOther returned then cannot
  // pass for an expected kOther. Exceptions of other types go through.
  FailureKind kindOf(const std::function<void()>& body) {
    try {
      body();
    } catch (const RuntimeFailure& failure) {
      return failure.kind();
    }
    ADD_FAILURE() << "no failure";
    return FailureKind::kOther;
  }

  std::filesystem::path folder_;
  std::unique_ptr<FileServices> files_;
};

TEST_F(WindowsFiles, EachOpenModeKeepsItsPromise) {
  put("old", "old bytes");
  std::filesystem::create_directory(folder_ / "sub");
  // `kind` counts only where `ok` is false. `after` is compared for opens that succeed and for
  // "old", which a refused open must leave as it was.
  struct Case {
    std::string name;
    OpenMode mode;
    bool ok;
    FailureKind kind;
    std::string after;  // the content once opened (and not written)
  };
  const Case cases[] = {
      {"old", OpenMode::kBinaryRead, true, {}, "old bytes"},
      {"old", OpenMode::kInput, true, {}, "old bytes"},
      {"old", OpenMode::kBinaryWrite, true, {}, "old bytes"},
      {"old", OpenMode::kOutput, true, {}, ""},
      {"old", OpenMode::kBinaryNew, false, FailureKind::kExists, "old bytes"},
      {"missing", OpenMode::kBinaryRead, false, FailureKind::kNotFound, ""},
      {"missing", OpenMode::kInput, false, FailureKind::kNotFound, ""},
      {"new1", OpenMode::kBinaryWrite, true, {}, ""},
      {"new2", OpenMode::kBinaryNew, true, {}, ""},
      {"new3", OpenMode::kOutput, true, {}, ""},
      {"sub", OpenMode::kBinaryRead, false, FailureKind::kOther, ""},
      {"sub", OpenMode::kBinaryWrite, false, FailureKind::kOther, ""},
      {"nofolder\\x", OpenMode::kBinaryNew, false, FailureKind::kNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " mode " + std::to_string(int(c.mode)));
    // Written anew for each case, since the kOutput case empties it.
    if (c.name == "old") put("old", "old bytes");
    const FileNumber n = files_->freeNumber();
    if (c.ok) {
      files_->open(n, at(c.name), c.mode);
      files_->close(n);
      EXPECT_EQ(content(at(c.name)), c.after);
    } else {
      EXPECT_EQ(kindOf([&] { files_->open(n, at(c.name), c.mode); }), c.kind);
      // The number is looked up before anything is read, so a null buffer and size 0 are enough to
      // show that the failed open recorded nothing.
      EXPECT_EQ(kindOf([&] { files_->read(n, nullptr, 0); }), FailureKind::kNotOpen);
      if (c.name == "old") {
        EXPECT_EQ(content(at(c.name)), c.after);
      }
    }
  }
  // A refused read must not create the file it looked for.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(WindowsFiles, ANumberInUseIsRefused) {
  put("a", "x");
  tesselon::OpenFile a = tesselon::OpenFile::open(*files_, at("a"), OpenMode::kBinaryRead);
  EXPECT_EQ(kindOf([&] { files_->open(a.number(), at("a"), OpenMode::kBinaryRead); }),
            FailureKind::kNumberInUse);
  // The number handed out by freeNumber() earlier is now recorded, so another one has to come.
  EXPECT_NE(files_->freeNumber(), a.number());
}

TEST_F(WindowsFiles, RenameNeverReplaces) {
  put("from", "mine");
  put("taken", "theirs");
  std::filesystem::create_directory(folder_ / "folder");
  // "TAKEN" differs from "taken" in case alone, which on Windows is the same name.
  for (const char* to : {"taken", "folder", "TAKEN"}) {
    SCOPED_TRACE(to);
    EXPECT_EQ(kindOf([&] { files_->rename(at("from"), at(to)); }), FailureKind::kExists);
    EXPECT_EQ(content(at("from")), "mine");
    EXPECT_EQ(content(at("taken")), "theirs");
  }
  EXPECT_EQ(kindOf([&] { files_->rename(at("gone"), at("new")); }), FailureKind::kNotFound);
  files_->rename(at("from"), at("new"));
  EXPECT_EQ(content(at("new")), "mine");
  EXPECT_FALSE(files_->exists(at("from")));
}

// Works because files are opened with FILE_SHARE_DELETE. The writes after the rename go through
// the same handle, so they land in the file under its new name.
TEST_F(WindowsFiles, AnOpenFileCanBeRenamedAndRemoved) {
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at("open"), OpenMode::kBinaryNew);
  f.writeBytes("one ");
  files_->rename(at("open"), at("moved"));
  f.writeBytes("two");
  f.close();
  EXPECT_EQ(content(at("moved")), "one two");
  tesselon::OpenFile r = tesselon::OpenFile::open(*files_, at("moved"), OpenMode::kBinaryRead);
  files_->remove(at("moved"));
  EXPECT_EQ(r.readAll(), "one two");  // the open file reads on
  r.close();
  // Asked after the close, since a removed file's name may stay until its last handle is gone.
  EXPECT_FALSE(files_->exists(at("moved")));
  EXPECT_TRUE(everything().empty());
}

// The Windows hidden attribute plays no part: "plain" carries it and is still listed as an
// ordinary file.
TEST_F(WindowsFiles, HiddenMeansANameBeginningWithADot) {
  put("plain", "x");
  put(".dot", "x");
  ASSERT_TRUE(::SetFileAttributesW(systemPath(at("plain")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(files_->find(utf8(folder_), "*", Listing::kFiles), std::vector<std::string>{"plain"});
  EXPECT_EQ(files_->find(utf8(folder_), "*", Listing::kHiddenFiles),
            std::vector<std::string>{".dot"});
}

TEST_F(WindowsFiles, AnUnnamedFileVanishesOnCloseUnlessNamed) {
  ASSERT_TRUE(files_->openUnnamed(1, at("piece.001")));
  files_->writeBytes(1, "first");
  // Invisible as a file of the user's: a hidden run file of this process.
  EXPECT_TRUE(files_->find(utf8(folder_), "*", Listing::kFiles).empty());
  const std::vector<std::string> hidden = files_->find(utf8(folder_), "*", Listing::kHiddenFiles);
  ASSERT_EQ(hidden.size(), 1u);
  // rfind() with position 0 asks whether the name begins with this text. The count and time that
  // follow differ from run to run and are left out.
  EXPECT_EQ(
      hidden[0].rfind(".piece.001.tesselon-" + std::to_string(::GetCurrentProcessId()) + "-", 0),
      0u)
      << hidden[0];
  files_->close(1);
  EXPECT_TRUE(everything().empty());

  put("taken", "theirs");
  // Opening with a name already taken is fine, as the intended name is not claimed until
  // nameUnnamed().
  ASSERT_TRUE(files_->openUnnamed(2, at("taken")));
  files_->writeBytes(2, "second");
  EXPECT_EQ(kindOf([&] { files_->nameUnnamed(2, at("taken")); }), FailureKind::kExists);
  EXPECT_EQ(content(at("taken")), "theirs");
  // The failed naming must leave the file usable, so the same number is named again, now with a
  // free name.
  files_->nameUnnamed(2, at("named"));
  files_->flush(2);
  EXPECT_EQ(files_->readAll(2), "second");
  files_->close(2);
  EXPECT_EQ(content(at("named")), "second");
  const DWORD attributes = ::GetFileAttributesW(systemPath(at("named")).c_str());
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(everything().size(), 2u);  // "taken" and "named": nothing hidden is left

  // A naming that failed leaves the file without a name: it still vanishes.
  ASSERT_TRUE(files_->openUnnamed(3, at("x")));
  EXPECT_EQ(kindOf([&] { files_->nameUnnamed(3, at("named")); }), FailureKind::kExists);
  files_->close(3);
  EXPECT_EQ(everything().size(), 2u);
}

// The child's part of the next tests: started by them in a new process, told by the environment.
TEST(WindowsFilesChild, DiesHoldingAnUnnamedFileAndALock) {
  wchar_t folder[4096];
  // A result of 0 means the variable is not set, as in an ordinary run of the whole suite; the
  // test then skips instead of killing the runner.
  if (::GetEnvironmentVariableW(L"TESSELON_CHILD_FOLDER", folder, 4096) == 0) {
    GTEST_SKIP() << "only as the child of KilledRunLeavesNothing";
  }
  auto files = makeSystemFileServices();
  const std::string base = utf8Of(folder);
  // Status 3 tells the parent that the unnamed file could not be made; a child that got as far as
  // the kill ends with 9.
  if (!files->openUnnamed(1, base + "\\piece")) ::ExitProcess(3);
  files->writeBytes(1, std::string(100000, 'x'));
  std::unique_ptr<FolderLock> naming = files->lockFolder(base);
  ::TerminateProcess(::GetCurrentProcess(), 9);  // as a kill: nothing of the program runs
}

// A killed process runs no destructors, so the cleanup has to come from the system: it closes the
// dead child's handles, and what was bound to them must then be gone.
TEST_F(WindowsFiles, AKilledRunLeavesNothingBehind) {
  wchar_t self[4096];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, 4096), 0u);
  // The quotes keep an executable path with spaces in one piece; the filter makes the child run
  // that single test.
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=WindowsFilesChild.DiesHoldingAnUnnamedFileAndALock";
  // The child inherits this process's environment, because CreateProcessW is given none of its
  // own. The variable is taken away again right after the start, so the child test still skips in
  // this process.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TESSELON_CHILD_FOLDER", folder_.wstring().c_str()));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into its command line, hence the writable buffer of `command`.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &start, &child);
  ::SetEnvironmentVariableW(L"TESSELON_CHILD_FOLDER", nullptr);
  ASSERT_TRUE(started);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  EXPECT_EQ(status, 9u);
  // The streamed part is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(everything().empty()) << everything().front();
  // The dead run's lock is let go of: this one takes it at once.
  std::unique_ptr<FolderLock> naming = files_->lockFolder(utf8(folder_));
  // The lock file is there while the lock is held; the empty listing above showed that the dead
  // child's was gone.
  EXPECT_EQ(::GetFileAttributesW((folder_ / ".tesselon-naming.lock").wstring().c_str()) !=
                INVALID_FILE_ATTRIBUTES,
            true);
}

// Two locks taken through the same services nest, and the folder stays locked until the last is
// let go. `other` stands for another run, having its own services.
TEST_F(WindowsFiles, AFolderLockKeepsOtherRunsOutAndNests) {
  auto other = makeSystemFileServices();
  const std::wstring lockFile = (folder_ / ".tesselon-naming.lock").wstring();
  {
    std::unique_ptr<FolderLock> first = files_->lockFolder(utf8(folder_));
    std::unique_ptr<FolderLock> nested = files_->lockFolder(utf8(folder_));
    first.reset();
    // Still held by the nested lock: no one else opens the lock file.
    HANDLE h = ::CreateFileW(lockFile.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    std::atomic<bool> taken{false};
    // The thread may reach lockFolder() before or after the reset below. In the first case it
    // waits, in the second it gets the lock at once, so the result does not hang on timing.
    std::thread waiter([&] {
      std::unique_ptr<FolderLock> theirs = other->lockFolder(utf8(folder_));
      taken = true;
    });
    nested.reset();
    waiter.join();
    EXPECT_TRUE(taken);
  }
  // Once the last holder has let go, the lock file itself is gone too.
  EXPECT_TRUE(everything().empty());
}

// Versions are compared only for being equal or not; nothing is assumed about their text.
TEST_F(WindowsFiles, ContentVersionFollowsEveryChange) {
  put("f", "abcd");
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at("f"), OpenMode::kBinaryWrite);
  const std::string first = files_->contentVersion(f.number());
  EXPECT_EQ(files_->contentVersion(f.number()), first);
  // The length stays 4 here, so a version made from the length alone would miss this change.
  f.writeBytes("ABCD");  // same length
  const std::string second = files_->contentVersion(f.number());
  EXPECT_NE(second, first);
  f.truncate(2);
  const std::string third = files_->contentVersion(f.number());
  EXPECT_NE(third, second);
  // A change through another handle shows too.
  {
    tesselon::OpenFile g = tesselon::OpenFile::open(*files_, at("f"), OpenMode::kBinaryWrite);
    g.writeBytes("zz");
    g.close();
  }
  EXPECT_NE(files_->contentVersion(f.number()), third);
}

TEST_F(WindowsFiles, FindMatchesWildcardsIgnoringCase) {
  for (const char* name :
       {"Part.001", "part.002", "other.txt", ".hidden.001", "写真.jpg", "noext", "a[1].bin"}) {
    put(name, "x");
  }
  std::filesystem::create_directory(folder_ / "part.dir");
  struct Case {
    std::string pattern;
    Listing what;
    std::vector<std::string> names;
  };
  // "*.*" leaves out "noext", which has no dot, and ".hidden.001", which is listed under
  // kHiddenFiles. "a[1].bin" has to match itself, brackets included, and "*.00" must not match the
  // beginning of a longer extension.
  const Case cases[] = {
      {"part.*", Listing::kFiles, {"Part.001", "part.002"}},
      {"PART.00?", Listing::kFiles, {"Part.001", "part.002"}},
      {"part.*", Listing::kFilesAndFolders, {"Part.001", "part.002", "part.dir"}},
      {"*.*", Listing::kFiles, {"Part.001", "a[1].bin", "other.txt", "part.002", "写真.jpg"}},
      {"*", Listing::kHiddenFiles, {".hidden.001"}},
      {"写?.JPG", Listing::kFiles, {"写真.jpg"}},
      {"a[1].bin", Listing::kFiles, {"a[1].bin"}},
      {"noext.*", Listing::kFiles, {}},
      {"*.00", Listing::kFiles, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> found = files_->find(utf8(folder_), c.pattern, c.what);
    // Both sides are sorted, so the order in which find() returns names is not tested.
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
  // A folder that is not there gives an empty list and no failure.
  EXPECT_TRUE(files_->find(at("missing"), "*", Listing::kFiles).empty());
}

TEST_F(WindowsFiles, JapaneseNamesRoundTrip) {
  const std::string name = "日本語のファイル名.txt";
  put(name, "内容");
  // Looks at the disk past the services: a conversion wrong in the same way in both directions
  // would otherwise go unseen.
  EXPECT_TRUE(std::filesystem::exists(folder_ / pathOf(name)));
  EXPECT_EQ(content(at(name)), "内容");
  EXPECT_EQ(files_->find(utf8(folder_), "日本語*", Listing::kFiles),
            std::vector<std::string>{name});
  files_->rename(at(name), at("名前.txt"));
  EXPECT_TRUE(files_->isFile(at("名前.txt")));
  // The length is in bytes: the two characters of "内容" take 3 bytes each in UTF-8.
  EXPECT_EQ(files_->lengthOf(at("名前.txt")), 6);
}

TEST_F(WindowsFiles, PathsBeyond260CharactersWork) {
  std::string path = utf8(folder_);
  // Six levels of 61 characters add 366 to the path, beyond the old limit of 260, while each
  // single name stays short enough for the file system.
  for (int i = 0; i < 6; ++i) {
    path += "/" + std::string(60, char('a' + i));  // the other separator, too
    files_->createFolder(path);
  }
  ASSERT_GT(path.size(), 300u);
  const std::string file = path + "\\" + std::string(40, 'f');
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, file, OpenMode::kBinaryNew);
  f.writeBytes("deep");
  f.close();
  EXPECT_EQ(content(file), "deep");
  EXPECT_EQ(files_->find(path, "f*", Listing::kFiles).size(), 1u);
  files_->rename(file, file + ".moved");
  EXPECT_TRUE(files_->isFile(file + ".moved"));
  // The folder still holds the moved file, and removal must fail and not take the content along.
  EXPECT_EQ(kindOf([&] { files_->removeFolder(path); }), FailureKind::kOther);  // not empty
  files_->remove(file + ".moved");
  files_->removeFolder(path);
  EXPECT_FALSE(files_->exists(path));
}

// Eight threads share one handle, each with ranges of its own: block t of the first 2,400,000
// bytes is written and read back, and block 8 + t is copied from "src".
TEST_F(WindowsFiles, ReadsAndWritesAtOffsetsFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr std::int64_t kBlock = 300000;
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at("big"), OpenMode::kBinaryNew);
  put("src", std::string(kThreads * kBlock, 's'));
  tesselon::OpenFile src = tesselon::OpenFile::open(*files_, at("src"), OpenMode::kBinaryRead);
  // Leaves the position at 4, which the calls at offsets below must not move.
  f.writeBytes("head");
  ASSERT_GT(files_->concurrentCopies(), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      std::string block(kBlock, char('A' + t));
      files_->writeAt(f.number(), t * kBlock, block.data(), kBlock);
      std::string back(kBlock, '\0');
      files_->readAt(f.number(), t * kBlock, back.data(), kBlock);
      EXPECT_EQ(back, block);
      files_->copyAt(src.number(), t * kBlock, f.number(), (kThreads + t) * kBlock, kBlock);
    });
  }
  for (std::thread& t : threads) t.join();
  // The position stayed where the first write left it, after "head" (which the first block
  // overwrote).
  f.writeBytes("HEAD");
  // 16 blocks of 300000 bytes make 4,800,000. The last write, at position 4, adds nothing to the
  // length.
  EXPECT_EQ(f.length(), 2 * kThreads * kBlock);
  std::string all = f.readAll();
  // Bytes 0 to 3 are from block 0, 4 to 7 are "HEAD", and 8 and 9 are block 0 again.
  EXPECT_EQ(all.substr(0, 10), "AAAAHEADAA");
  // Begins with block 1, as byte 5 of block 0 now belongs to "HEAD".
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(all[t * kBlock + 5], char('A' + t));
  EXPECT_EQ(all.substr(kThreads * kBlock), std::string(kThreads * kBlock, 's'));
  char byte;
  // The offset equals the length, so there is not a single byte left to read.
  EXPECT_EQ(kindOf([&] { f.readAt(all.size(), &byte, 1); }), FailureKind::kEndedEarly);
}

TEST_F(WindowsFiles, LengthTruncateAndReserve) {
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at("f"), OpenMode::kBinaryNew);
  f.writeBytes("0123456789");
  // Reserving 1 MiB may set space aside but must not show in the length, which stays 10.
  f.reserve(1 << 20);
  EXPECT_EQ(f.length(), 10);
  EXPECT_EQ(files_->lengthOf(at("f")), 10);
  f.truncate(4);
  EXPECT_EQ(f.length(), 4);
  // Truncating to more than the length extends the file, and the two added bytes read as zeros.
  // The length given to std::string below keeps them in the comparison.
  f.truncate(6);
  EXPECT_EQ(f.readAll(), std::string("0123\0\0", 6));
  EXPECT_EQ(kindOf([&] { files_->lengthOf(at("none")); }), FailureKind::kNotFound);
  EXPECT_EQ(kindOf([&] { files_->lengthOf(utf8(folder_)); }), FailureKind::kOther);
}

// Just two modes can come back: 0600 for a file that may be written and 0400 for a read-only one.
// So makeExecutable() changes nothing that shows, and 0444 reads back as 0400.
TEST_F(WindowsFiles, PermissionsAreTheReadOnlyAttribute) {
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at("f"), OpenMode::kBinaryNew);
  EXPECT_EQ(f.services().permissionsOf(f.number()), 0600);
  f.makeExecutable();
  EXPECT_EQ(files_->permissionsOf(f.number()), 0600);
  files_->setPermissions(f.number(), 0444);
  EXPECT_EQ(files_->permissionsOf(f.number()), 0400);
  f.close();
  // (Whether a write then fails is the system's matter: Wine run as root writes all the same.)
  EXPECT_TRUE(::GetFileAttributesW(systemPath(at("f")).c_str()) & FILE_ATTRIBUTE_READONLY);
  files_->remove(at("f"));  // as unlink: the file's own mode does not keep it
  EXPECT_FALSE(files_->exists(at("f")));
}

TEST_F(WindowsFiles, FoldersAreRemovedOnlyEmptyAndNotWhileHeld) {
  files_->createFolder(at("d"));
  EXPECT_EQ(kindOf([&] { files_->createFolder(at("d")); }), FailureKind::kExists);
  put("d\\f", "x");
  EXPECT_EQ(kindOf([&] { files_->removeFolder(at("d")); }), FailureKind::kOther);
  EXPECT_TRUE(files_->isFile(at("d\\f")));
  files_->remove(at("d\\f"));
  files_->removeFolder(at("d"));
  EXPECT_FALSE(files_->exists(at("d")));

  auto other = makeSystemFileServices();
  // True for a folder that was not there before; the second services object finds it in place and
  // gets false.
  EXPECT_TRUE(files_->holdFolder(at("h")));
  EXPECT_FALSE(other->holdFolder(at("h")));
  // Which kind comes is left open, but kindOf() still demands a failure, and kNotFound would mean
  // the folder was gone.
  EXPECT_NE(kindOf([&] { files_->removeFolder(at("h")); }), FailureKind::kNotFound);
  EXPECT_TRUE(files_->isFolder(at("h")));  // the other run's hold kept it
  EXPECT_NE(kindOf([&] {
              std::filesystem::path p = folder_ / "h";
              files_->remove(utf8(p));
            }),
            FailureKind::kNotFound);
  // The run whose hold was left can remove the folder, even after the refused attempt through
  // files_.
  other->removeFolder(at("h"));
  EXPECT_FALSE(files_->exists(at("h")));
  put("plain", "x");
  EXPECT_EQ(kindOf([&] { files_->holdFolder(at("plain")); }), FailureKind::kExists);
}

// The names include device names in any case and with extensions, a stream, trailing dots and
// spaces, wildcards and control characters. Windows would rewrite or redirect some of these, so
// they are refused as kAccess both for opening and as the target of a rename.
TEST_F(WindowsFiles, NamesThatWouldLeaveTheFolderAreRefused) {
  for (const char* name :
       {"CON", "nul", "NUL.txt", "com1", "Aux.tar.gz", "LPT9", "a:stream", "x.", "y ", "q?", "p*",
        "a|b", "CONOUT$", "COM\xC2\xB9", "lpt\xC2\xB3.txt", "con .txt", "a<b", "c\x01"}) {
    SCOPED_TRACE(name);
    for (OpenMode mode : {OpenMode::kBinaryRead, OpenMode::kOutput, OpenMode::kBinaryNew}) {
      EXPECT_EQ(kindOf([&] { tesselon::OpenFile::open(*files_, at(name), mode); }),
                FailureKind::kAccess);
    }
    put("ok", "x");
    EXPECT_EQ(kindOf([&] { files_->rename(at("ok"), at(name)); }), FailureKind::kAccess);
    EXPECT_FALSE(files_->exists(at(name)));
  }
  // A path given straight to a device is refused too, although it names no folder at all.
  EXPECT_EQ(kindOf([&] { tesselon::OpenFile::open(*files_, "\\\\.\\NUL", OpenMode::kOutput); }),
            FailureKind::kAccess);
  // Only the file put there by the loop remains: "a:stream", for one, has not left a file "a"
  // behind.
  EXPECT_EQ(everything(), std::vector<std::string>{"ok"});
  // Names close to them are ordinary.
  for (const char* name : {"CONSOLE", "com10", "nul_", ".x", "a.b c"}) put(name, "y");
  // The five names of this loop and "ok".
  EXPECT_EQ(everything().size(), 6u);
}

TEST_F(WindowsFiles, WritingNeverFollowsALink) {
  put("target", "keep");
  const std::wstring link = (folder_ / "link").wstring();
  // Making a link may need rights that the user lacks, and a system may report success without the
  // services seeing a link; the test skips in both cases.
  if (!::CreateSymbolicLinkW(link.c_str(), (folder_ / "target").wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !files_->isLink(at("link"))) {
    GTEST_SKIP() << "no symbolic links here";
  }
  for (OpenMode mode : {OpenMode::kBinaryWrite, OpenMode::kOutput}) {
    EXPECT_EQ(kindOf([&] { tesselon::OpenFile::open(*files_, at("link"), mode); }),
              FailureKind::kLinkedName);
  }
  // Here the kind is kExists: CREATE_NEW fails on the taken name before there is a handle to ask
  // about links.
  EXPECT_EQ(kindOf([&] { tesselon::OpenFile::open(*files_, at("link"), OpenMode::kBinaryNew); }),
            FailureKind::kExists);
  // Shows that kOutput refuses the link before it empties anything.
  EXPECT_EQ(content(at("target")), "keep");
  EXPECT_EQ(content(at("link")), "keep");  // reading follows it
}

// Whether bytes are on the disk cannot be seen from here. The test asks that each flush returns
// without failure, that the content is whole afterwards, and that flushing a missing folder is
// reported.
TEST_F(WindowsFiles, FlushesReachTheDiskOrSayWhy) {
  tesselon::OpenFile f = tesselon::OpenFile::open(*files_, at("f"), OpenMode::kBinaryNew);
  f.writeBytes("data");
  f.flush();
  f.writeBytes("more");
  files_->flushFileSystem(utf8(folder_));
  files_->flushFolder(utf8(folder_));
  f.close();
  tesselon::OpenFile r = tesselon::OpenFile::open(*files_, at("f"), OpenMode::kBinaryRead);
  r.flush();  // nothing written through it: nothing to do
  EXPECT_EQ(r.readAll(), "datamore");
  EXPECT_EQ(kindOf([&] { files_->flushFolder(at("missing")); }), FailureKind::kNotFound);
}

// The "\\?\" forms, which turn the system's rewriting of names off, and what they are made of.
TEST(WindowsPaths, TakeTheLongFormForEveryKindOfPath) {
  wchar_t current[4096];
  const DWORD got = ::GetCurrentDirectoryW(4096, current);
  ASSERT_GT(got, 0u);
  std::wstring here(current, got);
  // The current folder ends with a separator at a drive's root but not elsewhere; the expected
  // paths need exactly one.
  if (here.back() != L'\\') here += L'\\';
  // "..", "." and doubled separators have to be resolved before the prefix is added, as the system
  // no longer does it afterwards. A path that already has the prefix keeps its form.
  const std::pair<std::string, std::wstring> cases[] = {
      {"C:/x/y", L"\\\\?\\C:\\x\\y"},
      {"C:\\x\\..\\y\\.\\z", L"\\\\?\\C:\\y\\z"},
      {"C:\\x\\\\y", L"\\\\?\\C:\\x\\y"},
      {"//server/share/f", L"\\\\?\\UNC\\server\\share\\f"},
      {"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {"name", L"\\\\?\\" + here + L"name"},
      {"写真/a.jpg", L"\\\\?\\" + here + L"写真\\a.jpg"},
  };
  for (const auto& [path, wide] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(systemPath(path), wide);
  }
  // In order: a device path, a reserved name in the middle of a path, a colon that would name a
  // stream, and bytes that are not UTF-8.
  for (const char* refused : {"\\\\.\\C:", "C:\\a\\con.txt\\b", "C:\\a:b", "\xff\xfe"}) {
    SCOPED_TRACE(refused);
    EXPECT_THROW(systemPath(refused), RuntimeFailure);
  }
  EXPECT_EQ(utf8Of(wideOf("日本語")), "日本語");
}

TEST(WindowsErrors, TheKindFollowsTheSystemsCode) {
  // Pairs of codes that mean the same to a caller share a kind. ERROR_CRC shows that a code with
  // no kind of its own ends as kOther and still carries a reason.
  const std::pair<DWORD, FailureKind> cases[] = {
      {ERROR_FILE_NOT_FOUND, FailureKind::kNotFound},
      {ERROR_PATH_NOT_FOUND, FailureKind::kNotFound},
      {ERROR_FILE_EXISTS, FailureKind::kExists},
      {ERROR_ALREADY_EXISTS, FailureKind::kExists},
      {ERROR_DISK_FULL, FailureKind::kNoSpace},
      {ERROR_HANDLE_DISK_FULL, FailureKind::kNoSpace},
      {ERROR_ACCESS_DENIED, FailureKind::kAccess},
      {ERROR_SHARING_VIOLATION, FailureKind::kAccess},
      {ERROR_TOO_MANY_OPEN_FILES, FailureKind::kTooManyOpen},
      {ERROR_CRC, FailureKind::kOther},
  };
  for (const auto& [code, kind] : cases) {
    SCOPED_TRACE(code);
    const RuntimeFailure failure = failureFromWindows("open", "p", code);
    EXPECT_EQ(failure.kind(), kind);
    EXPECT_FALSE(failure.reason().empty());
    EXPECT_EQ(failure.path(), "p");
  }
}

TEST(WindowsUnnamedNames, CarryThePosixCksumOfTheRunFileForm) {
  // With no input the checksum is the complement of 0 in 32 bits, hence 4294967295.
  EXPECT_EQ(runfiles::cksum(""), 4294967295u);
  EXPECT_EQ(runfiles::cksum("123456789"), 930766865u);
  // printf '%s' ".a.tesselon-1-2-3.part" | cksum
  EXPECT_EQ(unnamedFileName("a", 1, 2, 3), ".a.tesselon-1-2-3-1367978188.part");
  // A long name is cut, and the run files' reader still knows whose it is.
  const std::string name = unnamedFileName(std::string(300, 'x') + ".tsl", 4242, 7, 1);
  // The name given has 304 characters, while a single name on Windows file systems may have 255 at
  // most.
  EXPECT_LE(name.size(), 255u);
  const std::optional<runfiles::RunFile> file = runfiles::parseRunFile(name);
  ASSERT_TRUE(file);
  // The arguments 4242, 7 and 1 come back as the process id and the tag "7-1", so cutting the long
  // name has left the part behind it whole.
  EXPECT_EQ(file->pid, 4242);
  EXPECT_EQ(file->tag, "7-1");
  EXPECT_EQ(file->kind, "part");
}

}  // namespace
