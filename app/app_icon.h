#pragma once

#include <QIcon>

namespace brellum {

// Brellum's icon: a sheet of paper with a blue band and a "B", drawn in code
// so it needs no image plug-in (the same picture ships as brellum.svg).
QIcon AppIcon();

}  // namespace brellum
