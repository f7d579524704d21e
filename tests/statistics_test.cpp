#include "statistics.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <string>
#include <vector>

using namespace revadivo;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

struct CasStatistiques {
    std::vector<double> serie;
    double facteur;
    // minimum, maximum, mean, largest deviation, standard deviation; a
    // figure that is no number is an empty text.
    std::vector<std::string> attendus;
};

}  // namespace

TEST(ComputeStatistics, EdgeCaseTable) {
    const std::vector<CasStatistiques> cas = {
        {{1, 2, 3, 4}, 1.0, {"1,00", "4,00", "2,50", "1,50", "1,12"}},
        {{1, NaN, 3}, 1.0, {"1,00", "3,00", "2,00", "1,00", "1,00"}},
        {{-3, -1}, 1.0, {"-3,00", "0,00", "-2,00", "1,00", "1,00"}},
        {{}, 1.0, {"1e+07,00", "0,00", "", "0,00", ""}},
        {{}, 100.0, {"1e+09,00", "0,00", "", "0,00", ""}},
        {{}, 0.021166666666666667, {"211667,00", "0,00", "", "0,00", ""}},
        {{}, 57.29577951307855, {"5,72958e+08", "0,00", "", "0,00", ""}},
        {{NaN, NaN}, 1.0, {"1e+07,00", "0,00", "", "0,00", ""}},
        // The factor enters every figure: min and max after the search, the
        // others value by value.
        {{1, 3}, 2.0, {"2,00", "6,00", "4,00", "2,00", "2,00"}},
        // Halves of the rounded figures go away from zero: 2.625 -> 2,63, 9.875 -> 9,88.
        {{12.5, -7.25}, 1.0, {"-7,25", "12,50", "2,63", "9,88", "9,88"}},
        // An infinite value is no measure, as NaN is not: skipped.
        {{1, Inf}, 1.0, {"1,00", "1,00", "1,00", "0,00", "0,00"}},
        {{-Inf, 2, 4}, 1.0, {"2,00", "4,00", "3,00", "1,00", "1,00"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::PrintToString(c.serie) + " x " + std::to_string(c.facteur));
        const std::vector<std::string> textes = computeStatistics(c.serie, c.facteur, 2);
        ASSERT_EQ(textes.size(), 5u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(textes[i], c.attendus[i]) << "figure " << i;
    }
}

TEST(ComputeStatistics, PopulationStandardDeviation) {
    // Divisor n: {0, 2} has deviation 1 (n - 1 would give 1.41).
    EXPECT_EQ(computeStatistics({0, 2}, 1.0, 2)[4], "1,00");
}

TEST(FormatNumber, EdgeCaseTable) {
    const std::vector<std::pair<double, std::string>> cas = {
        {0.125, "0,13"},         {-0.125, "-0,13"},       {3, "3,00"},
        {2.5, "2,50"},           {-0.004, "-0,00"},       {12345.678, "12345,70"},
        {123456.78, "123457,00"}, {1000000, "1e+06,00"},  {1500000, "1,5e+06"},
        {0, "0,00"},             {0.1, "0,10"},           {-2.345, "-2,35"},
        {0.00004, "0,00"},       {99.999, "100,00"},      {1234.5678, "1234,57"},
        // No number, an empty cell: never "nan,00" or "inf,00".
        {Inf, ""},               {-Inf, ""},              {NaN, ""},
        {-NaN, ""},              {Inf - Inf, ""},
    };
    for (const auto& [valeur, texte] : cas) EXPECT_EQ(formatNumber(valeur, 2), texte) << valeur;
}

TEST(FormatNumber, OtherNumbersOfDecimals) {
    EXPECT_EQ(formatNumber(2.345, 1), "2,30");  // 2.345 lies just below in binary: 23.4499... -> 23
    EXPECT_EQ(formatNumber(2.5, 0), "3,00");
    EXPECT_EQ(formatNumber(1.23456, 3), "1,235");
}

namespace {
// A numeric punctuation that writes "," for the decimal point and groups
// thousands, as a French or German global locale would.
struct PonctuationVirgule : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return ' '; }
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

TEST(FormatNumber, IgnoresTheGlobalLocale) {
    const std::locale ancienne = std::locale::global(std::locale(std::locale::classic(), new PonctuationVirgule));
    const std::string petit = formatNumber(2.5, 2);
    const std::string grand = formatNumber(123456.78, 2);
    std::locale::global(ancienne);
    EXPECT_EQ(petit, "2,50");
    EXPECT_EQ(grand, "123457,00");
}

TEST(Split, Pieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split("12.5", "."), (V{"12", "5"}));
    EXPECT_EQ(split("125", "."), (V{"125"}));
    EXPECT_EQ(split("", "."), (V{""}));
    EXPECT_EQ(split("a.", "."), (V{"a", ""}));
    EXPECT_EQ(split(".a", "."), (V{"", "a"}));
    EXPECT_EQ(split("a..b", "."), (V{"a", "", "b"}));
    EXPECT_EQ(split("a--b--", "--"), (V{"a", "b", ""}));
    EXPECT_EQ(split("a.b", ""), (V{"a.b"}));
}
