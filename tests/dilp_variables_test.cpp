// The variables of digital leaf physiognomy on generated whole leaves,
// against the generator's exact truth: with every tooth given (the true
// sinuses and tips taken to the found outline, their kinds kept) the counts
// are exact (the petiole cut at its true insertion), TC:IP, PR and FDR's inputs within 2 %, tooth area (between the
// edge and the sinus lines) and TA:BA within 5 %; an entire leaf has no
// tooth and no tooth value.

#include "dilp_variables.h"
#include "whole_leaf_collections.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace {

struct ScanLu {
    cv::Mat image;
    banc::VeriteScan verite;
};

/// The first scan of the bench's collection `nom` (two whole leaves with
/// petioles, a label, a ruler and dust), through JPEG as a scanner writes it.
ScanLu benchScan(const std::string& nom) {
    for (const banc::CollectionDeBanc& c : banc::kindCollections(1))
        if (c.nom == nom) {
            const leafgen::PlancheGeneree planche = leafgen::generateSheet(c.scans.front().parametres);
            std::vector<uchar> octets;
            cv::imencode(".jpg", planche.image, octets, {cv::IMWRITE_JPEG_QUALITY, 92});
            return {cv::imdecode(octets, cv::IMREAD_COLOR), banc::truthFromJson(leafgen::truthJson(planche, true))};
        }
    ADD_FAILURE() << "no collection " << nom;
    return {};
}

double trueValue(const banc::FeuilleComparee& f, const char* nom) {
    for (const banc::VariableComparee& v : banc::comparedVariables())
        if (std::string(v.nom) == nom) return v.valeur(f.verite);
    return NAN;
}
double measuredValue(const banc::FeuilleComparee& f, const char* nom) {
    for (const banc::VariableComparee& v : banc::comparedVariables())
        if (std::string(v.nom) == nom) return v.valeur(f.mesure);
    return NAN;
}

// The whole leaves of a generated collection's scan, measured with the teeth
// and cut from `source`, against the truth.
std::vector<banc::FeuilleComparee> leavesOf(const char* collection, banc::SourceDents source) {
    const ScanLu scan = benchScan(collection);
    return banc::compareScanVariables(scan.image, scan.verite, source);
}

class DilpVariablesWithTrueTeeth : public testing::TestWithParam<const char*> {};

TEST_P(DilpVariablesWithTrueTeeth, WithinTheFieldsBounds) {
    const std::vector<banc::FeuilleComparee> feuilles = leavesOf(GetParam(), banc::SourceDents::verite);
    ASSERT_EQ(feuilles.size(), 2u) << "both whole leaves found";
    struct Borne {
        const char* nom;
        double borne;
        bool dents;  ///< a value of the teeth, none on an entire leaf
    };
    // TC:IP, PR and FDR's inputs (blade and petiole areas together, Feret)
    // within 2 %; tooth area and TA:BA within 5 %.
    const Borne bornes[] = {{"raw_blade_perimeter", 0.02, false}, {"internal_raw_blade_perimeter", 0.02, false},
                            {"TC:IP", 0.02, true},                {"PR", 0.02, false},
                            {"leaf_area", 0.02, false},           {"feret", 0.02, false},
                            {"blade_area", 0.02, false},          {"internal_raw_blade_area", 0.02, false},
                            {"tooth_area", 0.05, true},           {"TA:BA", 0.05, true},
                            {"mean_primary_tooth_area", 0.05, true}};
    for (const banc::FeuilleComparee& f : feuilles) {
        SCOPED_TRACE("leaf " + std::to_string(f.vraie + 1));
        EXPECT_TRUE(f.toutesDentsTrouvees);
        EXPECT_EQ(f.mesure.primaires, f.verite.primaires);
        EXPECT_EQ(f.mesure.subsidiaires, f.verite.subsidiaires);
        // A lobed leaf may have entire lobes: no tooth value to compare.
        const bool dentee = f.verite.primaires > 0;
        for (const Borne& b : bornes) {
            if (!dentee && b.dents) continue;
            EXPECT_NEAR(measuredValue(f, b.nom) / trueValue(f, b.nom), 1.0, b.borne) << b.nom;
        }
    }
}

