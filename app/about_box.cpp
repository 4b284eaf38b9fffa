/*
 * Builds the about dialog as one centred column of icon, name and version, edition, a short
 * description, two clickable link labels and an OK button. Every widget is parented to the dialog,
 * so Qt deletes them all with it.
 */
#include "app/about_box.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "app/app_icon.h"
#include "app/widgets/link_label.h"

namespace brellum {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About Brellum");
  // Passing `this` installs the layout on the dialog, so the margins and spacing set here frame
  // all that follows.
  auto* column = new QVBoxLayout(this);
  column->setSpacing(6);
  column->setContentsMargins(20, 16, 20, 12);

  auto* icon = new QLabel(this);
  icon->setPixmap(AppIcon().pixmap(64, 64));
  icon->setAlignment(Qt::AlignHCenter);
  column->addWidget(icon);

  auto* name = new QLabel("Brellum version 3.0", this);
  QFont name_font = name->font();
  name_font.setBold(true);
  // The program name is four points larger than the label's default font, and bold.
  name_font.setPointSize(name_font.pointSize() + 4);
  name->setFont(name_font);
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);

  auto* edition = new QLabel("Standard version", this);
  edition->setAlignment(Qt::AlignHCenter);
  column->addWidget(edition);

  auto* blurb = new QLabel(
      "Invoicing for a small business: customers, inventory,\n"
      "invoices with their items and taxes, printed invoices.",
      this);
  blurb->setAlignment(Qt::AlignHCenter);
  column->addSpacing(6);
  column->addWidget(blurb);
  column->addSpacing(6);

  // Blue links that turn lighter while the mouse is over them.
  auto add_link = [this, column](const char* name, const QString& caption, const QUrl& url) {
    auto* link = new LinkLabel(caption, this);
    link->setObjectName(name);
    link->SetColors(QColor(0, 0, 255), QColor(80, 80, 255));
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    link->setAlignment(Qt::AlignHCenter);
    link->setToolTip(url.toString());
    // The link label is the connection's context object, so the slot is dropped with the label;
    // `url` is captured by value, so the lambda keeps its own copy after `add_link` returns.
    QObject::connect(link, &LinkLabel::clicked, link, [url] { QDesktopServices::openUrl(url); });
    column->addWidget(link);
  };
  add_link("lWeb", kWebAddress, QUrl(kWebAddress));
  // The caption shows the bare address while the click opens a mailto: URL, which the desktop
  // hands to its mail handler.
  add_link("lEmail", kEmailAddress, QUrl(QString("mailto:") + kEmailAddress));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  column->addSpacing(8);
  column->addWidget(buttons);
  // This runs last because the size hint only covers widgets already in the layout; the fixed size
  // stops the user resizing the box.
  setFixedSize(sizeHint());
}

}  // namespace brellum
