#pragma once
// For tests: the message of whatever an action raises, "(no error)" when it
// raises nothing, so that a test can compare the exact text.

#include <exception>
#include <functional>
#include <string>

namespace frim::testing {

inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace frim::testing
