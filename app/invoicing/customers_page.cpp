#include "app/invoicing/customers_page.h"

#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/widgets/editor_widgets.h"
#include "app/widgets/list_grid.h"

namespace brellum {
namespace {
constexpr int kEditorWidth = 446;
constexpr int kEditHeight = 22;
}  // namespace

CustomersPage::CustomersPage(QWidget* parent) : ListPage("tsCustomersPage", parent) {
  bnNewCustomer = AddButton("bnNewCustomer", "Ne&w F5", "Create a new customer");
  bnSaveCustomer = AddButton("bnSaveCustomer", "&Save F2", "Save current customer to database");
  bnDeleteCustomer = AddButton("bnDeleteCustomer", "&Delete F9", "Delete current customer");

  grCustomers = new ListGrid(this);
  grCustomers->setObjectName("grCustomers");
  SetHint(grCustomers, "List of customers");
  grCustomers->SetHeaders({"ID", "Customers"});
  grCustomers->SetColWidths({64, 250});
  grCustomers->SetColAlignments({Qt::AlignRight, Qt::AlignLeft});

  auto* editor = new QWidget(this);
  editor->setObjectName("pnCustomerEditor");
  editor->setMinimumWidth(kEditorWidth);

  // Bill-to block at the left, ship-to block at the right, the replicate
  // button between them.
  auto edit_in = [](QGroupBox* box, const char* name, int top, const QString& hint) {
    return MakeEdit(box, name, QRect(8, top, box->width() - 16, kEditHeight), hint);
  };
  QGroupBox* bill_to = MakeBox(editor, "gbBillTo", " Bill to: ", QRect(6, 2, 200, 50));
  DBEdit1 = edit_in(bill_to, "DBEdit1", 20, "Customer name. This field is required");
  QGroupBox* bill_address =
      MakeBox(editor, "gbBillAddress", " Billing address: ", QRect(6, 56, 200, 104));
  DBEdit2 = edit_in(bill_address, "DBEdit2", 20, "First address of the customer");
  DBEdit3 = edit_in(bill_address, "DBEdit3", 46, "Second address of the customer");
  DBEdit4 = edit_in(bill_address, "DBEdit4", 72, "Third address of the customer");

  bnDuplicateCustomer = Place<QToolButton>(editor, "bnDuplicateCustomer", QRect(210, 70, 28, 28));
  bnDuplicateCustomer->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  SetHint(bnDuplicateCustomer,
          "Replicate name and addresses of customer to receiver name and addresses");

  QGroupBox* ship_to = MakeBox(editor, "gbShipTo", " Ship to: ", QRect(242, 2, 200, 50));
  DBEdit5 = edit_in(ship_to, "DBEdit5", 20, "Receiver name");
  QGroupBox* ship_address =
      MakeBox(editor, "gbShipAddress", " Shipping address: ", QRect(242, 56, 200, 104));
  DBEdit6 = edit_in(ship_address, "DBEdit6", 20, "First address of receiver");
  DBEdit7 = edit_in(ship_address, "DBEdit7", 46, "Second address of receiver");
  DBEdit8 = edit_in(ship_address, "DBEdit8", 72, "Third address of receiver");

  QGroupBox* phone = MakeBox(editor, "gbPhone", " Phone: ", QRect(6, 164, 140, 50));
  DBEdit9 = edit_in(phone, "DBEdit9", 20, "Customer phone");
  QGroupBox* fax = MakeBox(editor, "gbFax", " Fax: ", QRect(150, 164, 140, 50));
  DBEdit10 = edit_in(fax, "DBEdit10", 20, "Customer fax");
  QGroupBox* email = MakeBox(editor, "gbEmail", " E-mail: ", QRect(294, 164, 148, 50));
  DBEdit11 = edit_in(email, "DBEdit11", 20, "Customer e-mail address");

  QGroupBox* notes = MakeBox(editor, "gbNotes", " Notes: ", QRect(6, 218, 436, 224));
  DBMemo1 = MakeMemo(notes, "DBMemo1", QRect(8, 20, 420, 196), "Remarks regarding the customer");

  SetContent(grCustomers, editor, 771 - kEditorWidth - 9);
}

QList<QLineEdit*> CustomersPage::Editors() const {
  return {DBEdit1, DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6,
          DBEdit7, DBEdit8, DBEdit9, DBEdit10, DBEdit11};
}

}  // namespace brellum
