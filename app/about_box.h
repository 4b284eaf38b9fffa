#pragma once

#include <QDialog>

namespace brellum {

// The about box: program name and version, what it is, and two links (web
// site and e-mail) that open with the desktop's default handler.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  static constexpr char kWebAddress[] = "https://brellum.example.org";
  static constexpr char kEmailAddress[] = "support@brellum.example.org";

  explicit TfrmAbout(QWidget* parent = nullptr);
};

}  // namespace brellum
