// The plugin root and the paths below it.
#include "plugins/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

using namespace std::string_literals;
using namespace tesselon;

namespace {

// Runs pluginRootFrom over a table of settings, then checks the two path builders on roots that
// already end in their separator.
struct RootCase {
  const char* setting;
  char separator;
  const char* plugroot;
};

class PluginRoot : public testing::TestWithParam<RootCase> {};

TEST_P(PluginRoot, EndsInOneSeparator) {
  const RootCase& c = GetParam();
  EXPECT_EQ(pluginRootFrom(std::string(c.setting), c.separator), std::string(c.plugroot));
}

// A setting that ends in its separator comes back unchanged, so "/" stays "/", while an empty one
// becomes the separator alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginRoot,
    testing::Values(RootCase{R"(D:\util)", '\\', R"(D:\util\)"}, RootCase{R"(D:\)", '\\', R"(D:\)"},
                    RootCase{"", '\\', R"(\)"}, RootCase{"/opt/util", '/', "/opt/util/"},
                    RootCase{"/opt/util/", '/', "/opt/util/"}, RootCase{"/", '/', "/"},
                    RootCase{"", '/', "/"}),
    [](const auto& info) {
      // The separator is part of the name because the empty setting appears with both, and gtest
      // needs distinct names within a suite.
      return caseName({std::string(info.param.setting), std::string(1, info.param.separator)});
    });

TEST(PluginPaths, AreBuiltByConcatenation) {
  EXPECT_EQ(pluginFolder(R"(D:\util\)"s, '\\'), R"(D:\util\plugin\)"s);
  EXPECT_EQ(descriptionPath(R"(D:\util\)"s, "pack.tsp"s, '\\'), R"(D:\util\plugin\pack.tsp)"s);
  // The entry is appended as given: "Plugin" keeps its capital and gains no ".tsp".
  EXPECT_EQ(descriptionPath("/opt/util/"s, "Plugin"s, '/'), "/opt/util/plugin/Plugin"s);
}

}  // namespace
