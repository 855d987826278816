// The layers of the source tree: no folder includes a higher layer's headers, nor Qt's unless it
// is built on Qt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "layering/layer_check.h"

namespace {

using layering::BuildLayers;
using layering::FindViolations;
using layering::Layer;

// Returns a reference into the static table, which outlives the tests. A folder missing from the
// table throws, which fails the test instead of letting it read past the end.
const Layer& LayerOf(const std::string& folder) {
  const std::vector<Layer>& layers = BuildLayers();
  auto it = std::find_if(layers.begin(), layers.end(),
                         [&](const Layer& layer) { return layer.Folder == folder; });
  if (it == layers.end()) throw std::runtime_error("no layer " + folder);
  return *it;
}

TEST(Layering, TheSourcesIncludeOnlyTheirOwnLayerAndThoseBeneath) {
  // ADD_FAILURE does not stop the test, so one run lists every violation in the tree.
  for (const layering::Violation& v : FindViolations(TARVIX_SOURCE_DIR, BuildLayers()))
    ADD_FAILURE() << v.File << ":" << v.Line << " includes " << v.Include;
}

// The engine knows nothing of its window: the table itself must not let it see ui/ or Qt.
TEST(Layering, TheEngineSeesNeitherTheWindowsNorQt) {
  for (const char* folder : {"platform", "foundation", "messages", "net", "session", "server"}) {
    const Layer& layer = LayerOf(folder);
    EXPECT_FALSE(layer.Qt) << folder;
    // Visible holds exact folder names, so "platform/owl" has to be looked for by itself; seeing
    // "platform" does not include it.
    for (const char* above : {"ui", "platform/owl"})
      EXPECT_EQ(std::count(layer.Visible.begin(), layer.Visible.end(), above), 0)
          << folder << " sees " << above;
  }
}

struct IncludeCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores only.
  const char* Name;
  // Its folder decides which layer the line is judged by.
  const char* File;  // relative to the tree
  const char* Line;
  bool Violates;
};

// Gives each case a fresh folder under /tmp and deletes it afterwards, so no case sees the file of
// another.
class LayeringOfOneLine : public testing::TestWithParam<IncludeCase> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tarvix-layering-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Set only after mkdtemp succeeded. If it failed, the path stays empty and TearDown removes
    // nothing.
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_P(LayeringOfOneLine, IsFoundWhenItReachesAbove) {
  const IncludeCase& c = GetParam();
  std::filesystem::path file = root_ / c.File;
  // An output stream does not create missing folders, and a case may lie several deep, as
  // "net/deeper/a.cpp" does.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "// a source\n#pragma once\n\n" << c.Line << "\n";
  std::vector<layering::Violation> found = FindViolations(root_, BuildLayers());
  if (!c.Violates) {
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(found.empty()) << found.front().Include;
    return;
  }
  // ASSERT rather than EXPECT, because the lines below read found[0].
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].File, c.File);
  EXPECT_EQ(found[0].Line, 4);
}

// A tree of one file with one line, against the build's layers.
const IncludeCase kIncludeCases[] = {
    {"NetIncludesTheWindows", "net/a.cpp", "#include \"ui/messages.h\"", true},
    {"ServerIncludesTheWindowsSpacedOut", "server/a.h", "  #  include \"ui/ftps_window.h\"", true},
    {"NetIncludesTheSession", "net/a.cpp", "#include \"session/ftp_session.h\"", true},
    {"MessagesIncludeTheNetwork", "messages/a.h", "#include \"net/win_socket.h\"", true},
    {"PlatformIncludesTheClassLibrary", "platform/a.cpp", "#include \"platform/owl/dialog.h\"",
     true},
    {"PlatformIncludesTheFoundation", "platform/a.cpp", "#include \"foundation/simple_list.h\"",
     true},
    {"SessionIncludesTheTests", "session/a.cpp", "#include \"tests/support/temp_drive.h\"", true},
    {"ServerIncludesQt", "server/a.cpp", "#include <QString>", true},
    {"NestedFolderKeepsItsLayer", "net/deeper/a.cpp", "#include \"server/ini_keys.h\"", true},
    {"SessionIncludesTheNetwork", "session/a.cpp", "#include \"net/ftp_socket.h\"", false},
    {"SessionIncludesTheMessages", "session/a.cpp", "#include \"messages/messages.h\"", false},
    {"ClassLibraryIncludesThePlatform", "platform/owl/a.cpp", "#include \"platform/clock.h\"",
     false},
    {"ClassLibraryIncludesQt", "platform/owl/a.cpp", "#include <QWidget>", false},
    {"WindowsIncludeTheClassLibrary", "ui/a.cpp", "#include \"platform/owl/dialog.h\"", false},
    {"NetIncludesTheRuntime", "net/a.cpp", "#include <cstdio>", false},
    {"FoundationIncludesItsOwnFolder", "foundation/a.cpp", "#include \"text_helpers.h\"", false},
    {"CommentIsNoInclude", "net/a.cpp", "// #include \"ui/messages.h\" once", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, LayeringOfOneLine, testing::ValuesIn(kIncludeCases),
                         [](const testing::TestParamInfo<IncludeCase>& info) {
                           // Names each case in the test report instead of numbering it, so a
                           // failure shows which include was misjudged.
                           return std::string(info.param.Name);
                         });

}  // namespace
