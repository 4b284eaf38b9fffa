/*
 * Builds the options dialog as nested tab pages whose controls carry object names equal to setting
 * keys, so ApplyValue and CollectValue find each control through Settings::Keys()[index] and
 * convert by control type. The constructor fills every control from the settings, then records
 * both the stored strings and what the controls report back. On accept, done writes the stored
 * string wherever a control still reports its opening value, so values a control would reformat
 * survive untouched. Focus leaving the tax rate and starting number edits triggers validation that
 * may pull the focus back, and messages go to optional callbacks before falling back to a message
 * box or the main window's status bar.
 */
#include "app/settings/options_dialog.h"

#include <cmath>

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/settings/logo_file.h"
#include "app/settings/option_controls.h"
#include "app/settings/setting_codecs.h"

namespace brellum {
namespace {

// Table rows edited by the reset buttons.
constexpr int kFirstLabel = 18, kLastLabel = 36;  // Edit12 .. Edit33
// Inclusive range of setting indices for the accounting terms, reset together by their page's
// button.
constexpr int kFirstTerm = 37, kLastTerm = 50;    // Edit34 .. Edit47
// Each option grid is a single setting, reset on its own.
constexpr int kPaymentOptions = 51, kShippingOptions = 52;

// Message turns the \r\n into \n only for its own message box; OnShowMessage receives the text
// unchanged.
const char kNotANumber[] =
    "Not a valid number - only valid numbers between 0 and 100 are allowed!\r\nPlease, correct it!";
const char kOutOfRange[] = "The number is not in range 0 to 100!";
const char kLastOption[] = "You must leave at least one option!";
const char kBadStartingNumber[] = "Invalid Starting number! Default value was written!";

QPushButton* NewButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  // Buttons do not take the focus on a click, so a click never triggers the
  // exit checks of the edit being typed in.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// The box has no parent until a layout places it; the content is reparented into the box.
QGroupBox* Framed(const QString& title, QWidget* content) {
  auto* box = new QGroupBox(title);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(content);
  return box;
}

// Removes blanks, control characters and character 255 from a tax name.
QString CleanTaxName(const QString& name) {
  QString clean;
  for (QChar c : name.trimmed()) {
    // Drops every code unit up to 32 (space and control characters) and 255, including spaces
    // inside the name: " V A T " becomes "VAT".
    if (c.unicode() > 32 && c.unicode() != 255) clean += c;
  }
  return clean;
}

// Gives the focus back to `widget`. When leaving it meant switching pages, the
// page is brought back once the switch that is under way has finished.
void FocusOnPage(QWidget* widget) {
  // A visible widget takes the focus at once, with no page switching.
  if (widget->isVisible()) {
    widget->setFocus(Qt::OtherFocusReason);
    return;
  }
  // A zero-delay timer runs after the current event handling, so it does not fight a tab switch
  // that is under way. Using widget as the context drops the call if the widget is destroyed
  // first.
  QTimer::singleShot(0, widget, [widget] {
    QWidget* child = widget;
    // Walks up the ancestors, with child always the direct child of parent. Every enclosing stack
    // is turned to the branch holding widget, so a page inside the Invoice tabs brings both the
    // inner and the outer tab to the front.
    for (QWidget* parent = widget->parentWidget(); parent; child = parent, parent = parent->parentWidget()) {
      auto* stack = qobject_cast<QStackedWidget*>(parent);
      if (!stack) continue;
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
        tabs->setCurrentWidget(child);  // keeps the tab bar in step
      } else {
        stack->setCurrentWidget(child);
      }
    }
    // Checked again because the walk may not have made the widget visible, for instance when the
    // dialog itself is hidden.
    if (widget->isVisible()) widget->setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace

TfrmOptions::TfrmOptions(Settings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));

  auto* pages = new QTabWidget(this);
  pages->setObjectName(QStringLiteral("PageControl1"));
  pages->addTab(BuildCompanyPage(), QStringLiteral("Company"));
  pages->addTab(BuildTaxesPage(), QStringLiteral("Taxes"));
  pages->addTab(BuildMessagesPage(), QStringLiteral("Messages"));
  pages->addTab(BuildInvoicePage(), QStringLiteral("Invoice"));
  pages->addTab(BuildPrintingPage(), QStringLiteral("Printing and numbers"));

  auto* ok = NewButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("bnOK"));
  ok->setDefault(true);
  auto* cancel = NewButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("bnCancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(buttons);

  // given_ keeps each stored string exactly as read; index i of given_, shown_ and Settings always
  // refer to the same setting.
  for (int i = 0; i < Settings::kCount; ++i) {
    given_.append(settings_.Value(i));
    ApplyValue(i, given_[i]);
  }
  // shown_ is collected only after every control has been filled, and holds what each control
  // reports for its stored value. done compares against it to tell user edits from mere
  // reformatting.
  for (int i = 0; i < Settings::kCount; ++i) shown_.append(CollectValue(i));
  // The year option's opening state is kept apart, so done can report whether it changed.
  remembered_year_check_ = findChild<QCheckBox*>(QStringLiteral("SeSkinCheckBox1"))->isChecked();
  remembered_year_ = findChild<QLineEdit*>(QStringLiteral("SeSkinEdit1"))->text();
}

TfrmOptions::~TfrmOptions() = default;

// The object name is the setting key that ApplyValue and CollectValue look up. The edit has no
// parent until a layout takes it.
QLineEdit* TfrmOptions::NewEdit(const char* key) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(key));
  return edit;
}

