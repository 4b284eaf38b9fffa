#pragma once
// What the engine would show the user itself, routed to whatever user
// interface the program installs. Without one, messages are dropped and
// password prompts count as cancelled.

#include <functional>
#include <string>

namespace frim {

using ShowMessageHook = std::function<void(const std::string& message)>;
// Returns true with the entered text in password when the user confirmed,
// false when cancelled.
using PasswordPromptHook = std::function<bool(const std::string& caption, std::string& password)>;
// A table's indexes are being built: percent done, start and finish flags.
using IndexProgressHook = std::function<void(const std::string& table, int percent, bool start, bool finish)>;

// An empty function removes the hook. Safe to call from any thread; a hook
// runs on the thread that asks.
void SetShowMessageHook(ShowMessageHook hook);
void SetPasswordPromptHook(PasswordPromptHook hook);
// For tables without a progress handler of their own.
void SetIndexProgressHook(IndexProgressHook hook);
// The hook now (empty when none), for a table to keep.
IndexProgressHook CurrentIndexProgressHook();

void ShowMessage(const std::string& message);
// password is left unchanged when the prompt is cancelled or no hook is set.
bool PromptPassword(const std::string& caption, std::string& password);

}  // namespace frim
