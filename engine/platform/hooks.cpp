/*
 * Keeps one optional callback of each kind in a shared_ptr slot guarded by a single mutex. Setters
 * build a new shared object and swap it in. Callers copy the pointer under the lock and run the
 * hook outside it, so another thread may replace or remove a hook while a call that holds its own
 * copy continues.
 */
#include "engine/platform/hooks.h"

#include <memory>
#include <mutex>
#include <utility>

namespace frim {
namespace {

std::mutex g_mutex;
std::shared_ptr<const ShowMessageHook> g_show_message;
std::shared_ptr<const PasswordPromptHook> g_password_prompt;
std::shared_ptr<const IndexProgressHook> g_index_progress;

// A copy is taken under the lock so a hook can be replaced while another runs.
template <typename Hook>
std::shared_ptr<const Hook> Load(const std::shared_ptr<const Hook>& slot) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return slot;
}

template <typename Hook>
void Store(std::shared_ptr<const Hook>& slot, Hook hook) {
  // The function is moved into its shared object before locking. An empty function leaves the slot
  // null.
  auto value = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  slot = std::move(value);
}

}  // namespace

void SetShowMessageHook(ShowMessageHook hook) { Store(g_show_message, std::move(hook)); }
void SetPasswordPromptHook(PasswordPromptHook hook) { Store(g_password_prompt, std::move(hook)); }
void SetIndexProgressHook(IndexProgressHook hook) { Store(g_index_progress, std::move(hook)); }

IndexProgressHook CurrentIndexProgressHook() {
  auto hook = Load(g_index_progress);
  return hook ? *hook : IndexProgressHook();
}

void ShowMessage(const std::string& message) {
  if (auto hook = Load(g_show_message)) (*hook)(message);
}

bool PromptPassword(const std::string& caption, std::string& password) {
  auto hook = Load(g_password_prompt);
  if (!hook) return false;
  // The hook writes into a copy, so a cancelled prompt cannot change password.
  std::string entered = password;
  if (!(*hook)(caption, entered)) return false;
  password = std::move(entered);
  return true;
}

}  // namespace frim
