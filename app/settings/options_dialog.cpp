#include "app/settings/options_dialog.h"

namespace brellum {

TfrmOptions::TfrmOptions(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setWindowTitle(QStringLiteral("Options"));
}

TfrmOptions::~TfrmOptions() = default;

}  // namespace brellum