QWidget* TfrmOptions::BuildCompanyPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  form->addRow(QStringLiteral("Company name: "), NewEdit("Edit1"));
  form->addRow(QStringLiteral("Address: "), NewEdit("Edit2"));
  form->addRow(QString(), NewEdit("Edit3"));
  form->addRow(QString(), NewEdit("Edit4"));
  form->addRow(QStringLiteral("Phone, Fax, Email or web site: "), NewEdit("Edit5"));
  form->addRow(QString(), NewEdit("Edit6"));
  form->addRow(QString(), NewEdit("Edit7"));
  form->addRow(QStringLiteral("Tax identification number:"), NewEdit("SeSkinEdit2"));
  return page;
}

QWidget* TfrmOptions::BuildTaxesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // The lambda writes the new edits through the out-pointers into the dialog's members. Both edits
  // get the dialog as event filter for the focus-out checks and caption refresh.
  auto tax_box = [this, layout](const QString& title, const char* name_key, const char* rate_key,
                                QLineEdit** name, QLineEdit** rate) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    *name = NewEdit(name_key);
    *rate = NewEdit(rate_key);
    form->addRow(QStringLiteral(" Name: "), *name);
    form->addRow(QStringLiteral(" Rate [%]: "), *rate);
    (*name)->installEventFilter(this);
    (*rate)->installEventFilter(this);
    layout->addWidget(box);
  };
  tax_box(QStringLiteral(" TAX1 "), "Edit8", "SpinEdit1", &tax1_name_, &tax1_rate_);
  tax_box(QStringLiteral(" TAX2 "), "Edit9", "SpinEdit2", &tax2_name_, &tax2_rate_);
  // Only the first rate filters what is typed; the second is checked on leaving alone.
  tax1_rate_->installEventFilter(new CharacterFilter(QStringLiteral("0123456789."), tax1_rate_));

  // The chosen item's index is the stored value, 0 for the first item.
  auto* mode = new RadioGroup(QStringLiteral(" Second tax: "),
                              {QStringLiteral("Apply second tax on the retail price"),
                               QStringLiteral("Apply second tax on the retail price + first tax")});
  mode->setObjectName(QStringLiteral("RadioGroup1"));
  layout->addWidget(mode);
  layout->addStretch();
  return page;
}

