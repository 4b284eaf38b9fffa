/*
 * Helpers for the printing tests: fixed invoice and line records built from literal amounts, and a
 * reader that runs pdftotext -bbox on a PDF. The reader turns the word boxes into millimetres, one
 * list of words per page. Tests then look words up by text with FindWord, or join a page's words,
 * in the order pdftotext gives them, with PageText.
 */
#pragma once
// Shared by the printing tests: a sample invoice and reading a PDF back
// through poppler's pdftotext.

#include <vector>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

#include "app/data/invoice_record.h"
#include "app/money/money.h"

namespace brellum::testing {

// Dereferences the parse result, so only well-formed amounts may be passed.
inline Money M(const char* text) { return *Money::Parse(text); }

// The tests depend on these values: dated 1 March with 30 days' terms, shipping 12.50, and
// "Harbour" and "United" each printed twice, in the bill-to and ship-to blocks.
inline InvoiceRecord SampleInvoice() {
  InvoiceRecord r;
  r.id = 7;
  r.number = "1000";
  r.bill_to = "Harbour Supplies Ltd";
  r.bill_address[0] = "12 Quay Road";
  r.bill_address[1] = "Portsmouth PO1 3AX";
  r.bill_address[2] = "United Kingdom";
  r.ship_to = "Harbour Supplies Warehouse";
  r.ship_address[0] = "Unit 4, Dock Lane";
  r.ship_address[1] = "Portsmouth PO2 8QL";
  r.ship_address[2] = "United Kingdom";
  r.type = "Invoice";
  r.allow_terms = true;
  r.term_type = "Pay Later";
  r.term_net_or_paid = "30";
  r.date = QDate(2024, 3, 1);
  r.order_number = "PO-4471";
  r.sales_person = "Dana";
  r.shipped_by = "UPS";
  r.allow_ship_date = true;
  r.ship_date = QDate(2024, 3, 4);
  r.shipping = M("12.5");
  r.tracking_no = "1Z999AA10123456784";
  r.notes = "Deliver to the side door.";
  return r;
}

inline LineRecord Line(int64_t id, const char* description, const char* quantity, const char* price,
                       const char* tax1 = "7", const char* tax2 = "7.5") {
  LineRecord l;
  l.id = id;
  l.description = description;
  l.quantity = M(quantity);
  l.price = M(price);
  l.tax1 = M(tax1);
  l.tax2 = M(tax2);
  return l;
}

// One word of a PDF page as pdftotext -bbox gives it, in millimetres.
struct PdfWord {
  QString text;
  double left, top, right, bottom;
};
using PdfPage = std::vector<PdfWord>;

inline bool HavePdfToText() { return !QStandardPaths::findExecutable("pdftotext").isEmpty(); }

inline std::vector<PdfPage> ReadPdfWords(const QString& path) {
  QProcess p;
  p.start("pdftotext", {"-bbox", path, "-"});
  p.waitForFinished(-1);
  const QString xml = QString::fromUtf8(p.readAllStandardOutput());
  std::vector<PdfPage> pages;
  // Matches either a page opening tag, which starts a new page, or one word element with its four
  // coordinates and text.
  static const QRegularExpression kTag(
      R"re(<page [^>]*>|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  // pdftotext reports points; 72 points make an inch of 25.4 mm, so 100 pt is 35.28 mm.
  constexpr double kPt = 25.4 / 72.0;
  for (const QRegularExpressionMatch& m : kTag.globalMatch(xml)) {
    if (m.captured(0).startsWith("<page")) {
      pages.emplace_back();
      continue;
    }
    QString text = m.captured(5);
    // Undoes the XML escapes pdftotext writes, so a word such as "A&B" compares as typed.
    text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'");
    pages.back().push_back({text, m.captured(1).toDouble() * kPt, m.captured(2).toDouble() * kPt,
                            m.captured(3).toDouble() * kPt, m.captured(4).toDouble() * kPt});
  }
  return pages;
}

// The first word with that text on the page, or null.
inline const PdfWord* FindWord(const PdfPage& page, const QString& text) {
  for (const PdfWord& w : page) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

inline QString PageText(const PdfPage& page) {
  QStringList words;
  for (const PdfWord& w : page) words.append(w.text);
  return words.join(' ');
}

}  // namespace brellum::testing
