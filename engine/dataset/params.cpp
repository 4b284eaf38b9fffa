/*
 * Implements the parameter list: each TParam holds a name, a data type, a Variant value and a
 * bound flag, and TParams owns its parameters through unique_ptr in a vector, found by SameName so
 * letter case is ignored. The typed setters all go through Store, which fixes the data type along
 * with the value, while SetValue only infers a type when none is set. ParseSQL scans SQL text
 * once, copying quoted text and comments through unchanged and turning each marker into '?'. With
 * do_create it rebuilds the list from the collected names and carries old values over by name
 * through AssignValues.
 */
#include "engine/dataset/params.h"

#include "engine/dataset/db_error.h"
#include "engine/dataset/name_compare.h"

namespace frim {
namespace {

// Maps a Variant's type to the field type SetValue records for an untyped parameter. 8-bit values
// widen to ftSmallint, varLongWord goes to ftLargeint, and a byte array becomes ftBlob. Any other
// type gives ftUnknown, so the parameter's type stays open for a later SetValue.
TFieldType TypeOfVariant(const Variant& v) {
  switch (v.VarType()) {
    case varSmallint:
    case varShortInt:
    case varByte: return ftSmallint;
    case varWord: return ftWord;
    case varInteger: return ftInteger;
    case varLongWord:
    case varInt64: return ftLargeint;
    case varSingle:
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varArray | varByte: return ftBlob;
    default: return ftUnknown;
  }
}

// Every byte from 0x80 up counts as a name byte, so a UTF-8 encoded name is taken whole without
// decoding it.
bool IsNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

}  // namespace

void TParam::SetValue(const Variant& value) {
  // Only an ftUnknown type is replaced; a parameter already typed keeps its type even when the
  // value differs, e.g. an ftInteger parameter given Variant(2.5) stays ftInteger.
  if (data_type_ == ftUnknown) data_type_ = TypeOfVariant(value);
  value_ = value;
  bound_ = true;
}

// Unlike SetValue, this always overwrites the data type, so SetAsString on an ftFloat parameter
// makes it ftString.
void TParam::Store(TFieldType type, Variant value) {
  data_type_ = type;
  value_ = std::move(value);
  bound_ = true;
}

// Each reader checks IsNull first, so a Null parameter yields "", 0 or false rather than asking
// the Variant to convert Null.
std::string TParam::AsString() const { return IsNull() ? std::string() : value_.AsString(); }
int32_t TParam::AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
double TParam::AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
bool TParam::AsBoolean() const { return IsNull() ? false : value_.AsBoolean(); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }

void TParam::SetAsString(const std::string& value) { Store(ftString, Variant(value)); }
void TParam::SetAsInteger(int32_t value) { Store(ftInteger, Variant(value)); }
void TParam::SetAsLargeInt(int64_t value) { Store(ftLargeint, Variant(static_cast<long long>(value))); }
void TParam::SetAsFloat(double value) { Store(ftFloat, Variant(value)); }
void TParam::SetAsCurrency(double value) { Store(ftCurrency, Variant::Currency(value)); }
void TParam::SetAsBoolean(bool value) { Store(ftBoolean, Variant(value)); }
// Date, time and date-time all store a date Variant; only the recorded data type tells them apart.
void TParam::SetAsDate(TDateTime value) { Store(ftDate, Variant::Date(value)); }
void TParam::SetAsTime(TDateTime value) { Store(ftTime, Variant::Date(value)); }
void TParam::SetAsDateTime(TDateTime value) { Store(ftDateTime, Variant::Date(value)); }

void TParam::AssignValue(const TParam& source) {
  data_type_ = source.data_type_;
  value_ = source.value_;
  bound_ = source.bound_;
}

// Appends without checking for a duplicate name, and FindParam then returns the first match. The
// returned reference stays valid while the parameter is in the list, because unique_ptr keeps each
// TParam's address when the vector grows.
TParam& TParams::CreateParam(TFieldType type, const std::string& name, TParamType param_type) {
  items_.push_back(std::make_unique<TParam>(name, type, param_type));
  return *items_.back();
}

void TParams::Remove(const std::string& name) {
  // Removes every parameter whose name matches, not only the first one.
  std::erase_if(items_, [&](const auto& p) { return SameName(p->Name(), name); });
}

TParam* TParams::FindParam(const std::string& name) {
  for (auto& p : items_) {
    if (SameName(p->Name(), name)) return p.get();
  }
  return nullptr;
}

const TParam* TParams::FindParam(const std::string& name) const {
  return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(const std::string& name) {
  TParam* p = FindParam(name);
  // DatabaseError raises EDatabaseError, so a null p is never dereferenced.
  if (!p) DatabaseError(dberr::ParamNotFound(name));
  return *p;
}

const TParam& TParams::ParamByName(const std::string& name) const {
  return const_cast<TParams*>(this)->ParamByName(name);
}

// The copies are built in a separate vector before items_ is replaced. If a copy throws, the list
// is left as it was, and assigning a list to itself is harmless.
void TParams::Assign(const TParams& source) {
  std::vector<std::unique_ptr<TParam>> copies;
  for (const auto& p : source.items_) copies.push_back(std::make_unique<TParam>(*p));
  items_ = std::move(copies);
}

// Parameters are matched by name, so order does not matter. Source parameters with no counterpart
// here are ignored, and parameters here with no source keep their values.
void TParams::AssignValues(const TParams& source) {
  for (auto& p : items_) {
    if (const TParam* s = source.FindParam(p->Name())) p->AssignValue(*s);
  }
}

// Walks the text once with i as the read index; each branch copies or replaces one run and leaves
// i just past it. Names are gathered in order of appearance, repeats included.
std::string TParams::ParseSQL(const std::string& sql, bool do_create) {
  std::string out;
  out.reserve(sql.size());
  std::vector<std::string> names;
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {
      // Quoted text or a bracketed name; a doubled closing character stays inside.
      const char close = c == '[' ? ']' : c;
      // Scans to the matching close character and skips a doubled one, e.g. 'it''s' ends only at
      // its last quote. An unterminated quote runs to the end of the text, so any ':' after it is
      // copied as is.
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == close) {
          if (j + 1 < n && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.append(sql, i, j - i);
      i = j;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // A line comment is copied through its newline, or to the end of the text when there is no
      // newline.
      size_t j = sql.find('\n', i);
      j = j == std::string::npos ? n : j + 1;
      out.append(sql, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t j = sql.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      out.append(sql, i, j - i);
      i = j;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // "::" (a cast such as a::int) is copied whole, so its second ':' cannot start a marker.
      out.append("::");
      i += 2;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == '"') {
      // Everything up to the next '"' is the name, spaces included, with no doubled-quote escape.
      // With no closing quote, the rest of the text is copied unchanged and no name is recorded.
      size_t end = sql.find('"', i + 2);
      if (end == std::string::npos) {
        out.append(sql, i, n - i);
        i = n;
      } else {
        names.push_back(sql.substr(i + 2, end - i - 2));
        out.push_back('?');
        i = end + 1;
      }
    } else if (c == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(sql[i + 1]))) {
      // A ':' followed by anything else, such as a space or the end of the text, falls to the last
      // branch and is copied.
      size_t j = i + 1;
      while (j < n && IsNameChar(static_cast<unsigned char>(sql[j]))) ++j;
      names.push_back(sql.substr(i + 1, j - i - 1));
      out.push_back('?');
      i = j;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  // The list is rebuilt in a local TParams. A repeated name (compared without case, so :x and :X)
  // creates one parameter, spelled as first seen. AssignValues copies type, value and bound flag
  // from the old list, but not the parameter type, so every kept name becomes ptInput. Moving the
  // items in drops names that are gone; without do_create the list is untouched.
  if (do_create) {
    TParams fresh;
    for (const std::string& name : names) {
      if (!fresh.FindParam(name)) fresh.CreateParam(ftUnknown, name, ptInput);
    }
    fresh.AssignValues(*this);
    items_ = std::move(fresh.items_);
  }
  return out;
}

}  // namespace frim
