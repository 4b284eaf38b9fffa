/*
 * Builds the customer page: a list grid with CSV export and import commands under it, and an
 * editor panel holding a bill-to name and three address lines, a ship-to name and three address
 * lines, phone, fax, e-mail and a notes memo. Each editor is bound to a store field by name
 * through Bind or BindMemo, and the base RecordPage works with the bound record. The page itself
 * lays out the widgets, answers the base class's questions (how to create a record, where focus
 * starts, which controls are editable, the tab chain) and adds the Replicate command. Every widget
 * named in those answers exists before ApplyTabOrder and Attach run at the end of the constructor.
 */
#include "app/invoicing/customers_page.h"

#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/data/list_store.h"
#include "app/invoicing/csv_commands.h"
#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"

namespace brellum {
namespace {
// Minimum width of the editor panel; it also sets the third SetContent argument: 771 - 446 - 9 =
// 316.
constexpr int kEditorWidth = 446;
// Height of every single-line edit placed by edit_in.
constexpr int kEditHeight = 22;
}  // namespace

CustomersPage::CustomersPage(QWidget* parent) : RecordPage("tsCustomersPage", parent) {
  // Name and hint pairs for the three commands, in the order new, save, delete.
  AddCommandButtons({"bnNewCustomer", "Create a new customer", "bnSaveCustomer", "Save current customer to database",
                     "bnDeleteCustomer", "Delete current customer"});
  // Tied to the customers table; its UnderGrid wraps the grid at the end, and its export and
  // import buttons join the tab chain.
  csv_ = new CsvCommands(this, BusinessDatabase::Table::kCustomers);

  grid_ = new ListGrid(this);
  grid_->setObjectName("grCustomers");
  SetHint(grid_, "List of customers");
  // Headers, widths and alignments each list two columns; keep the three lists the same length.
  grid_->SetHeaders({"ID", "Customers"});
  grid_->SetColWidths({64, 250});
  grid_->SetColAlignments({Qt::AlignRight, Qt::AlignLeft});
  SetGrid(grid_);

  auto* editor = new QWidget(this);
  editor->setObjectName("pnCustomerEditor");
  editor->setMinimumWidth(kEditorWidth);

  // Bill-to block at the left, ship-to block at the right, the replicate
  // button between them.
  auto edit_in = [](QGroupBox* box, const char* name, int top, const QString& hint) {
    // The edit spans the box less an 8-pixel margin on each side: a 200-wide box gives a 184-wide
    // edit at x 8.
    auto* edit = MakeEdit(box, name, QRect(8, top, box->width() - 16, kEditHeight), hint);
    return edit;
  };
  // Bill-to boxes span x 6 to 206, the replicate button 210 to 238 and the ship-to boxes start at
  // 242, leaving 4-pixel gaps.
  QGroupBox* bill_to = MakeBox(editor, "gbBillTo", " Bill to: ", QRect(6, 2, 200, 50));
  bill_to_ = edit_in(bill_to, "billToEdit", 20, "Customer name. This field is required");
  QGroupBox* bill_address = MakeBox(editor, "gbBillAddress", " Billing address: ", QRect(6, 56, 200, 104));
  bill_address_[0] = edit_in(bill_address, "billAddress1Edit", 20, "First address of the customer");
  bill_address_[1] = edit_in(bill_address, "billAddress2Edit", 46, "Second address of the customer");
  bill_address_[2] = edit_in(bill_address, "billAddress3Edit", 72, "Third address of the customer");

  replicate_ = Place<QToolButton>(editor, "replicateButton", QRect(210, 70, 28, 28));
  replicate_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  replicate_->setFocusPolicy(Qt::TabFocus);  // a click leaves the caret where it was
  SetHint(replicate_, "Replicate name and addresses of customer to receiver name and addresses");
  // Replicate also runs from code, so it checks the button's own enabled state.
  connect(replicate_, &QToolButton::clicked, this, &CustomersPage::Replicate);

  QGroupBox* ship_to = MakeBox(editor, "gbShipTo", " Ship to: ", QRect(242, 2, 200, 50));
  ship_to_ = edit_in(ship_to, "shipToEdit", 20, "Receiver name");
  QGroupBox* ship_address = MakeBox(editor, "gbShipAddress", " Shipping address: ", QRect(242, 56, 200, 104));
  ship_address_[0] = edit_in(ship_address, "shipAddress1Edit", 20, "First address of receiver");
  ship_address_[1] = edit_in(ship_address, "shipAddress2Edit", 46, "Second address of receiver");
  ship_address_[2] = edit_in(ship_address, "shipAddress3Edit", 72, "Third address of receiver");

  QGroupBox* phone = MakeBox(editor, "gbPhone", " Phone: ", QRect(6, 164, 140, 50));
  phone_ = edit_in(phone, "phoneEdit", 20, "Customer phone");
  QGroupBox* fax = MakeBox(editor, "gbFax", " Fax: ", QRect(150, 164, 140, 50));
  fax_ = edit_in(fax, "faxEdit", 20, "Customer fax");
  QGroupBox* email = MakeBox(editor, "gbEmail", " E-mail: ", QRect(294, 164, 148, 50));
  email_ = edit_in(email, "emailEdit", 20, "Customer e-mail address");

  QGroupBox* notes = MakeBox(editor, "gbNotes", " Notes: ", QRect(6, 218, 436, 224));
  // The memo fits its box with 8 pixels to spare on each side: 8 + 420 = 428 of 436.
  notes_ = MakeMemo(notes, "customerNotesMemo", QRect(8, 20, 420, 196), "Remarks regarding the customer");

  // Order matters: the loop pairs edits[i] with EditorFields()[i] by index, so this list and the
  // store's field list must match one for one, with at least eleven fields.
  const QList<QLineEdit*> edits = {bill_to_,         bill_address_[0], bill_address_[1], bill_address_[2],
                                   ship_to_,         ship_address_[0], ship_address_[1], ship_address_[2],
                                   phone_,           fax_,             email_};
  const std::vector<const char*>& fields = CustomerStore::EditorFields();
  for (int i = 0; i < edits.size(); ++i) {
    // Indices 8 and 9 are phone and fax, limited to 50 characters; every other edit, e-mail (index
    // 10) included, takes 250.
    edits[i]->setMaxLength(i >= 8 && i <= 9 ? 50 : 250);
    Bind(edits[i], fields[size_t(i)]);
    SetDisabledLook(edits[i]);
  }
  // Notes is bound by its fixed field name, apart from the indexed list.
  BindMemo(notes_, "Notes");
  SetDisabledLook(notes_);

  // 771 - 446 - 9 = 316.
  SetContent(csv_->UnderGrid(grid_), editor, 771 - kEditorWidth - 9);
  ApplyTabOrder();
  Attach(nullptr);
}

// Assumes the attached store is a CustomerStore; the new record gets no values from this page.
void CustomersPage::CreateRecord() { static_cast<CustomerStore*>(Store())->New(); }

// Focus starts on the bill-to name, the one field its hint marks as required.
QWidget* CustomersPage::FirstEditor() const { return bill_to_; }

QList<QWidget*> CustomersPage::EditableControls() const {
  // The replicate button is listed with the editors, so it is enabled and disabled with them, and
  // Replicate's guard follows that state.
  return {bill_to_, bill_address_[0], bill_address_[1], bill_address_[2], ship_to_, ship_address_[0],
          ship_address_[1], ship_address_[2], phone_, fax_, email_, notes_, replicate_};
}

QList<QWidget*> CustomersPage::TabChain() const {
  // Screen order: grid, CSV buttons, bill-to block, replicate button, ship-to block, contact
  // edits, notes.
  return {grid_,           csv_->ExportButton(), csv_->ImportButton(), bill_to_,         bill_address_[0],
          bill_address_[1], bill_address_[2],   replicate_,           ship_to_,         ship_address_[0],
          ship_address_[1], ship_address_[2],   phone_,               fax_,             email_,
          notes_};
}

void CustomersPage::Replicate() {
  // A direct call while the button is disabled changes nothing.
  if (!replicate_->isEnabled()) return;
  ship_to_->setText(bill_to_->text());
  // Index by index, address i goes to address i; phone, fax and e-mail are not copied.
  for (int i = 0; i < 3; ++i) ship_address_[i]->setText(bill_address_[i]->text());
  // Reported once, after all four edits are written.
  EditorsChanged();
}

}  // namespace brellum
