// The locale taken from the environment, in a child so that the runner's own stays as it is.
#include "platform/system_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#ifndef _WIN32
#include <langinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

using namespace tesselon;

namespace {

#ifdef _WIN32
TEST(SystemLocale, TheUsersLocaleIsTaken) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  useSystemLocale();
  EXPECT_NE(std::setlocale(LC_ALL, nullptr), nullptr);
  std::setlocale(LC_ALL, before.c_str());
}
#else
// The character set that useSystemLocale() leaves under `lcAll`, told through the child's exit
// status: 0 for UTF-8, 1 for another.
int codesetExitUnder(const char* lcAll) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("LC_ALL", lcAll, 1);
    useSystemLocale();
    ::_exit(std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SystemLocale, TheCharactersAreUtf8UnderEveryLocale) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  std::setlocale(LC_CTYPE, "C");
  // The plain C locale, one that is not generated here, and the UTF-8 one itself.
  for (const char* lcAll : {"C", "POSIX", "xx_NOWHERE.UTF-8", "C.UTF-8"}) {
    EXPECT_EQ(codesetExitUnder(lcAll), 0) << lcAll;
  }
}
#endif

}  // namespace