// A collection's name ("plain@600") as a test's name ("plain_600").
std::string collectionName(const testing::TestParamInfo<const char*>& i) {
    std::string n = i.param;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// Toothed, crenate, lobed (teeth on the lobes, or entire lobes), every leaf
// with its petiole. (Doubly serrate leaves are not held to the bounds here:
// their found outline loses a sharp apex, see the benchmark's table.)
INSTANTIATE_TEST_SUITE_P(GeneratedKinds, DilpVariablesWithTrueTeeth,
                         testing::Values("plain@600", "crenate@600", "lobed@600"),
                         collectionName);

// At 300 dpi a tooth's tip and sinus are rounded over about a pixel each
// (these leaves were 2-4 % short on the raw perimeter before the corners
// were given back): the raw perimeter, and PR with it, within 2 % with
// every tooth given and the true cut.
class RawPerimeterAt300 : public testing::TestWithParam<const char*> {};

TEST_P(RawPerimeterAt300, WithinTwoPercent) {
    const std::vector<banc::FeuilleComparee> feuilles = leavesOf(GetParam(), banc::SourceDents::verite);
    ASSERT_EQ(feuilles.size(), 2u);
    for (const banc::FeuilleComparee& f : feuilles) {
        SCOPED_TRACE("leaf " + std::to_string(f.vraie + 1));
        for (const char* nom : {"raw_blade_perimeter", "PR"})
            EXPECT_NEAR(measuredValue(f, nom) / trueValue(f, nom), 1.0, 0.02) << nom;
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedKinds, RawPerimeterAt300, testing::Values("asymmetric@300", "doubly-serrate@300"),
                         collectionName);

// The petiole cut where it is found: where the stalk's sides end, its
// length the petiole's width there within 5 % (the cut the disk finding the
// stalk gave lay inside the blade's narrow base: 50-150 % wide on these).
class FoundPetioleCut : public testing::TestWithParam<const char*> {};

TEST_P(FoundPetioleCut, PetioleWidthAtTheInsertion) {
    const std::vector<banc::FeuilleComparee> feuilles = leavesOf(GetParam(), banc::SourceDents::veriteCoupeTrouvee);
    ASSERT_EQ(feuilles.size(), 2u);
    for (const banc::FeuilleComparee& f : feuilles) {
        SCOPED_TRACE("leaf " + std::to_string(f.vraie + 1));
        EXPECT_NEAR(measuredValue(f, "petiole_width") / trueValue(f, "petiole_width"), 1.0, 0.05);
        EXPECT_NEAR(measuredValue(f, "blade_area") / trueValue(f, "blade_area"), 1.0, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(GeneratedKinds, FoundPetioleCut, testing::Values("plain@300", "flat-serrate@300"),
                         collectionName);

// The two-site collection's plain morphotypes with the detector alone and
// the cut where it is found: every tooth counted with its true kind. The cut
// lies a few pixels down the stalk and the blade walked from it starts with
// the concave turn where the stalk flares into the base; read as a sinus, it
// made the smooth base a projection and the lowest tooth a subsidiary one
// riding on it (1 subsidiary tooth found for 0 on some of these leaves).
class TwoSitePlainMorphotypes : public testing::TestWithParam<double> {};

TEST_P(TwoSitePlainMorphotypes, ToothCountsExactWithTheDetectorAlone) {
    int feuillesVues = 0;
    for (const banc::SpecimenGenere& s : banc::twoSiteCollection(GetParam()).specimens) {
        if (s.parametres.formes.front().genre != "plain") continue;
        SCOPED_TRACE(s.specimen);
        const leafgen::PlancheGeneree planche = leafgen::generateSheet(s.parametres);
        std::vector<uchar> octets;
        cv::imencode(".jpg", planche.image, octets, {cv::IMWRITE_JPEG_QUALITY, 92});
        const std::vector<banc::FeuilleComparee> feuilles =
            banc::compareScanVariables(cv::imdecode(octets, cv::IMREAD_COLOR),
                                       banc::truthFromJson(leafgen::truthJson(planche, true)), banc::SourceDents::detecteur);
        ASSERT_EQ(feuilles.size(), 1u);
        const banc::FeuilleComparee& f = feuilles.front();
        EXPECT_GT(f.verite.primaires, 0);
        EXPECT_EQ(f.mesure.primaires, f.verite.primaires);
        EXPECT_EQ(f.mesure.subsidiaires, f.verite.subsidiaires);
        ++feuillesVues;
    }
    EXPECT_EQ(feuillesVues, 6) << "two plain morphotypes of three specimens";
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TwoSitePlainMorphotypes, testing::Values(300.0, 600.0),
                         [](const testing::TestParamInfo<double>& i) {
                             return std::to_string(static_cast<int>(i.param)) + "dpi";
                         });

TEST(DilpVariables, EntireLeafHasNoToothAndItsBlade) {
    const ScanLu scan = benchScan("entire@600");
    const std::vector<banc::FeuilleComparee> feuilles =
        banc::compareScanVariables(scan.image, scan.verite, banc::SourceDents::detecteur);
    ASSERT_EQ(feuilles.size(), 2u);
    for (const banc::FeuilleComparee& f : feuilles) {
        SCOPED_TRACE("leaf " + std::to_string(f.vraie + 1));
        EXPECT_EQ(f.verite.primaires, 0);
        EXPECT_EQ(f.mesure.primaires, 0);
        EXPECT_EQ(f.mesure.subsidiaires, 0);
        EXPECT_EQ(f.mesure.aireDents, 0.0);
        // No tooth: the teeth-off values are the blade's own.
        EXPECT_DOUBLE_EQ(f.mesure.pr(), 1.0);
        EXPECT_NEAR(f.mesure.aireLimbe / f.verite.aireLimbe, 1.0, 0.02);
        EXPECT_NEAR(f.mesure.perimetreBrut / f.verite.perimetreBrut, 1.0, 0.02);
        EXPECT_NEAR(f.mesure.aireFeuille() / f.verite.aireFeuille(), 1.0, 0.02);
    }
}

}  // namespace
