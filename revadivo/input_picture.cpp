#include "input_picture.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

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
bool decodeJpegQuietly(std::FILE* fichier, SuiviJpeg& suivi) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&suivi.base);
    suivi.base.error_exit = leaveOnError;
    suivi.base.emit_message = noteWarning;
    if (setjmp(suivi.sortie)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, fichier);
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

bool startsAsJpeg(std::FILE* fichier) {
    unsigned char debut[3] = {};
    const bool jpeg = std::fread(debut, 1, 3, fichier) == 3 && debut[0] == 0xFF && debut[1] == 0xD8 && debut[2] == 0xFF;
    std::rewind(fichier);
    return jpeg;
}

bool isBeyondLibraryLimits(const cv::Exception& e) {
    // The reader's size check (OPENCV_IO_MAX_IMAGE_WIDTH, _HEIGHT, _PIXELS)
    // is an assertion naming its limit; nothing else in reading does.
    return e.code == cv::Error::StsAssert && e.err.find("CV_IO_MAX_IMAGE") != std::string::npos;
}

}  // namespace

bool isJpegComplete(const std::string& chemin) {
    std::FILE* fichier = std::fopen(chemin.c_str(), "rb");
    if (!fichier) return true;
    SuiviJpeg suivi;
    if (startsAsJpeg(fichier)) decodeJpegQuietly(fichier, suivi);
    std::fclose(fichier);
    return !suivi.tronque;
}

LectureImage readInputPicture(const std::string& nomImage, cv::Mat& image) {
    image.release();
    // Checked before anything opens it: opening a FIFO waits for a writer.
    struct stat etat {};
    if (::stat(nomImage.c_str(), &etat) == 0 && !S_ISREG(etat.st_mode)) return LectureImage::pasUnFichier;
    try {
        image = cv::imread(nomImage, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        if (isBeyondLibraryLimits(e)) return LectureImage::tropGrande;
        throw;
    }
    if (image.empty()) return LectureImage::illisible;
    if (!isJpegComplete(nomImage)) {
        image.release();
        return LectureImage::incomplete;
    }
    return LectureImage::lue;
}

}  // namespace revadivo
