#include "whole_leaf_run.h"

#include "blade.h"
#include "given_teeth.h"
#include "leaf_corrections.h"
#include "leaf_finding.h"
#include "outline_detector.h"
#include "petiole.h"
#include "stretch_teeth.h"
#include "subpixel_outline.h"

#include "contract.h"
#include "corrections.h"
#include "input_picture.h"
#include "picture_density.h"
#include "run.h"

#include <opencv2/core/version.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace feuilles {

namespace {

namespace contrat = revadivo::contrat;

constexpr double mmParPouce = 25.4;
/// An outline point this close to the scan's edge runs along it: not margin.
constexpr double bordScanPixels = 1.5;

/// The flags of the outline's points that run along the scan's edge.
std::vector<bool> markScanEdge(const ContourFerme& contour, cv::Size taille) {
    std::vector<bool> bord(contour.size(), false);
    for (size_t i = 0; i < contour.size(); ++i) {
        const cv::Point2d& p = contour[i];
        bord[i] = p.x < bordScanPixels || p.y < bordScanPixels || p.x > taille.width - 1 - bordScanPixels ||
                  p.y > taille.height - 1 - bordScanPixels;
    }
    return bord;
}

std::string readWholeFile(const std::string& nom, bool& lu) {
    std::ifstream f(nom, std::ios::binary);
    std::string texte;
    if (f) texte.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    lu = f.is_open() && !f.bad();
    return texte;
}

/// The outline detector's teeth as the lists the stretches measure: sinus,
/// tooth, sinus... in the outline's order. Two teeth apart (a stretch of
/// entire margin, a lobe's sinus between them) would put two sinuses side by
/// side, which the per-tooth measures cannot take: the earlier tooth's sinus
/// stands for both there. The blade is cut by the detector's own sinuses.
CorrectionsContour alternatingLists(const std::vector<DentContour>& dents) {
    CorrectionsContour listes;
    for (const DentContour& d : dents) {
        if (listes.sinus.empty()) listes.sinus.push_back(d.sinusAvant);
        listes.dents.push_back(d.sommet);
        listes.sinus.push_back(d.sinusApres);
    }
    // Round the closed outline the last sinus may be the first.
    if (listes.sinus.size() > 1 && listes.sinus.back() == listes.sinus.front()) listes.sinus.pop_back();
    return listes;
}

/// The kind of each tooth of `indices` (outline indices, as measured): that
/// of the detector's tooth with the same tip.
std::vector<GenreDent> kindsOf(const std::vector<int>& indices, const std::vector<DentContour>& dents) {
    std::vector<GenreDent> genres;
    for (int i : indices) {
        GenreDent g = GenreDent::primaire;
        for (const DentContour& d : dents)
            if (d.sommet == i) g = d.genre;
        genres.push_back(g);
    }
    return genres;
}

/// What the leaf's line says once it is measured.
std::string describeLeaf(const FeuilleMesuree& f, size_t total) {
    std::string ligne = contrat::prefixeFeuille + std::to_string(f.trouvee.numero) + "/" + std::to_string(total) + " : ";
    if (!f.mesuree) return ligne + (f.trouvee.touchante ? "touchante, non mesurée." : "non mesurée.");
    ligne += std::to_string(f.dents.dents.size()) + " dents, " + std::to_string(f.dents.lignes.size()) +
             " mesurées, limbe mesuré";
    if (!f.fichierCorrections.empty()) ligne += ", dents corrigées";
    if (f.margeCorrigee) ligne += ", marge corrigée";
    if (f.petioleCorrige) ligne += ", pétiole corrigé";
    if (f.dentsIncompletes()) ligne += " ; dents incomplètes (" + f.dents.ligneArret + ")";
    return ligne + ".";
}

/// Whether outline point `i` lies on the petiole beyond `petiole`'s cut.
bool onPetiole(const CoupePetiole& petiole, int i, int n) {
    if (!petiole.presente()) return false;
    const int p = (i - petiole.debut + n) % n;
    return p > (petiole.fin - petiole.debut + n) % n;
}

/// The leaf's outline, teeth and blade; the line refusing its corrections
/// when they cannot be placed. A correction's petiole replaces the one
/// found before anything is read of the margin; its teeth replace the
/// detector's (the detector still runs, to say which projections it sets
/// aside); its margin state replaces the one the teeth give.
std::string measureLeaf(const cv::Mat& image, double dpi, FeuilleMesuree& f,
                        const std::vector<CorrectionFeuille>& corrections, const std::string& fichierCorrections,
                        bool detecteurContour) {
    const double mmParPixel = mmParPouce / dpi;
    f.contour = subpixelOutline(image, f.trouvee, dpi);
    const int n = static_cast<int>(f.contour.size());
    std::vector<bool> bord = markScanEdge(f.contour, image.size());
    const int k = matchLeafCorrection(corrections, f.trouvee);
    const CorrectionFeuille* correction = k >= 0 ? &corrections[static_cast<size_t>(k)] : nullptr;
    // As far from the outline as a stretch run allows, in scan pixels.
    const double distanceMax =
        std::max(2.0, revadivo::distanceMaxCorrection * dpi / contrat::resolutionParDefaut);
    if (correction && correction->petiole != PetioleCorrige::trouve) {
        const std::string refus =
            placePetiole(*correction, f.contour, distanceMax, mmParPixel, fichierCorrections, f.petiole);
        if (!refus.empty()) return refus;
        f.petioleCorrige = true;
    } else {
        f.petiole = findPetiole(f.trouvee, f.contour, dpi);
    }
    // The petiole is no margin: no stretch runs along it.
    for (int i = 0; i < n; ++i)
        if (onPetiole(f.petiole, i, n)) bord[static_cast<size_t>(i)] = true;
    CorrectionsContour corrige;
    const CorrectionsContour* aAppliquer = nullptr;
    if (correction && correction->dentsDonnees) {
        const std::string refus = placeCorrections(*correction, f.contour, distanceMax, fichierCorrections, corrige);
        if (!refus.empty()) return refus;
        // A petiole is never a tooth, nor has sinuses.
        for (std::vector<int>* liste : {&corrige.dents, &corrige.sinus})
            liste->erase(std::remove_if(liste->begin(), liste->end(), [&](int i) { return onPetiole(f.petiole, i, n); }),
                         liste->end());
        aAppliquer = &corrige;
        f.fichierCorrections = fichierCorrections;
    }
    CorrectionsContour detectees;
    if (detecteurContour) {
        f.detecteur = contrat::detecteurContour;
        // The leaf is found at the scan's own resolution: its outline is
        // at the scan's true sampling.
        DetectionContour detection = findOutlineTeeth(f.contour, mmParPixel, mmParPixel, f.petiole);
        // The scan's edge and the petiole are no margin: a tooth reaching
        // them, or the corner where the blade meets them, is not a tooth.
        const double garde = 1.0 / mmParPixel;  // 1 mm of outline, in scan pixels
        std::vector<bool> horsDents = bord;
        // Nor are the two ends of the leaf's length (the apex, the base),
        // which the detector may misplace on a blade the edge cuts.
        const std::pair<int, int> bouts = findLengthEnds(f.contour);
        horsDents[static_cast<size_t>(bouts.first)] = horsDents[static_cast<size_t>(bouts.second)] = true;
        // On a blade the edge cuts, the length's ends may be the cut's
        // corners: the apex is then the point farthest from the cut.
        cv::Point2d coupe(0, 0);
        int surLeBord = 0;
        for (int i = 0; i < n; ++i)
            if (bord[static_cast<size_t>(i)]) coupe += f.contour[static_cast<size_t>(i)], ++surLeBord;
        if (surLeBord > 0) {
            coupe *= 1.0 / surLeBord;
            int loin = 0;
            for (int i = 1; i < n; ++i)
                if (cv::norm(f.contour[static_cast<size_t>(i)] - coupe) >
                    cv::norm(f.contour[static_cast<size_t>(loin)] - coupe))
                    loin = i;
            horsDents[static_cast<size_t>(loin)] = true;
        }
        std::vector<bool> proche = horsDents;
        for (int i = 0; i < n; ++i) {
            if (!horsDents[static_cast<size_t>(i)]) continue;
            for (int sens : {1, -1}) {
                double longueur = 0;
                for (int j = i, q = (i + sens + n) % n; longueur < garde && q != i; j = q, q = (q + sens + n) % n) {
                    longueur += cv::norm(f.contour[static_cast<size_t>(q)] - f.contour[static_cast<size_t>(j)]);
                    proche[static_cast<size_t>(q)] = true;
                }
            }
        }
        if (!aAppliquer) {
            for (const DentContour& d : detection.dents) {
                bool coupee = proche[static_cast<size_t>(d.sinusApres)];
                for (int i = d.sinusAvant; i != d.sinusApres && !coupee; i = (i + 1) % n)
                    coupee = proche[static_cast<size_t>(i)];
                if (!coupee) f.dentsDetectees.push_back(d);
            }
            detectees = alternatingLists(f.dentsDetectees);
            aAppliquer = &detectees;
        }
        // A projection set aside that the corrections list as a tooth (a
        // tooth given anywhere between its two sinuses) is one.
        for (const ProjectionEcartee& e : detection.ecartees) {
            bool listee = false;
            const int longueur = (e.forme.sinusApres - e.forme.sinusAvant + n) % n;
            for (int i : corrige.dents) listee = listee || (i - e.forme.sinusAvant + n) % n <= longueur;
            if (!listee) f.ecartees.push_back(e);
        }
    }
    f.dents = findTeethThroughStretches(f.contour, dpi, bord, aAppliquer);
    std::vector<DentContour> dentsDuLimbe = f.dentsDetectees;
    if (aAppliquer == &corrige) {
        // The kinds set by hand win; the others, and the span each tooth
        // cuts off the blade, as the detector reads its own.
        dentsDuLimbe = readGivenTeeth(f.contour, f.dents.dents, placedKinds(*correction, f.contour, f.dents.dents),
                                      f.dents.sinus, f.petiole, mmParPixel);
        for (const DentContour& d : dentsDuLimbe) f.genres.push_back(d.genre);
    } else if (!f.dentsDetectees.empty()) {
        f.genres = kindsOf(f.dents.dents, f.dentsDetectees);
    } else {
        dentsDuLimbe = tableTeethOf(f);
    }
    f.limbe = measureBlade(f.contour, dentsDuLimbe, f.petiole, mmParPixel, image.size());
    f.margeDesDents = f.limbe.margeEntiere;
    if (correction && correction->margeEntiere) {
        f.limbe.margeEntiere = *correction->margeEntiere;
        f.margeCorrigee = true;
    }
    f.mesuree = true;
    return {};
}

}  // namespace

