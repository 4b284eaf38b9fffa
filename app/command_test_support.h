#pragma once
// For tests of the commands that run without a window.

#include <QProcessEnvironment>

namespace brellum::testing {

// The environment a user's shell gives the program when there is no display
// at all (no X, no Wayland, no platform chosen).
inline QProcessEnvironment EnvironmentWithoutDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  return env;
}

}  // namespace brellum::testing
