#pragma once
/// The command line of `leafgen --feuilles`: a scan of whole leaves and its
/// truth file.

namespace leafgen {

/// Runs the whole-leaf mode on the program's arguments (which hold
/// --feuilles). Exit status: 0 written, 1 a file could not be written,
/// 2 bad command line or parameters refused.
int runSheetCommand(int argc, char** argv);

}  // namespace leafgen
