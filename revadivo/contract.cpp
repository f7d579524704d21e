/*
 * Turns the constants of the contract into one JSON text, so that programs that don't compile the
 * header can read the same values. Small helpers each write one kind of value (string, boolean,
 * object, list) and return it as finished JSON. The main function nests their results and appends
 * them key by key to a single string. Nothing is kept between calls and no file is touched: the
 * text depends on the constants alone, so changing one of them changes the output.
 */
#include "contract.h"

#include <initializer_list>
#include <iterator>
#include <utility>

namespace revadivo::contrat {
namespace {

/// `texte` as a JSON string; UTF-8 passes through as it is.
std::string quoteJson(const std::string& texte) {
    // Only the quote and the backslash are escaped, so `texte` must hold no control character:
    // JSON forbids a raw newline or tab inside a string. The table headers need the escape, since
    // their cells are themselves quoted: "largeur dents (mm)" comes out with a backslash before
    // each quote.
    std::string q = "\"";
    for (char c : texte) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// The words are spelled out because std::to_string on a bool gives 1 or 0, which JSON reads as
// numbers.
std::string describeBool(bool b) { return b ? "true" : "false"; }

/// A JSON object on one line from its members, already written.
std::string describeObject(std::initializer_list<std::pair<const char*, std::string>> membres) {
    // Each value is pasted in unquoted, so the caller must pass finished JSON: text through
    // quoteJson, numbers through std::to_string. The size test places the commas: `o` holds just
    // the opening brace before the first member, so its size is 1 and no comma is written.
    std::string o = "{";
    for (const auto& [cle, valeur] : membres) o += (o.size() > 1 ? ", " : "") + quoteJson(cle) + ": " + valeur;
    return o + "}";
}

/// A JSON list, one element a line, indented under its key.
template <typename Element, typename Ecrire>
std::string describeList(const Element* const* elements, std::size_t n, Ecrire ecrire) {
    // The indents match describeContract, which puts its keys two spaces in: elements stand at
    // four and the closing bracket at two. Every pointer is dereferenced, so none may be null.
    std::string l = "[";
    for (std::size_t i = 0; i < n; ++i) l += std::string(i ? "," : "") + "\n    " + ecrire(*elements[i]);
    return l + "\n  ]";
}

/// A JSON list of strings on one line.
template <std::size_t N>
std::string describeStrings(const char* const (&textes)[N]) {
    // Taking the array by reference lets the compiler deduce N, so a string added to the array is
    // written without any count to update here.
    std::string l = "[";
    for (const char* t : textes) l += (l.size() > 1 ? ", " : "") + quoteJson(t);
    return l + "]";
}

/// The status as the shell and the workflow see it: -1 is 255.
int describeStatus(int statut) { return statut & 0xff; }

}  // namespace

std::string describeContract() {
    // Array order is kept, and it carries meaning: the milestones stand in the order a complete
    // run prints them.
    const std::string jalonsJson = describeList(jalons, std::size(jalons), [](const Jalon& j) {
        return describeObject({{"line", quoteJson(j.texte)},
                               {"prefix", describeBool(j.prefixe)},
                               {"per_mille", std::to_string(j.pourMille)},
                               {"stage", quoteJson(j.etape)}});
    });
    const std::string finalesJson = describeList(lignesFinales, std::size(lignesFinales), [](const LigneFinale& f) {
        return describeObject({{"line", quoteJson(f.texte)},
                               {"prefix", describeBool(f.prefixe)},
                               {"status", std::to_string(describeStatus(f.statut))},
                               {"from_picture", describeBool(f.parLImage)}});
    });
    const std::string statistiques = describeStrings(libellesStatistiques);

    std::string json = "{\n";
    // Appends one top-level member. `dernier` drops the comma, which JSON does not allow after the
    // last member, so exactly one call may pass true and it must stay the last one.
    auto ajouter = [&json](const char* cle, const std::string& valeur, bool dernier = false) {
        json += "  " + quoteJson(cle) + ": " + valeur + (dernier ? "\n" : ",\n");
    };
    ajouter("default_picture", quoteJson(imageParDefaut));
    ajouter("corrections_option", quoteJson(optionCorrections));
    ajouter("end_of_options", quoteJson(finOptions));
    ajouter("resolution", describeObject({{"option", quoteJson(optionResolution)},
                                          {"from_file", quoteJson(resolutionDuFichier)},
                                          {"default_dpi", std::to_string(resolutionParDefaut)},
                                          {"sources", describeStrings(sourcesResolution)},
                                          {"missing_line", quoteJson(resolutionAbsente)}}));
    ajouter("corrections_suffix", quoteJson(suffixeCorrections));
    ajouter("milestones", jalonsJson);
    ajouter("counts", describeObject({{"teeth", quoteJson(dentsTrouvees.texte)},
                                      {"sinuses", quoteJson(sinusTrouves.texte)}}));
    ajouter("no_tooth_marker", quoteJson(motifSansDent));
    ajouter("segmentation_progress_prefix", quoteJson(prefixeSegmentation));
    // The mask in describeStatus turns the unreadable status, -1, into 255, while 0 and 1 stay as
    // they are.
    ajouter("statuses", describeObject({{"complete", std::to_string(describeStatus(statutComplet))},
                                        {"failed", std::to_string(describeStatus(statutEchec))},
                                        {"unreadable", std::to_string(describeStatus(statutIllisible))}}));
    ajouter("last_lines", finalesJson);
    ajouter("files", describeObject({{"gray", quoteJson(fichierGris)},
                                     {"teeth_drawing", quoteJson(fichierDents)},
                                     {"apical_drawing", quoteJson(fichierApical)},
                                     {"results", quoteJson(fichierResultats)},
                                     {"teeth_file", quoteJson(fichierListeDents)}}));
    // The mean's label also appears among the statistics; both come from `libelleMoyenne`, so they
    // cannot differ.
    ajouter("table", describeObject({{"header", quoteJson(enteteTableau)},
                                     {"statistics", statistiques},
                                     {"mean", quoteJson(libelleMoyenne)},
                                     {"depth", quoteJson(libelleProfondeur)}}));
    // The plausible bounds are doubles, cast to int because std::to_string would write 100 as
    // 100.000000. A bound with a fractional part would lose it here.
    ajouter("whole_leaves",
            describeObject({{"option", quoteJson(optionFeuilles)},
                            {"detector_option", quoteJson(optionDetecteur)},
                            {"detectors", describeStrings(nomsDetecteurs)},
                            {"leaf_line_prefix", quoteJson(prefixeFeuille)},
                            {"closing_line_prefix", quoteJson(bilanFeuilles)},
                            {"table", quoteJson(fichierFeuilles)},
                            {"table_header", quoteJson(enteteFeuilles)},
                            {"drawing", quoteJson(dessinFeuilles)},
                            {"leaf_folder_prefix", quoteJson(dossierFeuille)},
                            {"yes", quoteJson(oui)},
                            {"no", quoteJson(non)},
                            {"plausible_dpi", "[" + std::to_string(static_cast<int>(resolutionPlausibleMin)) + ", " +
                                                  std::to_string(static_cast<int>(resolutionPlausibleMax)) + "]"},
                            {"memory", describeObject({{"base_mb", std::to_string(feuillesBaseMo)},
                                                       {"bytes_per_scan_pixel", std::to_string(feuillesOctetsParPixel)}})},
                            {"plausible_leaf_mm",
                             "[" + std::to_string(static_cast<int>(longueurFeuillePlausibleMinMm)) + ", " +
                                 std::to_string(static_cast<int>(longueurFeuillePlausibleMaxMm)) + "]"}}));
    // The job figures are sums that include what a run already holds: 64 + 64 = 128 MB and 100 +
    // 10 = 110 bytes per pixel. A 4250 x 2800 picture thus asks for 128 + 1248, about 1376 MB,
    // well above the floor of 500.
    ajouter("memory", describeObject({{"zeridori_base_mb", std::to_string(besoinBaseMo)},
                                      {"zeridori_bytes_per_pixel", std::to_string(besoinOctetsParPixel)},
                                      {"job_base_mb", std::to_string(demandeBaseMo)},
                                      {"job_bytes_per_pixel", std::to_string(demandeOctetsParPixel)},
                                      {"job_floor_mb", std::to_string(demandePlancherMo)}}),
            true);
    return json + "}\n";
}

}  // namespace revadivo::contrat