QWidget* TfrmOptions::BuildMessagesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Framed(QStringLiteral(" Message for your customer: "), NewEdit("Edit10")));
  layout->addWidget(
      Framed(QStringLiteral(" Overdue warning to be shown on each overdue invoice: "), NewEdit("Edit11")));
  // key[4] is the digit after "Memo", so Memo1 gets the upper disclaimer title and Memo2 the lower
  // one.
  for (const char* key : {"Memo1", "Memo2"}) {
    auto* memo = new MemoEdit(4);
    memo->setObjectName(QString::fromLatin1(key));
    // Tab moves to the next control instead of typing a tab character into the memo.
    memo->setTabChangesFocus(true);
    const bool upper = key[4] == '1';
    layout->addWidget(Framed(upper ? QStringLiteral(" Upper disclaimer: ") : QStringLiteral(" Lower disclaimer: "),
                             memo));
  }
  return page;
}

QWidget* TfrmOptions::BuildInvoicePage() {
  // A tab widget nested inside the outer one; FocusOnPage switches both when an inner page has to
  // be shown.
  auto* pages = new QTabWidget;
  pages->setObjectName(QStringLiteral("PageControl2"));
  pages->addTab(BuildLogoPage(), QStringLiteral("Logo"));
  pages->addTab(BuildLabelsPage(), QStringLiteral("Labels"));
  pages->addTab(BuildTermsPage(), QStringLiteral("Accounting terms"));
  pages->addTab(BuildOptionsPage(), QStringLiteral("Payment and shipping terms"));
  pages->addTab(BuildYearPage(), QStringLiteral("Year option"));
  return pages;
}

QWidget* TfrmOptions::BuildLogoPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* show = new QCheckBox(QStringLiteral(" Display logo on invoice"));
  show->setObjectName(QStringLiteral("CheckBox1"));
  layout->addWidget(show);

  logo_ = new PictureBox;
  // The name Image1 is the setting key, so ApplyValue and CollectValue reach the PictureBox branch
  // for it.
  logo_->setObjectName(QStringLiteral("Image1"));
  auto* frame = new QScrollArea;
  frame->setWidget(logo_);
  frame->setMinimumSize(170, 120);
  layout->addWidget(frame, 1);

  auto* select = NewButton(QStringLiteral("&Select picture"), page);
  select->setObjectName(QStringLiteral("bnSelectPicture"));
  auto* clear = NewButton(QStringLiteral("Clear picture"), page);
  clear->setObjectName(QStringLiteral("bnClearPicture"));
  connect(select, &QPushButton::clicked, this, &TfrmOptions::SelectPicture);
  // Clearing passes a fixed encoded string through DecodePicture, so the cleared picture is
  // whatever that decoder yields for a stored value of that text.
  connect(clear, &QPushButton::clicked, this,
          [this] { logo_->SetPicture(DecodePicture(QStringLiteral("0,0,"))); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(select);
  buttons->addWidget(clear);
  buttons->addStretch();
  layout->addLayout(buttons);
  return page;
}

QWidget* TfrmOptions::BuildLabelsPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  // Thirteen rows: tight, so that the page is no taller than the others.
  grid->setVerticalSpacing(2);
  struct Row {
    const char* caption;
    const char* key;  // nullptr: a tax caption, shown but edited on the Taxes page
  };
  // Two columns: the invoice's heading and detail captions, then its line
  // table and summary captions, each with the tax names where they print.
  const Row left[] = {{"Invoice number:", "Edit12"}, {"Bill to:", "Edit13"},      {"Ship to:", "Edit14"},
                      {"Date:", "Edit15"},           {"Order number:", "Edit16"}, {"Sales person:", "Edit17"},
                      {"Terms:", "Edit18"},          {"Shipped by:", "Edit19"},   {"Ship date:", "Edit20"},
                      {"Tracking number:", "Edit21"}};
  const Row right[] = {{"Quantity column:", "Edit22"},   {"Item column:", "Edit23"},
                       {"Description column:", "Edit24"}, {"First tax column:", nullptr},
                       {"Second tax column:", nullptr},   {"Unit price column:", "Edit26"},
                       {"Line total column:", "Edit27"},  {"Notes:", "Edit28"},
                       {"Subtotal:", "Edit29"},           {"Shipping:", "Edit30"},
                       {"First tax:", nullptr},           {"Second tax:", nullptr},
                       {"Grand total:", "Edit33"}};
  // Captions are named in placement order, but slots reorder them. lTax1Column goes to slot 0,
  // lTax2Column to 2, lTax1Summary to 1 and lTax2Summary to 3, giving RefreshTaxCaptions tax 1 in
  // slots 0 and 1 and tax 2 in slots 2 and 3.
  const char* caption_names[4] = {"lTax1Column", "lTax2Column", "lTax1Summary", "lTax2Summary"};
  const int caption_slots[4] = {0, 2, 1, 3};  // Tax1 column, Tax1 summary, Tax2 column, Tax2 summary
  int next_caption = 0;
  // Rows with a key get an edit. Rows without one take the next caption name and slot, so the four
  // nullptr rows of right must match the four entries of caption_names.
  auto place = [&](const Row* rows, int count, int column) {
    for (int r = 0; r < count; ++r) {
      grid->addWidget(new QLabel(QString::fromLatin1(rows[r].caption)), r, column);
      if (rows[r].key) {
        grid->addWidget(NewEdit(rows[r].key), r, column + 1);
        continue;
      }
      auto* caption = new QLabel;
      caption->setObjectName(QString::fromLatin1(caption_names[next_caption]));
      tax_captions_[caption_slots[next_caption]] = caption;
      ++next_caption;
      grid->addWidget(caption, r, column + 1);
    }
  };
  // The left list fills grid columns 0 and 1, the right list columns 2 and 3.
  place(left, int(std::size(left)), 0);
  place(right, int(std::size(right)), 2);

  auto* reset = NewButton(QStringLiteral("&Reset labels"), page);
  reset->setObjectName(QStringLiteral("bnResetLabels"));
  // The captions are re-read from the tax name edits after the reset, since they show those names
  // rather than a setting of their own.
  connect(reset, &QPushButton::clicked, this, [this] {
    ApplyDefaults(kFirstLabel, kLastLabel);
    RefreshTaxCaptions();
  });
  // The reset button goes in the row just below the longer right column, in its edit column; the
  // stretch below keeps all rows at the top.
  grid->addWidget(reset, int(std::size(right)), 3, Qt::AlignRight);
  grid->setRowStretch(int(std::size(right)) + 1, 1);
  return page;
}

