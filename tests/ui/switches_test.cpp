// The command-line switches: each argument's second character, in any case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/switches.h"

namespace {

// Each case clears the three global switches, builds an argument vector as main gets it and calls
// ReadSwitches. The first character may be anything, so "Xu" works like "-u", and later ones are
// ignored, so "-iu" sets only the iconic switch.
TEST(Switches, SecondCharacterOfEachArgument) {
  struct Case {
    std::vector<std::string> Arguments;
    int Hidden, Iconic, NoQuestion;
  } cases[] = {
      {{"-u"}, 0, 0, 1},         {{"/U"}, 0, 0, 1},      {{"Xu"}, 0, 0, 1},
      {{"-"}, 0, 0, 0},          {{"u"}, 0, 0, 0},       {{""}, 0, 0, 0},
      {{"-h", "-i"}, 1, 1, 0},   {{"/H"}, 1, 0, 0},      {{"-x", "--i"}, 0, 0, 0},
      {{"-iu"}, 0, 1, 0},        {{"", "-u", "xh"}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    StartHiddenSwitch = StartIconicSwitch = NoExitQuestionSwitch = 0;
    std::vector<char*> argv{const_cast<char*>("tarvix32")};
    for (const std::string& argument : c.Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // The closing null is not counted in the number passed on, but the program name is.
    argv.push_back(nullptr);
    ReadSwitches(static_cast<int>(c.Arguments.size() + 1), argv.data());
    std::string shown = c.Arguments.empty() ? "" : c.Arguments[0];
    EXPECT_EQ(StartHiddenSwitch, c.Hidden) << shown;
    EXPECT_EQ(StartIconicSwitch, c.Iconic) << shown;
    EXPECT_EQ(NoExitQuestionSwitch, c.NoQuestion) << shown;
  }
  // The switches are globals, so they are cleared for whatever test runs next.
  StartHiddenSwitch = StartIconicSwitch = NoExitQuestionSwitch = 0;
}

}  // namespace
