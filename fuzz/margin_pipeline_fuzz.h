#pragma once
/// The stages after segmentation, driven by arbitrary bytes: an outline of
/// points inside a small picture is walked and smoothed, its margin analysed
/// into teeth and sinuses, and those measured on a leaf mask made from the
/// margin (per-tooth pass with apical angles, deepest sinus, symmetry), then
/// the results table is built. Shared by the libFuzzer target and by the test
/// that replays the kept inputs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace crenalysefuzz {

/// Runs the pipeline on `donnees`, every line and picture kept in memory,
/// and checks what each stage
/// promises its callers: a walk of 8-connected distinct pixels inside the
/// picture, a smoothed list as long as its input, teeth and sinuses as
/// increasing indices into the margin inside the band where turning angles
/// exist, series of consistent lengths, a table without a decimal point.
/// Returns the first broken promise, or an empty string. Any crash or
/// sanitizer report is a finding too.
std::string checkMarginPipeline(const uint8_t* donnees, size_t taille);

}  // namespace crenalysefuzz