QWidget* TfrmOptions::BuildTermsPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  const std::pair<const char*, const char*> terms[] = {
      {" Invoice: ", "Edit34"},   {"Estimate: ", "Edit35"},       {" Receipt: ", "Edit36"},
      {"Quote: ", "Edit37"},      {" Statement: ", "Edit38"},     {"Purchase order: ", "Edit39"},
      {"Credit memo: ", "Edit40"}, {"Bill: ", "Edit41"},           {"Draft: ", "Edit42"},
      {"Pay later: ", "Edit43"},  {"Net: ", "Edit44"},            {"Due on receipt: ", "Edit45"},
      {" Paid by: ", "Edit46"},   {" days: ", "Edit47"}};
  // half rounds up: 14 terms give 7, so terms 0 to 6 fill columns 0 and 1, and terms 7 to 13 fill
  // columns 2 and 3. Term 9 lands in row 2, column 2.
  const int half = int(std::size(terms) + 1) / 2;
  for (int i = 0; i < int(std::size(terms)); ++i) {
    const int row = i % half, column = (i / half) * 2;
    grid->addWidget(new QLabel(QString::fromLatin1(terms[i].first)), row, column);
    grid->addWidget(NewEdit(terms[i].second), row, column + 1);
  }
  auto* reset = NewButton(QStringLiteral("&Reset terms"), page);
  reset->setObjectName(QStringLiteral("bnResetTerms"));
  connect(reset, &QPushButton::clicked, this, [this] { ApplyDefaults(kFirstTerm, kLastTerm); });
  // The button sits under the second column of terms, in the first free row.
  grid->addWidget(reset, half, 3, Qt::AlignRight);
  grid->setRowStretch(half + 1, 1);
  return page;
}

