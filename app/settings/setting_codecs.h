#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace brellum {

// How the settings of each kind of control are kept as one line of text.
// The marker stands for a line break, so multi-line values fit on one INI line.
inline constexpr char16_t kIniSeparator[] = u"<BRL_INI_Sep.>";

// Multi-line text: every line followed by the marker. Decoding turns the
// markers back into line breaks; the final line break adds no empty line.
QString EncodeMemo(const QString& text);
QString DecodeMemo(const QString& value);

// A list of options with the 1-based number of its default row (0: none),
// kept as the options and then the number, each followed by the marker.
struct OptionList {
  QStringList options;
  int default_row = 0;

  bool operator==(const OptionList&) const = default;
};
QString EncodeOptionList(const OptionList& list);
OptionList DecodeOptionList(const QString& value);

// A picture: "width,height," and one decimal colour 0x00BBGGRR per pixel, each
// followed by ",", row by row from the top. "0,0," is the empty picture, which
// decodes to a null image. A number that does not read gives black.
// The stored picture is a logo: a larger image is fitted into kMaxLogoSize
// (as choosing a logo does) before it is encoded, and a value that claims
// more than that decodes to a null image, so a damaged value can never make
// the program allocate or write more than a logo's worth.
QString EncodePicture(const QImage& image);
QImage DecodePicture(const QString& value);

// Why a stored value cannot be the logo (a sentence fragment such as "it
// claims 4096 x 4096 pixels, more than a logo's 150 x 100"), or an empty text
// when it can. An empty value and "0,0," are the empty picture.
QString PictureValueProblem(QStringView value);

}  // namespace brellum
