#pragma once
// ProcessStatic<T>: process-wide state that is never destroyed. The engine's
// shut-down runs among the static destructors and closes what a program left
// open; closing may reach such state, and a plain function-local static made
// after the engine would already be gone by then.

#include <new>
#include <utility>

namespace frim {

template <typename T>
class ProcessStatic {
 public:
  template <typename... Args>
  explicit ProcessStatic(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  ProcessStatic(const ProcessStatic&) = delete;
  ProcessStatic& operator=(const ProcessStatic&) = delete;

  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace frim