QWidget* TfrmOptions::BuildOptionsPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  struct Spec {
    const char* title;
    const char* key;
    QStringList headers;
    const char* add;
    const char* remove;
    const char* reset;
    int defaults_row;
    OptionGrid** grid;
    QLineEdit** edit;
    QPushButton** add_button;
  };
  // Both boxes share one construction loop. The pointer fields let each pass store its grid, entry
  // and Add button in the matching members.
  const Spec specs[] = {
      {" Payment options: ", "StringGrid1", {QStringLiteral("Payment type"), QStringLiteral("Default")}, "&Add ->",
       "&Remove", "Reset payment options", kPaymentOptions, &payment_grid_, &payment_edit_, &payment_add_},
      {" Shipping options: ", "StringGrid2", {QStringLiteral("Shipping type"), QString()}, "A&dd ->", "R&emove",
       "Reset shipping options", kShippingOptions, &shipping_grid_, &shipping_edit_, &shipping_add_},
  };
  for (const Spec& spec : specs) {
    auto* box = new QGroupBox(QString::fromLatin1(spec.title));
    auto* grid_layout = new QGridLayout(box);
    auto* grid = new OptionGrid(spec.headers);
    grid->setObjectName(QString::fromLatin1(spec.key));
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(spec.key) + QStringLiteral("Entry"));
    auto* add = NewButton(QString::fromLatin1(spec.add), box);
    auto* remove = NewButton(QString::fromLatin1(spec.remove), box);
    auto* reset = NewButton(QString::fromLatin1(spec.reset), box);
    *spec.grid = grid;
    *spec.edit = edit;
    *spec.add_button = add;

    // Add is enabled only while the entry has text. showEvent sets the starting state, because no
    // textChanged is emitted before the entry is first edited.
    connect(edit, &QLineEdit::textChanged, add, [add](const QString& text) { add->setEnabled(!text.isEmpty()); });
    // Clearing the entry after adding also disables Add through the textChanged connection above.
    connect(add, &QPushButton::clicked, this, [grid, edit] {
      grid->AddOption(edit->text());
      edit->clear();
    });
    connect(remove, &QPushButton::clicked, this, [this, grid] { RemoveOption(grid); });
    const int row = spec.defaults_row;
    // row is captured by value, so each reset applies the settings default of its own grid only.
    connect(reset, &QPushButton::clicked, this, [this, row] { ApplyDefaults(row, row); });

    grid_layout->addWidget(grid, 0, 0, 1, 3);
    grid_layout->addWidget(edit, 1, 0, 1, 2);
    grid_layout->addWidget(add, 1, 2);
    grid_layout->addWidget(remove, 2, 0);
    // Only the payment grid gets a button to mark its default.
    if (grid == payment_grid_) {
      auto* mark = NewButton(QStringLiteral("Mark as default"), box);
      connect(mark, &QPushButton::clicked, grid, &OptionGrid::MarkCurrentAsDefault);
      grid_layout->addWidget(mark, 2, 1);
      add->setObjectName(QStringLiteral("bnAddPayment"));
      remove->setObjectName(QStringLiteral("bnRemovePayment"));
      mark->setObjectName(QStringLiteral("bnMarkDefault"));
      reset->setObjectName(QStringLiteral("bnResetPayment"));
    } else {
      // The shipping list keeps its default mark in a column it does not show.
      grid->setColumnHidden(1, true);
      add->setObjectName(QStringLiteral("bnAddShipping"));
      remove->setObjectName(QStringLiteral("bnRemoveShipping"));
      reset->setObjectName(QStringLiteral("bnResetShipping"));
    }
    grid_layout->addWidget(reset, 2, 2);
    layout->addWidget(box);
  }
  // Payment type column sized to its text, shipping type column stretched across the grid.
  payment_grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  shipping_grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  return page;
}