ResolutionScan chooseScanResolution(const revadivo::DemandeResolution& demande, const std::string& nomImage) {
    ResolutionScan r;
    if (demande.dpi > 0) {
        r.dpi = demande.dpi;
        r.source = contrat::sourceOption;
    } else if (const std::optional<double> densite = revadivo::readPictureDensity(nomImage)) {
        r.dpi = *densite;
        r.source = contrat::sourceFichier;
    } else {
        r.dpi = contrat::resolutionParDefaut;
        r.source = contrat::sourceAbsente;
        r.douteuse = true;
    }
    if (r.dpi < contrat::resolutionPlausibleMin || r.dpi > contrat::resolutionPlausibleMax) r.douteuse = true;
    return r;
}

bool leavesMakeResolutionDoubtful(const std::vector<double>& feretsCm) {
    if (feretsCm.empty()) return false;
    bool tousCourts = true, tousLongs = true;
    for (double f : feretsCm) {
        tousCourts = tousCourts && f * 10 < contrat::longueurFeuillePlausibleMinMm;
        tousLongs = tousLongs && f * 10 > contrat::longueurFeuillePlausibleMaxMm;
    }
    return tousCourts || tousLongs;
}

int runWholeLeaves(const std::string& nomImage, revadivo::Sortie& sortie, const std::string& fichierCorrections,
                   const revadivo::DemandeResolution& demande, const std::string& detecteur) {
    const bool detecteurContour = detecteur == contrat::detecteurContour;
    sortie.printLine(contrat::versionOpencv.texte, CV_VERSION_MAJOR, ".", CV_VERSION_MINOR);
    if (!sortie.takeFolder()) {
        sortie.emitLine(contrat::dossierOccupe.texte);
        return contrat::dossierOccupe.statut;
    }
    try {
        cv::Mat image;
        const revadivo::LectureImage lecture = revadivo::readInputPicture(nomImage, image);
        if (lecture == revadivo::LectureImage::illisible) {
            sortie.printLine(contrat::imageIllisible.texte, nomImage);
            return contrat::imageIllisible.statut;
        }
        if (lecture != revadivo::LectureImage::lue) {
            // The reasons of the stretch run's line.
            const char* raison = lecture == revadivo::LectureImage::pasUnFichier ? " n'est pas un fichier ordinaire."
                                 : lecture == revadivo::LectureImage::tropGrande
                                     ? " est trop grande pour la bibliothèque d'images."
                                     : " est incomplète (fichier tronqué).";
            sortie.printLine(contrat::imageRefusee.texte, nomImage, raison);
            return contrat::imageRefusee.statut;
        }

        std::vector<CorrectionFeuille> corrections;
        if (!fichierCorrections.empty()) {
            bool lu = false;
            const std::string texte = readWholeFile(fichierCorrections, lu);
            if (!lu) {
                sortie.emitLine(contrat::correctionsRefusees.texte + ("impossible de lire " + fichierCorrections));
                return contrat::correctionsRefusees.statut;
            }
            LectureCorrectionsScan l = parseScanCorrections(texte, fichierCorrections);
            if (!l.erreur.empty()) {
                sortie.emitLine(l.erreur);
                return contrat::correctionsRefusees.statut;
            }
            corrections = std::move(l.feuilles);
        }

        ScanFeuilles scan;
        scan.nomImage = nomImage;
        scan.taille = image.size();
        scan.resolution = chooseScanResolution(demande, nomImage);
        if (std::strcmp(scan.resolution.source, contrat::sourceAbsente) == 0) sortie.emitLine(contrat::resolutionAbsente);

        FeuillesDuScan trouvees = findLeaves(image, scan.resolution.dpi);
        if (trouvees.feuilles.empty()) {
            sortie.emitLine(contrat::aucuneFeuille.texte);
            return contrat::aucuneFeuille.statut;
        }
        const size_t total = trouvees.feuilles.size();
        std::vector<double> ferets;
        for (FeuilleTrouvee& t : trouvees.feuilles) {
            FeuilleMesuree f;
            f.trouvee = std::move(t);
            if (!f.trouvee.touchante) {
                try {
                    const std::string refus = measureLeaf(image, scan.resolution.dpi, f, corrections, fichierCorrections,
                                                             detecteurContour);
                    if (!refus.empty()) {
                        sortie.emitLine(refus);
                        return contrat::correctionsRefusees.statut;
                    }
                    ferets.push_back(f.limbe.feretCm);
                } catch (const std::bad_alloc&) {
                    throw;
                } catch (const std::exception&) {
                    // One leaf that cannot be measured leaves the others to do.
                    f.mesuree = false;
                    f.dents.etirementsArretes = 1;
                    f.dents.ligneArret = revadivo::failureLine(std::current_exception());
                }
            }
            sortie.emitLine(describeLeaf(f, total));
            // The mask served to find and match the leaf; the outline is what is kept.
            f.trouvee.masque.release();
            scan.feuilles.push_back(std::move(f));
        }
        if (leavesMakeResolutionDoubtful(ferets)) scan.resolution.douteuse = true;

        int mesurees = 0;
        for (const FeuilleMesuree& f : scan.feuilles) {
            if (!f.mesuree) continue;
            ++mesurees;
            const std::string dossier = contrat::dossierFeuille + std::to_string(f.trouvee.numero) + "/";
            sortie.writeText(dossier + contrat::fichierListeDents, buildLeafTeethFile(scan, f));
            sortie.writeText(dossier + contrat::fichierResultats, buildLeafResults(f));
        }
        sortie.writeText(contrat::fichierFeuilles, buildLeavesTable(scan));
        sortie.writePicture(contrat::dessinFeuilles, drawLeaves(image, scan));
        sortie.emitLine(contrat::bilanFeuilles + std::to_string(scan.feuilles.size()) + " ; mesurées : " +
                        std::to_string(mesurees) + ".");
        return mesurees > 0 ? contrat::statutComplet : contrat::statutEchec;
    } catch (...) {
        sortie.emitLine(revadivo::failureLine(std::current_exception()));
        return contrat::statutEchec;
    }
}

int runWholeLeaves(const std::string& nomImage, const std::string& fichierCorrections,
                   const revadivo::DemandeResolution& demande, const std::string& detecteur) {
    revadivo::SortieConsole console;
    return runWholeLeaves(nomImage, console, fichierCorrections, demande, detecteur);
}

}  // namespace feuilles
