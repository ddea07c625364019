// A test whose program side holds the slave of a fresh pseudo-terminal open through the library, as the
// program holds a serial port; the test plays the far end on pty's master.
#pragma once

#include "PtyPair.h"

#include <comframe.h>
#include <gtest/gtest.h>

class PtyPortTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenCOM(pty.slavePath().c_str(), 115200), 1); }
    void TearDown() override { CloseCOM(); }

    PtyPair pty;
};
