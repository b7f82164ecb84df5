// The dialog stubs, called directly (static form of the plug-in): each says on stderr
// that the dialog is not there.
#include <gtest/gtest.h>

#include "plugin/DialogStubs.h"

TEST(DialogStubs, SendTheirMessages) {
  ::testing::internal::CaptureStderr();
  DoAbout(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "NOT IMPLEMENTED void ShowAbout (short dialogID)\n");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(DoUI(nullptr));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "NOT IMPLEMENTED Boolean DoUI (GPtr globals)\n");
  ::testing::internal::CaptureStderr();
  ShowVersionAlert(nullptr, 1, 2, nullptr, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "NOT IMPLEMENTED ShowVersionAlert\n");
}
