/*
 * Builds the frame shared by the list pages. The top is a fixed-height strip, with the filter
 * labels at the left and a row of command buttons at the right. Below it a horizontal splitter
 * holds the grid and the editor. Filter labels come from the FilterLabelSpec lists built by
 * LetterFilterSpecs or MonthFilterSpecs, and each label's click is sent on as filterPressed with
 * its caption. AddCommandButtons keeps the New, Save and Delete buttons that HandleFunctionKey
 * presses for F2, F5 and F9. Tab order runs through the labels, then the buttons, then the
 * subclass's TabChain, and it is built again each time the labels are replaced.
 */
#include "app/invoicing/list_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/widgets/form_helpers.h"
#include "app/widgets/link_label.h"

namespace brellum {

const QColor ListPage::kFilterColor(0, 0, 255);
const QColor ListPage::kFilterHoverColor(92, 92, 255);
const QColor ListPage::kFilterActiveColor(128, 0, 0);

// Returns 27 specs: the letters A to Z in order, then "ALL" last. The noun is joined with no space
// after it, so the caller passes it with its trailing space.
QList<FilterLabelSpec> LetterFilterSpecs(const QString& noun) {
  QList<FilterLabelSpec> specs;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const QString caption(QChar::fromLatin1(letter));
    specs.append(FilterLabelSpec{caption, "Show " + noun + "with names starting with " + caption});
  }
  specs.append(FilterLabelSpec{"ALL", "Show all " + noun});
  return specs;
}

// Returns 13 specs, the twelve months then "ALL". One index picks from both arrays, so they must
// stay in the same order.
QList<FilterLabelSpec> MonthFilterSpecs() {
  static const char* const kShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kFull[] = {"January", "February", "March",    "April",
                                      "May",     "June",     "July",     "August",
                                      "September", "Octomber", "November", "December"};
  QList<FilterLabelSpec> specs;
  for (int month = 0; month < 12; ++month) {
    specs.append(FilterLabelSpec{kShort[month], QString("Show invoices created in ") + kFull[month]});
  }
  specs.append(FilterLabelSpec{"ALL", "Show all invoices "});
  return specs;
}

// Only this constructor creates filter_area_, button_row_ and splitter_. SetContent uses splitter_
// without a null check, so it needs a page built here.
ListPage::ListPage(const char* name, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(name));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 0, 2, 2);
  column->setSpacing(2);

  auto* strip = new QWidget(this);
  strip->setFixedHeight(kStripHeight);
  auto* strip_row = new QHBoxLayout(strip);
  strip_row->setContentsMargins(0, 0, 2, 0);
  strip_row->setSpacing(2);
  filter_area_ = new QWidget(strip);
  // Stretch 1 gives the filter area all the spare width, which pushes the buttons to the right end
  // of the strip.
  strip_row->addWidget(filter_area_, 1);
  button_row_ = new QHBoxLayout;
  button_row_->setSpacing(3);
  strip_row->addLayout(button_row_);
  column->addWidget(strip);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(5);
  column->addWidget(splitter_, 1);
}

// Leaves filter_area_, button_row_ and splitter_ null, and adds no layout.
ListPage::ListPage(const char* name, Bare, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(name));
}

QPushButton* ListPage::AddButton(const char* name, const QString& caption, const QString& hint) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(kButtonSize);
  SetHint(button, hint);
  // On a Bare page the button is only parented to the page, and the page places it itself. It is
  // still recorded in buttons_, so it stays in the tab order.
  if (button_row_) button_row_->addWidget(button);
  buttons_.append(button);
  return button;
}

void ListPage::AddCommandButtons(const CommandHints& hints) {
  AddCommandButtons(hints, "Ne&w F5", "&Save F2", "&Delete F9");
}

void ListPage::AddCommandButtons(const CommandHints& hints, const QString& new_caption, const QString& save_caption,
                                 const QString& delete_caption) {
  new_button_ = AddButton(hints.new_name, new_caption, hints.new_hint);
  save_button_ = AddButton(hints.save_name, save_caption, hints.save_hint);
  delete_button_ = AddButton(hints.delete_name, delete_caption, hints.delete_hint);
  // Each click runs the page's virtual New, Save or Delete; the base versions do nothing.
  connect(new_button_, &QPushButton::clicked, this, [this] { New(); });
  connect(save_button_, &QPushButton::clicked, this, [this] { Save(); });
  connect(delete_button_, &QPushButton::clicked, this, [this] { Delete(); });
}

bool ListPage::HandleFunctionKey(int key) {
  QPushButton* button = nullptr;
  switch (key) {
    case Qt::Key_F2: button = save_button_; break;
    case Qt::Key_F5: button = new_button_; break;
    case Qt::Key_F9: button = delete_button_; break;
    default: return false;
  }
  // Returns false when the command buttons were never added or the command is disabled, which
  // leaves the key to the caller. The focus moves to the button before the click, as a mouse press
  // would.
  if (!button || !button->isEnabled()) return false;
  button->setFocus();
  button->click();
  return true;
}

void ListPage::SetActiveFilter(const QString& caption) {
  // Captions are compared exactly, so a caption that no label has clears the active mark on every
  // label.
  for (LinkLabel* label : filter_labels_) label->SetActive(label->text() == caption);
}

void ListPage::ApplyTabOrder() {
  QList<QWidget*> chain;
  for (LinkLabel* label : filter_labels_) chain.append(label);
  for (QPushButton* button : buttons_) chain.append(button);
  chain += TabChain();
  // Links each neighbouring pair. For labels L1 and L2 and a button B, it calls setTabOrder(L1,
  // L2) and then (L2, B). A chain of zero or one widget sets nothing.
  for (int i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void ListPage::SetContent(QWidget* grid, QWidget* editor, int grid_width) {
  splitter_->addWidget(grid);
  splitter_->addWidget(editor);
  // The grid keeps its width when the window is resized and the editor takes the change. The large
  // second size hands the editor whatever is left after grid_width.
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({grid_width, 10000});
}

void ListPage::CreateFilterLabels(const QList<FilterLabelSpec>& specs, int gap) {
  // Deletion waits for the event loop, so the old labels stay valid until control gets back there.
  for (LinkLabel* label : filter_labels_) label->deleteLater();
  filter_labels_.clear();
  // Positions use the page font, not the labels' 13-point bold or underlined font, so gap has to
  // cover the difference.
  const QFontMetrics window_font(font());
  int left = 10;
  for (const FilterLabelSpec& spec : specs) {
    auto* label = new LinkLabel(spec.caption, filter_area_);
    label->setObjectName("lFilter" + spec.caption);
    QFont label_font = label->font();
    label_font.setPointSize(13);
    label_font.setUnderline(true);
    label_font.setBold(spec.caption == QLatin1String("ALL"));
    label->setFont(label_font);
    label->SetColors(kFilterColor, kFilterHoverColor, kFilterActiveColor);
    label->setStatusTip(spec.hint);
    label->adjustSize();
    label->move(left, 10);
    label->show();
    // The caption is copied into the lambda, so each label emits its own caption after specs is
    // gone.
    connect(label, &LinkLabel::clicked, this, [this, caption = spec.caption] { emit filterPressed(caption); });
    filter_labels_.push_back(label);
    // Example: a caption 9 pixels wide with a gap of 6, starting at left 10, puts the next label
    // at left 25.
    left += window_font.horizontalAdvance(spec.caption) + gap;
  }
  // Rebuilt so that Tab reaches the new labels first.
  ApplyTabOrder();
}

}  // namespace brellum
