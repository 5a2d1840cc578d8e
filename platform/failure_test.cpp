// Tests of the failure type: the kind follows the system's errno and survives a change of path.
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>


using namespace std::string_literals;
using namespace tesselon;

namespace {

TEST(RuntimeFailure, TheKindFollowsTheSystemsReason) {
  const std::pair<int, FailureKind> cases[] = {
      {ENOENT, FailureKind::kNotFound},
      {EEXIST, FailureKind::kExists},
      {ENOSPC, FailureKind::kNoSpace},
#ifdef EDQUOT
      {EDQUOT, FailureKind::kNoSpace},
#endif
      {EACCES, FailureKind::kAccess},
      {EROFS, FailureKind::kAccess},
      {EMFILE, FailureKind::kTooManyOpen},
      {EIO, FailureKind::kOther},
      {0, FailureKind::kOther},
  };
  for (auto [err, kind] : cases) {
    SCOPED_TRACE(err);
    const RuntimeFailure failure = failureFromErrno("op"s, "/p"s, err);
    EXPECT_EQ(failure.kind(), kind);
    EXPECT_EQ(failure.error(), err);
    const RuntimeFailure moved = failure.withPath("/q"s);
    EXPECT_EQ(moved.kind(), kind);
    EXPECT_EQ(moved.path(), "/q");
    EXPECT_EQ(moved.reason(), failure.reason());
  }
  const RuntimeFailure own("join"s, "/p"s, "why"s, FailureKind::kDamagedPiece);
  EXPECT_EQ(own.kind(), FailureKind::kDamagedPiece);
  EXPECT_EQ(own.withPath("/q"s).kind(), FailureKind::kDamagedPiece);
}

// A failure carries the system's own text and no words of the user's, which the edges choose; a
// failure of the platform's own finding is told by its kind alone.
TEST(RuntimeFailure, CarriesTheSystemsTextAndTheKind) {
  for (int err : {ENOENT, ENOSPC, EINVAL}) {
    SCOPED_TRACE(err);
    const RuntimeFailure failure = failureFromErrno("write"s, "/p"s, err);
    const std::string system = std::strerror(err);
    EXPECT_EQ(failure.reason(), system);
    EXPECT_EQ(failure.message(), "/p: " + system);
    EXPECT_EQ(failure.operation(), "write");
  }
  const RuntimeFailure found("read"s, "/p"s, FailureKind::kEndedEarly);
  EXPECT_EQ(found.kind(), FailureKind::kEndedEarly);
  EXPECT_EQ(found.error(), 0);
  EXPECT_EQ(found.operation(), "read");
  EXPECT_EQ(found.path(), "/p");
  EXPECT_TRUE(found.reason().empty());
  EXPECT_EQ(found.message(), "/p");
  EXPECT_EQ(found.withPath("/q"s).kind(), FailureKind::kEndedEarly);
  EXPECT_TRUE(std::string(found.what()).find("/p") != std::string::npos) << found.what();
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
      {"RuntimeFailure", [] { throw RuntimeFailure("op"s, "/p"s, "why"s); }, 1,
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
