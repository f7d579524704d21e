#include "input_picture.h"

#include "regular_file.h"

#include <opencv2/imgcodecs.hpp>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

namespace revadivo {

namespace {

/// libjpeg's error manager, quiet, noting whether the data ran out.
struct SuiviJpeg {
    jpeg_error_mgr base;  // first: libjpeg hands back a pointer to it
    std::jmp_buf sortie;
    bool tronque = false;
};

[[noreturn]] void leaveOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<SuiviJpeg*>(info->err)->sortie, 1);
}

void noteWarning(j_common_ptr info, int niveau) {
    if (niveau >= 0) return;  // traces
    auto* suivi = reinterpret_cast<SuiviJpeg*>(info->err);
    // The end of the file before the end marker, or a scan whose data stops
    // at a marker: libjpeg fills what is missing and goes on.
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) suivi->tronque = true;
    ++info->err->num_warnings;
}

/// Decodes the file at an eighth of its size (the whole entropy-coded data
/// is still read, which is what tells), keeping nothing. No C++ object with
/// a destructor lives here: a libjpeg error jumps out.
bool decodeJpegQuietly(const std::string& octets, SuiviJpeg& suivi) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&suivi.base);
    suivi.base.error_exit = leaveOnError;
    suivi.base.emit_message = noteWarning;
    if (setjmp(suivi.sortie)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(octets.data()), static_cast<unsigned long>(octets.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY ligne = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                  info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, ligne, 1);
    jpeg_finish_decompress(&info);  // reads on to the end marker
    jpeg_destroy_decompress(&info);
    return true;
}

bool startsAsJpeg(const std::string& octets) { return octets.compare(0, 3, "\xFF\xD8\xFF") == 0; }

bool isBeyondLibraryLimits(const cv::Exception& e) {
    // The reader's size check (OPENCV_IO_MAX_IMAGE_WIDTH, _HEIGHT, _PIXELS)
    // is an assertion naming its limit; nothing else in reading does.
    return e.code == cv::Error::StsAssert && e.err.find("CV_IO_MAX_IMAGE") != std::string::npos;
}

}  // namespace

bool isJpegComplete(const std::string& octets) {
    SuiviJpeg suivi;
    if (startsAsJpeg(octets)) decodeJpegQuietly(octets, suivi);
    return !suivi.tronque;
}

LectureImage readPictureFile(const std::string& nomImage, std::string& octets) {
    FichierLu fichier = readRegularFile(nomImage, tailleMaxImage);
    octets = std::move(fichier.octets);
    switch (fichier.issue) {
    case LectureFichier::lu: return LectureImage::lue;
    case LectureFichier::illisible: return LectureImage::illisible;
    case LectureFichier::pasUnFichier: return LectureImage::pasUnFichier;
    case LectureFichier::tropGros: return LectureImage::tropLourde;
    }
    return LectureImage::illisible;
}

LectureImage decodePicture(const std::string& octets, cv::Mat& image) {
    image.release();
    if (octets.empty()) return LectureImage::illisible;  // the library asserts on an empty buffer
    try {
        // A header over the bytes: nothing copied.
        const cv::Mat tampon(1, static_cast<int>(octets.size()), CV_8U, const_cast<char*>(octets.data()));
        image = cv::imdecode(tampon, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        if (isBeyondLibraryLimits(e)) return LectureImage::tropGrande;
        throw;
    }
    if (image.empty()) return LectureImage::illisible;
    if (!isJpegComplete(octets)) {
        image.release();
        return LectureImage::incomplete;
    }
    return LectureImage::lue;
}

LectureImage readInputPicture(const std::string& nomImage, cv::Mat& image) {
    image.release();
    std::string octets;
    const LectureImage lecture = readPictureFile(nomImage, octets);
    if (lecture != LectureImage::lue) return lecture;
    return decodePicture(octets, image);
}

}  // namespace revadivo
