#pragma once
/// The density a picture file declares, in dots per inch: a JPEG's JFIF
/// header or its EXIF block, a TIFF's first directory, a PNG's pHYs chunk.
/// Only the headers are read, never the picture's data.

#include <optional>
#include <string>
#include <utility>

namespace revadivo {

/// What a picture file declares of its density.
struct DensiteDeclaree {
    std::optional<double> dpi;  ///< the density, the same across and down
    /// The densities across and down when they differ (`dpi` is then
    /// absent): the pixels are not square, and no single scale measures
    /// the picture.
    std::optional<std::pair<double, double>> inegale;
};

/// The density of the picture file whose bytes are `octets`, or nothing when
/// it declares none: no such header, a density without a unit (JFIF units
/// 0, pHYs unit 0, which give an aspect ratio only), a zero density, or a
/// format that carries none. In a JPEG a JFIF density with a unit comes
/// before an EXIF one. Dots per centimetre and per metre are turned into
/// dots per inch. A TIFF directory without YResolution has square pixels.
DensiteDeclaree parsePictureDensity(const std::string& octets);

/// The density, the same across and down, of the file at `chemin` (read as
/// the picture is: a regular file, within its bound); nothing when it
/// declares none, declares two, or cannot be read.
std::optional<double> readPictureDensity(const std::string& chemin);

}  // namespace revadivo
