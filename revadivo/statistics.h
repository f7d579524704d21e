#pragma once
/// Summary figures of one measurement series and the number texts of the
/// report: a decimal comma and two decimals, for spreadsheets set to French
/// conventions. Pure functions: no file, no console.

#include <string>
#include <vector>

namespace revadivo {

/// The five texts minimum, maximum, mean, largest deviation from the mean and
/// population standard deviation of `serie`, each through formatNumber with
/// `decimales`. Values that are not finite (NaN, infinities) are skipped; every valid value is multiplied by
/// `facteur` (minimum and maximum after the search). The maximum starts from
/// 0.0 and the minimum from 1e7, so an all-negative series reports a maximum
/// of 0 and an empty one a minimum of facteur x 1e7 and a NaN mean.
std::vector<std::string> computeStatistics(std::vector<double> serie, double facteur, int decimales);

/// `valeur` rounded to `decimales` decimals (halves away from zero), written
/// in the default stream notation (six significant digits), with "," for the
/// decimal point and at least two fraction digits; a text without a point
/// (integers, exponents without a point) gets ",00". A value that is not
/// finite (NaN, an infinity) gives "", an empty cell.
std::string formatNumber(double valeur, int decimales);

/// The pieces of `texte` between occurrences of `delimiteur`; a text without
/// it gives one piece, and empty pieces are kept. An empty delimiter gives the
/// whole text as one piece.
std::vector<std::string> split(const std::string& texte, const std::string& delimiteur);

}  // namespace revadivo