QWidget* TfrmOptions::BuildPrintingPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* address = new QCheckBox(QStringLiteral("Print company address and contact information"));
  address->setObjectName(QStringLiteral("CheckBox2"));
  auto* number = new QCheckBox(QStringLiteral("Print invoice number"));
  number->setObjectName(QStringLiteral("CheckBox3"));
  layout->addWidget(address);
  layout->addWidget(number);
  auto* form = new QFormLayout;
  starting_number_ = NewEdit("Edit50");
  // The digits-only filter drops other typed characters; the dialog's own filter runs the
  // focus-out check, which catches pasted or empty text.
  starting_number_->installEventFilter(new CharacterFilter(QStringLiteral("0123456789"), starting_number_));
  starting_number_->installEventFilter(this);
  form->addRow(QStringLiteral(" Starting number: "), starting_number_);
  form->addRow(QStringLiteral(" Currency symbol: "), NewEdit("Edit51"));
  layout->addLayout(form);
  layout->addStretch();
  return page;
}

QWidget* TfrmOptions::BuildYearPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  auto* only = new QCheckBox(QStringLiteral(" Show only invoices in the year: "));
  only->setObjectName(QStringLiteral("SeSkinCheckBox1"));
  layout->addWidget(only);
  layout->addWidget(NewEdit("SeSkinEdit1"));
  layout->addStretch();
  // Wrapping the row in a stretched column keeps it at the top of the page.
  auto* outer = new QWidget;
  auto* column = new QVBoxLayout(outer);
  column->addWidget(page);
  column->addStretch();
  return outer;
}

void TfrmOptions::ApplyValue(int index, const QString& value) {
  // A key whose control is not found leaves control null, and every cast below then fails, so
  // nothing is applied.
  QWidget* control = findChild<QWidget*>(Settings::Keys()[index]);
  if (auto* grid = qobject_cast<OptionGrid*>(control)) {
    grid->SetOptions(DecodeOptionList(value));
  } else if (auto* picture = qobject_cast<PictureBox*>(control)) {
    picture->SetPicture(DecodePicture(value));
  } else if (auto* group = qobject_cast<RadioGroup*>(control)) {
    bool ok = false;
    // Surrounding blanks are ignored, so " 1 " chooses item 1; text that is not an integer chooses
    // nothing.
    const int item = value.trimmed().toInt(&ok);
    group->SetItemIndex(ok ? item : -1);
  } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
    // Only the exact text "1" checks the box; anything else unchecks it.
    check->setChecked(value == u"1");
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    memo->setPlainText(DecodeMemo(value));
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(value);
  }
}

// Branches are tried in the same order as in ApplyValue, so each control is read back the way it
// was filled.
QString TfrmOptions::CollectValue(int index) const {
  const QWidget* control = findChild<QWidget*>(Settings::Keys()[index]);
  if (auto* grid = qobject_cast<const OptionGrid*>(control)) return EncodeOptionList(grid->Options());
  if (auto* picture = qobject_cast<const PictureBox*>(control)) return EncodePicture(picture->Picture());
  if (auto* group = qobject_cast<const RadioGroup*>(control)) return QString::number(group->ItemIndex());
  if (auto* check = qobject_cast<const QCheckBox*>(control)) {
    return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
  }
  if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return EncodeMemo(memo->toPlainText());
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  // A setting with no control on the dialog returns its stored value, so done writes it back
  // unchanged.
  return settings_.Value(index);
}

void TfrmOptions::ApplyDefaults(int first, int last) {
  // Both bounds are inclusive; only the controls change, and settings_ stays untouched until done.
  for (int i = first; i <= last; ++i) ApplyValue(i, Settings::DefaultValue(i));
}

// Slot order is fixed by caption_slots in BuildLabelsPage: tax 1 column, tax 1 summary, tax 2
// column, tax 2 summary.
void TfrmOptions::RefreshTaxCaptions() {
  tax_captions_[0]->setText(tax1_name_->text());
  tax_captions_[1]->setText(tax1_name_->text());
  tax_captions_[2]->setText(tax2_name_->text());
  tax_captions_[3]->setText(tax2_name_->text());
}

