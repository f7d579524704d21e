#pragma once
/// The input picture of a run, read once into memory and decoded from those
/// bytes as the library decodes a file, with the pictures it would take
/// wrongly refused first: what is not a regular file (a FIFO would block the
/// run for ever), a file too large to hold, what is beyond the library's
/// size limits, and a JPEG whose data stops short (the library fills the
/// rest with gray and only warns). Every check and the decoding see the same
/// bytes: a file changed meanwhile cannot pass one and fail another.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace revadivo {

enum class LectureImage {
    lue,           ///< in `image`
    illisible,     ///< missing, unreadable or undecodable
    pasUnFichier,  ///< a folder, a FIFO, a device...
    tropGrande,    ///< over the library's limits on width, height or pixels
    incomplete,    ///< decodable only in part: the file ends too early
    tropLourde,    ///< a file larger than tailleMaxImage
};

/// The largest picture file read, in bytes: what the library takes as one
/// buffer. An uncompressed A4 page at 1200 dpi is 430 MB.
constexpr uint64_t tailleMaxImage = (uint64_t(1) << 31) - 1;

/// Reads the bytes of the file `nomImage` into `octets` (empty unless the
/// result is `lue`): `illisible`, `pasUnFichier` or `tropLourde` else.
LectureImage readPictureFile(const std::string& nomImage, std::string& octets);

/// Decodes `octets` in colour (IMREAD_COLOR, the orientation a JPEG's EXIF
/// declares applied) into `image`, which is empty unless the result is
/// `lue`; `illisible`, `tropGrande` or `incomplete` else. Memory exhausted
/// while decoding throws, as any other error of the library does.
LectureImage decodePicture(const std::string& octets, cv::Mat& image);

/// readPictureFile then decodePicture.
LectureImage readInputPicture(const std::string& nomImage, cv::Mat& image);

/// False when `octets` are a JPEG whose data ends before its picture does
/// (or before its end marker). True for a whole JPEG, trailing bytes after
/// the end marker included, and for bytes that are no JPEG.
bool isJpegComplete(const std::string& octets);

}  // namespace revadivo
