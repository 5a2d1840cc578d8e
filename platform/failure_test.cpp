// Tests of the failure type: the kind follows the system's errno and survives a change of path.
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/file_services.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

TEST(RuntimeFailure, TheKindFollowsTheSystemsReason) {
  const std::pair<int, FailureKind> cases[] = {
      {ENOENT, FailureKind::kNotFound},
      {EEXIST, FailureKind::kExists},
      {ENOSPC, FailureKind::kNoSpace},
      {EDQUOT, FailureKind::kNoSpace},
      {EACCES, FailureKind::kAccess},
      {EROFS, FailureKind::kAccess},
      {EMFILE, FailureKind::kTooManyOpen},
      {EIO, FailureKind::kOther},
      {0, FailureKind::kOther},
  };
  for (auto [err, kind] : cases) {
    SCOPED_TRACE(err);
    const RuntimeFailure failure = failureFromErrno(u"op"_s, u"/p"_s, err);
    EXPECT_EQ(failure.kind(), kind);
    EXPECT_EQ(failure.error(), err);
    const RuntimeFailure moved = failure.withPath(u"/q"_s);
    EXPECT_EQ(moved.kind(), kind);
    EXPECT_EQ(QString::fromStdString(moved.path()), u"/q"_s);
    EXPECT_EQ(QString::fromStdString(moved.reason()), QString::fromStdString(failure.reason()));
  }
  const RuntimeFailure own(u"join"_s, u"/p"_s, u"why"_s, FailureKind::kDamagedPiece);
  EXPECT_EQ(own.kind(), FailureKind::kDamagedPiece);
  EXPECT_EQ(own.withPath(u"/q"_s).kind(), FailureKind::kDamagedPiece);
}

// A failure carries the system's own text and no words of the user's, which the edges choose; a
// failure of the platform's own finding is told by its kind alone.
TEST(RuntimeFailure, CarriesTheSystemsTextAndTheKind) {
  for (int err : {ENOENT, ENOSPC, EINVAL}) {
    SCOPED_TRACE(err);
    const RuntimeFailure failure = failureFromErrno(u"write"_s, u"/p"_s, err);
    const QString system = QString::fromLocal8Bit(std::strerror(err));
    EXPECT_EQ(QString::fromStdString(failure.reason()), system);
    EXPECT_EQ(QString::fromStdString(failure.message()), u"/p: "_s + system);
    EXPECT_EQ(QString::fromStdString(failure.operation()), u"write"_s);
  }
  const RuntimeFailure found(u"read"_s, u"/p"_s, FailureKind::kEndedEarly);
  EXPECT_EQ(found.kind(), FailureKind::kEndedEarly);
  EXPECT_EQ(found.error(), 0);
  EXPECT_EQ(QString::fromStdString(found.operation()), u"read"_s);
  EXPECT_EQ(QString::fromStdString(found.path()), u"/p"_s);
  EXPECT_TRUE(QString::fromStdString(found.reason()).isEmpty());
  EXPECT_EQ(QString::fromStdString(found.message()), u"/p"_s);
  EXPECT_EQ(found.withPath(u"/q"_s).kind(), FailureKind::kEndedEarly);
  EXPECT_TRUE(std::string(found.what()).find("/p") != std::string::npos) << found.what();
}

// What the real file services report carries its kind, so that callers decide by kind.
TEST(RuntimeFailure, FileServicesReportKinds) {
  TempFolder temp;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  auto kindOf = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const RuntimeFailure& failure) {
      return failure.kind();
    }
    return FailureKind::kOther;
  };
  const QString a = temp.write(u"a"_s, "a"), b = temp.write(u"b"_s, "b");
  EXPECT_EQ(kindOf([&] { files->lengthOf(temp.file(u"none"_s)); }), FailureKind::kNotFound);
  EXPECT_EQ(kindOf([&] { files->rename(a, b); }), FailureKind::kExists);
  EXPECT_EQ(kindOf([&] { files->createFolder(temp.path()); }), FailureKind::kExists);
  const FileNumber n = files->freeNumber();
  ASSERT_TRUE(files->openUnnamed(n, temp.file(u"c"_s)));
  EXPECT_EQ(kindOf([&] { files->nameUnnamed(n, b); }), FailureKind::kExists);
  files->close(n);
}

// The last catch of both programs: the body's own status passes through; what escapes it becomes
// one line on standard error and status 1, once the body's objects are gone.
TEST(LastCatch, WhatEscapesEndsInOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::function<void()> escape;  // empty: the body returns 7
    int status;
    std::string line;
  };
  const Case cases[] = {
      {"returns", {}, 7, ""},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 1, "prog: words for no memory\n"},
      {"runtime_error", [] { throw std::runtime_error("the reason"); }, 1, "prog: the reason\n"},
      {"RuntimeFailure", [] { throw RuntimeFailure(u"op"_s, u"/p"_s, u"why"_s); }, 1,
       "prog: op: /p: why\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool unwound = false;
    struct Mark {
      bool& done;
      ~Mark() { done = true; }
    };
    ::testing::internal::CaptureStderr();
    const int status = runWithLastCatch("prog", "words for no memory", [&] {
      Mark mark{unwound};
      if (c.escape) c.escape();
      return 7;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.line);
    EXPECT_TRUE(unwound);
  }
}

}  // namespace