void TfrmOptions::CleanUpTaxNames() {
  tax1_name_->setText(CleanTaxName(tax1_name_->text()));
  tax2_name_->setText(CleanTaxName(tax2_name_->text()));
  // A tax without a name loses its rate.
  if (tax2_name_->text().isEmpty()) tax2_rate_->clear();
  if (tax1_name_->text().isEmpty()) tax1_rate_->clear();
  // A single tax is always the first one.
  if (!tax2_name_->text().isEmpty() && tax1_name_->text().isEmpty()) {
    tax1_name_->setText(tax2_name_->text());
    tax1_rate_->setText(tax2_rate_->text());
    tax2_name_->clear();
    tax2_rate_->clear();
  }
}

void TfrmOptions::CheckTaxRate(QLineEdit* rate, QLineEdit* name) {
  // A rate for an unnamed tax is not checked, since CleanUpTaxNames discards it.
  if (name->text().isEmpty()) return;
  bool ok = false;
  const double value = rate->text().toDouble(&ok);
  const char* error = nullptr;
  if (!ok || !std::isfinite(value)) {
    error = kNotANumber;
  } else if (value < 0 || value > 100) {
    error = kOutOfRange;
  }
  if (!error) return;
  Message(QString::fromLatin1(error));
  // The text is left as typed; only the focus is sent back so the user corrects it.
  FocusOnPage(rate);
}

void TfrmOptions::CheckStartingNumber() {
  bool ok = false;
  // toInt fails on empty text and on values beyond int's range.
  starting_number_->text().toInt(&ok);
  if (ok) return;
  // The restored value is the one in settings_, not the text shown when the dialog opened.
  starting_number_->setText(settings_.Value(u"Edit50"));
  FocusOnPage(starting_number_);
  Status(QString::fromLatin1(kBadStartingNumber), true);
}

void TfrmOptions::RemoveOption(OptionGrid* grid) {
  // A message appears only when the grid refuses, that is on its last row; removing with no
  // current row is silent.
  if (!grid->RemoveCurrentOption()) Message(QString::fromLatin1(kLastOption));
}

bool TfrmOptions::LoadPictureFile(const QString& path) {
  const LogoFile logo = LoadLogoFile(path);
  const QString name = QFileInfo(path).fileName();
  // On an error the shown picture is left as it was.
  if (!logo.error.isEmpty()) {
    Message(QStringLiteral("The picture %1 was not loaded: %2.").arg(name, logo.error));
    return false;
  }
  logo_->SetPicture(logo.picture);
  // Warnings do not stop the load: the partly read picture is shown and the warnings are listed
  // one per line.
  if (!logo.warnings.isEmpty()) {
    Message(QStringLiteral("The picture %1 is damaged; it was loaded as far as it could be read:\n%2")
                .arg(name, logo.warnings.join(u'\n')));
  }
  return true;
}

void TfrmOptions::SelectPicture() {
  // Upper-case patterns are listed as well, so file systems that compare case still match them.
  const QString filter = QStringLiteral(
      "All (*.jpg *.jpeg *.jif *.jfif *.bmp *.JPG *.JPEG *.JIF *.JFIF *.BMP);;"
      "JPEG Image File (*.jpg *.jpeg *.jif *.jfif *.JPG *.JPEG *.JIF *.JFIF);;"
      "Bitmaps (*.bmp *.BMP)");
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select picture"), QString(), filter);
  if (!path.isEmpty()) LoadPictureFile(path);
}

void TfrmOptions::Message(const QString& text) {
  // A set callback takes the place of the message box entirely.
  if (OnShowMessage) {
    OnShowMessage(text);
    return;
  }
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), shown);
}

void TfrmOptions::Status(const QString& text, bool error) {
  if (OnStatusMessage) {
    OnStatusMessage(text, error);
    return;
  }
  // The status bar is looked up on the top-level window of the parent, and used only when that is
  // a QMainWindow.
  auto* main = parentWidget() ? qobject_cast<QMainWindow*>(parentWidget()->window()) : nullptr;
  // Shown for ten seconds; with no main window or status bar the message is dropped.
  if (auto* bar = main ? main->findChild<QStatusBar*>() : nullptr) bar->showMessage(text, 10000);
}

