#pragma once
/// The density a picture file declares, in dots per inch: a JPEG's JFIF
/// header or its EXIF block, a TIFF's first directory, a PNG's pHYs chunk.
/// Only the headers are read, never the picture's data.

#include <optional>
#include <string>

namespace revadivo {

/// The horizontal density of the file at `chemin` in dots per inch, or
/// nothing when it declares none: no such header, a density without a unit
/// (JFIF units 0, pHYs unit 0, which give an aspect ratio only), a zero
/// density, a format that carries none, or a file that cannot be read.
/// In a JPEG a JFIF density with a unit comes before an EXIF one. Dots per
/// centimetre and per metre are turned into dots per inch.
std::optional<double> readPictureDensity(const std::string& chemin);

}  // namespace revadivo
