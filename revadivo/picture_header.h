#pragma once
/// The size a picture file declares in its header, read from its bytes
/// before anything is decoded: a file of a few hundred kilobytes may claim
/// 30000 x 30000 pixels, and only the header tells before the decoder has
/// taken the memory.

#include <cstdint>
#include <optional>
#include <string>

namespace revadivo {

/// Width and height in pixels, as the picture will be once decoded.
struct TailleDeclaree {
    uint64_t largeur = 0;
    uint64_t hauteur = 0;
};

/// The size declared by the header of a JPEG (its frame header; width and
/// height swapped when its EXIF orientation turns it a quarter, as the
/// decoder does), PNG (IHDR), BMP, TIFF (first directory), WebP, the
/// portable formats (PBM, PGM, PPM, PAM, PFM), Sun raster, JPEG 2000 (its
/// codestream's SIZ or its JP2 header) or Radiance HDR file; nothing for
/// another format or a header that is damaged or cut short.
std::optional<TailleDeclaree> readPictureSize(const std::string& octets);

}  // namespace revadivo
