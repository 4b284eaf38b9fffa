/*
 * Checks the hook routing. With no hooks, messages vanish and prompts fail. Installed hooks
 * receive the calls, a cancelled prompt keeps the password, and a removed hook gets nothing.
 */
#include "engine/platform/hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frim {
namespace {

class HooksTest : public ::testing::Test {
 protected:
  // Hooks are process-wide, and the test lambdas capture locals by reference. They must therefore
  // be removed before those locals go out of scope.
  void TearDown() override {
    SetShowMessageHook(nullptr);
    SetPasswordPromptHook(nullptr);
  }
};

TEST_F(HooksTest, WithoutAGuiMessagesAreDroppedAndPromptsCancelled) {
  ShowMessage("nobody listens");
  std::string password = "old";
  // No hook is set, so the prompt counts as cancelled and "old" stays.
  EXPECT_FALSE(PromptPassword("Table authentication", password));
  EXPECT_EQ(password, "old");
}

TEST_F(HooksTest, InstalledHooksReceiveTheCalls) {
  std::vector<std::string> shown;
  SetShowMessageHook([&](const std::string& m) { shown.push_back(m); });
  ShowMessage("Saved");
  EXPECT_EQ(shown, std::vector<std::string>{"Saved"});

  std::string asked_caption;
  SetPasswordPromptHook([&](const std::string& caption, std::string& password) {
    asked_caption = caption;
    password = "secret";
    return true;
  });
  std::string password;
  EXPECT_TRUE(PromptPassword("Customers", password));
  EXPECT_EQ(asked_caption, "Customers");
  EXPECT_EQ(password, "secret");

  // A cancelled prompt leaves the password alone even if the hook wrote to it.
  SetPasswordPromptHook([](const std::string&, std::string& p) {
    p = "typed";
    return false;
  });
  password = "kept";
  EXPECT_FALSE(PromptPassword("Customers", password));
  EXPECT_EQ(password, "kept");

  SetShowMessageHook(nullptr);
  ShowMessage("after removal");
  // Still one entry, because the removed hook saw no second message.
  EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace frim
