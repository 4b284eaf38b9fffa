#pragma once
// Binary and BLOB fields.
//  TBytesField / TVarBytesField  ftBytes (Size bytes) / ftVarBytes (2-byte
//      length, then up to Size bytes) kept in the record; AsString is the raw bytes.
//  TBlobField    ftBlob: a value of any length, read and written through the
//      dataset's CreateBlobStream; AsString is the raw bytes.
//  TMemoField    ftMemo: text; AsString is UTF-8 whatever the records' code page.
//  TGraphicField ftGraphic: picture bytes.
// An empty BLOB value is NULL.

#include <string>

#include "engine/dataset/field.h"
#include "engine/dataset/stream.h"

namespace frim {

class TBytesField : public TField {
 public:
  explicit TBytesField(int size = 16) : TBytesField(ftBytes, size) {}

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  TBytesField(TFieldType type, int size) : TField(type, size) {}
  Variant GetAsVariant() const override { return Variant::Bytes(AsString()); }
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(int size = 16) : TBytesField(ftVarBytes, size) {}
};

class TBlobField : public TField {
 public:
  TBlobField() : TBlobField(ftBlob) {}

  bool IsBlob() const override { return true; }
  int64_t BlobSize() const;

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  // Writes an empty value.
  void Clear() override;

  // Replace the value with the stream's bytes from its start, or copy the
  // value into the stream at its position.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 protected:
  explicit TBlobField(TFieldType type) : TField(type, 0) {}
  std::string GetText(bool display_text) const override;
  Variant GetAsVariant() const override { return Variant::Bytes(ReadBytes()); }
  std::string ReadBytes() const;
  void WriteBytes(const std::string& bytes);
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}

  std::string AsString() const override;
  void SetAsString(const std::string& value) override;

 protected:
  explicit TMemoField(TFieldType type) : TBlobField(type) {}
  std::string GetText(bool) const override { return AsString(); }
  Variant GetAsVariant() const override { return Variant(AsString()); }
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

}  // namespace frim
