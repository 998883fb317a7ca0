// Paints a country's flag into a box, as CountryFlag does, for painted rows of long lists: the
// artwork of one of the supported codes scaled to cover the box and clipped to corner radius 4,
// else a globe. Rendered images are cached per code, size and pixel ratio.
#pragma once

#include <QRect>
#include <string_view>

class QPainter;

namespace quillmere::ui {

void paintCountryFlag(QPainter& painter, const QRect& box, std::string_view countryCode);

}  // namespace quillmere::ui
