#pragma once
/// The input picture of a run, read as the library reads it, with the
/// pictures it would take wrongly refused first: what is not a regular file
/// (a FIFO would block the run for ever), what is beyond the library's size
/// limits, and a JPEG whose data stops short (the library fills the rest
/// with gray and only warns).

#include <opencv2/core.hpp>

#include <string>

namespace revadivo {

enum class LectureImage {
    lue,           ///< in `image`
    illisible,     ///< missing, unreadable or undecodable
    pasUnFichier,  ///< a folder, a FIFO, a device...
    tropGrande,    ///< over the library's limits on width, height or pixels
    incomplete,    ///< decodable only in part: the file ends too early
};

/// Reads `nomImage` in colour (IMREAD_COLOR) into `image`, which is empty
/// unless the result is `lue`. Memory exhausted while decoding throws, as
/// any other error of the library does.
LectureImage readInputPicture(const std::string& nomImage, cv::Mat& image);

/// False when `chemin` is a JPEG whose data ends before its picture does
/// (or before its end marker). True for a whole JPEG, trailing bytes after
/// the end marker included, and for a file that is no JPEG.
bool isJpegComplete(const std::string& chemin);

}  // namespace revadivo
