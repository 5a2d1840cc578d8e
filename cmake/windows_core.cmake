# The build of the core for Windows (cmake/mingw-w64-x86_64.cmake; the top CMakeLists.txt hands
# over to this file when TESSELON_WINDOWS_CORE is on, which it is by default for Windows): the
# libraries that stand on standard C++ alone and their tests, in one runner,
# tesselon_windows_tests.exe, which scripts/windows_tests.sh runs under Wine.
#
# Each folder's CMakeLists.txt serves both builds: it adds its tests to the target tesselon_tests
# (here the Windows runner) and keeps what needs Qt or POSIX under
# if(NOT TESSELON_WINDOWS_CORE). A folder joins the Windows build with its add_subdirectory below.

set(CMAKE_AUTOMOC OFF)

# GoogleTest from Debian's sources (package googletest), built by the same compiler: no
# prebuilt library exists for MinGW.
set(TESSELON_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")

if(TESSELON_TESTS)
  enable_testing()
  if(NOT EXISTS ${TESSELON_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are missing from ${TESSELON_GOOGLETEST_SOURCE} "
                        "(Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its targets GTest::gtest and GTest::gtest_main are the ones find_package(GTest) gives on Linux.
  add_subdirectory(${TESSELON_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  # The framework's speed is not what the tests measure: at -O1 its one large object, the longest
  # of the build, compiles in a third of the time.
  target_compile_options(gtest PRIVATE -O1)
  target_compile_options(gtest_main PRIVATE -O1)

  # The one runner, by the name the folders know.
  add_executable(tesselon_tests)
  set_target_properties(tesselon_tests PROPERTIES OUTPUT_NAME tesselon_windows_tests)
  target_include_directories(tesselon_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(tesselon_tests PRIVATE GTest::gtest_main)
  # The test helpers of tests/support/ that stand on standard C++ and the system alone.
  target_sources(tesselon_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/threads_running.cpp)
  # One process runs every test (a Wine process per test would cost more than the tests).
  add_test(NAME tesselon_windows_tests COMMAND tesselon_tests)
  # The helpers on standard C++ and the end-to-end suite of tesselon-cli, whose cases skip until
  # a tesselon-cli.exe is given (TESSELON_CLI, or a tesselon-cli target of this build).
  add_subdirectory(tests/portable)
endif()

# platform/: the code page converter and the per-system services of the command line
# (tesselon_codepage, tesselon_system); its Qt part stays out.
add_subdirectory(platform)
add_subdirectory(chain)
add_subdirectory(integrity)
add_subdirectory(recovery)
add_subdirectory(words)
add_subdirectory(staging)
add_subdirectory(split)
add_subdirectory(join)
add_subdirectory(plugins)
# cli/: tesselon-cli.exe, after the folders whose libraries it links.
add_subdirectory(cli)
if(TESSELON_TESTS)
  # After the folders, so that it sees a tesselon-cli target once the build makes one.
  add_subdirectory(tests/cli_e2e)
endif()