void TfrmOptions::showEvent(QShowEvent* event) {
  // The Add buttons' state is set from the entries here, because no textChanged fires before the
  // first edit.
  payment_add_->setEnabled(!payment_edit_->text().isEmpty());
  shipping_add_->setEnabled(!shipping_edit_->text().isEmpty());
  RefreshTaxCaptions();
  logo_->adjustSize();
  QDialog::showEvent(event);
  // Runs after the base handler, once the dialog is being shown.
  KeepStatusBarInSight();
}

void TfrmOptions::KeepStatusBarInSight() {
  // The dialog's status messages go to the main window's status bar; centred
  // over a window not much taller than itself, the dialog would cover it.
  auto* main = parentWidget() ? qobject_cast<QMainWindow*>(parentWidget()->window()) : nullptr;
  auto* bar = main ? main->findChild<QStatusBar*>() : nullptr;
  if (!bar || !bar->isVisible()) return;
  const QRect bar_area(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  const QRect frame = frameGeometry();
  if (!frame.intersects(bar_area)) return;
  // Places the dialog's frame bottom at the bar's top, but not above the screen's available area.
  // With the bar top at 900 and a frame 700 tall, top is 200.
  int top = bar_area.top() - frame.height();
  if (const QScreen* shown_on = screen()) top = std::max(top, shown_on->availableGeometry().top());
  // Moves by the frame's shift, so the frame offset over y() is kept: a frame top of 300 moves up
  // by 100.
  move(x(), y() + top - frame.top());
}

bool TfrmOptions::eventFilter(QObject* watched, QEvent* event) {
  // checking_exit_ stops a check that moves the focus from setting off another check on the edit
  // it leaves.
  if (event->type() != QEvent::FocusOut || checking_exit_) return QDialog::eventFilter(watched, event);
  // Only a move of the focus to another control of this dialog counts as leaving.
  switch (static_cast<QFocusEvent*>(event)->reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
      return QDialog::eventFilter(watched, event);
    default:
      break;
  }
  // While one check runs (and returns the focus), other edits are not checked.
  checking_exit_ = true;
  if (watched == tax1_rate_) {
    CheckTaxRate(tax1_rate_, tax1_name_);
  } else if (watched == tax2_rate_) {
    CheckTaxRate(tax2_rate_, tax2_name_);
  } else if (watched == starting_number_) {
    CheckStartingNumber();
  } else if (watched == tax1_name_ || watched == tax2_name_) {
    RefreshTaxCaptions();
  }
  checking_exit_ = false;
  // The focus-out is never consumed, so the edit still handles it.
  return QDialog::eventFilter(watched, event);
}

void TfrmOptions::done(int result) {
  // Tax names are cleaned on every close, Cancel included, though only an accepted close stores
  // them.
  CleanUpTaxNames();
  if (result == QDialog::Accepted) {
    for (int i = 0; i < Settings::kCount; ++i) {
      const QString value = CollectValue(i);
      // A control that still reports its opening value gets its original stored string back, so a
      // value the control would reformat is left as it was stored.
      settings_.SetValue(i, value == shown_[i] ? given_[i] : value);
    }
    const bool year_check = findChild<QCheckBox*>(QStringLiteral("SeSkinCheckBox1"))->isChecked();
    const QString year = findChild<QLineEdit*>(QStringLiteral("SeSkinEdit1"))->text();
    // Toggling the box counts as a change; a different year counts only while the box is checked.
    year_option_changed_ = year_check != remembered_year_check_ || (year_check && year != remembered_year_);
    // Saving runs only when a path is set. A failed save shows a message, but the dialog still
    // closes with the accepted result.
    if (!settings_path_.isEmpty() && !settings_.Save(settings_path_)) {
      Message(QStringLiteral("The settings could not be written to %1.").arg(settings_path_));
    }
  }
  QDialog::done(result);
}

}  // namespace brellum
