// A fresh machine with the program attached to it and the core blocks obtained: the starting
// point of tests of the program's subsystems.
#pragma once

#include "machine/machine.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <gtest/gtest.h>

namespace kavo::testing {

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    AttachMachine(&machine);
    ASSERT_EQ(AllocateCoreBlocks(), 0);
  }
  void TearDown() override { AttachMachine(nullptr); }

  Machine machine;
};

}  // namespace kavo::testing
