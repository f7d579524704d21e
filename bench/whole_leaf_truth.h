#pragma once
/// The truth of a generated whole-leaf scan as read back from its file
/// (`leafgen --feuilles --truth`, schema in docs/generated-leaves.md), and
/// the matching of found tips to true tips that the whole-leaf and detector
/// benchmarks share: a found tip within 0.5 mm of a true tip is that tooth,
/// each tip matched at most once.

#include <nlohmann/json.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace banc {

/// A found tip within this distance of a true tip is that tooth.
constexpr double rayonAppariementMm = 0.5;

struct SaillieLue {
    cv::Point2d sommet, sinusAvant, sinusApres;  ///< picture pixels
    bool subsidiaire = false;
    int primaire = -1;
    double hauteurMm = 0.0, largeurMm = 0.0, aireMm2 = 0.0;
};

struct LimbeLu {
    double aireCm2 = 0.0, perimetreCm = 0.0, perimetreInterneCm = 0.0, aireInterneCm2 = 0.0, aireDentsCm2 = 0.0,
           feretCm = 0.0, feretMinCm = 0.0, longueurCoupeeCm = 0.0;
};

struct FeuilleLue {
    int numero = 0;
    std::string genre;
    cv::Point2d pointInterieur, centroide, apex;
    cv::Rect2d cadre;
    bool coupeeParLeBord = false, touchante = false, margeEntiere = true;
    std::vector<SaillieLue> dents, lobes;
    bool petiole = false;
    cv::Point2d insertion[2];
    double largeurPetioleCm = 0.0, airePetioleCm2 = 0.0;
    LimbeLu limbe;
    std::vector<cv::Point2d> contour;  ///< empty when the file was written without outlines
    int contourFinLimbe = -1;

    int primaryTeeth() const {
        return static_cast<int>(std::count_if(dents.begin(), dents.end(), [](const SaillieLue& d) { return !d.subsidiaire; }));
    }
    /// The tips of the primary teeth, or of the subsidiary ones.
    std::vector<cv::Point2d> tips(bool subsidiaires) const {
        std::vector<cv::Point2d> t;
        for (const SaillieLue& d : dents)
            if (d.subsidiaire == subsidiaires) t.push_back(d.sommet);
        return t;
    }
};

struct ObjetLu {
    std::string genre;
    cv::Rect2d cadre;
};

struct VeriteScan {
    double dpi = 0.0;
    int largeur = 0, hauteur = 0;
    std::string fond;
    std::vector<FeuilleLue> feuilles;  ///< in the order of their numbers
    std::vector<ObjetLu> objets;
    double mmParPixel() const { return 25.4 / dpi; }

    /// The index of the true leaf whose outline holds `p` (picture pixels),
    /// or -1; needs the outlines in the file.
    int leafAt(cv::Point2d p) const {
        for (size_t i = 0; i < feuilles.size(); ++i) {
            const std::vector<cv::Point2d>& c = feuilles[i].contour;
            if (c.size() < 3) continue;
            std::vector<cv::Point2f> f(c.begin(), c.end());
            if (cv::pointPolygonTest(f, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), false) >= 0)
                return static_cast<int>(i);
        }
        return -1;
    }
};

namespace detail {
inline cv::Point2d point(const nlohmann::json& j) { return {j.at(0).get<double>(), j.at(1).get<double>()}; }
inline cv::Rect2d box(const nlohmann::json& j) {
    return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>(), j.at(3).get<double>()};
}
inline SaillieLue projection(const nlohmann::json& j) {
    SaillieLue s;
    s.sommet = point(j.at("sommet"));
    s.sinusAvant = point(j.at("sinus").at(0));
    s.sinusApres = point(j.at("sinus").at(1));
    s.subsidiaire = j.value("genre", "primaire") == "subsidiaire";
    s.primaire = j.value("primaire", -1);
    s.hauteurMm = j.at("hauteur_mm").get<double>();
    s.largeurMm = j.at("largeur_mm").get<double>();
    s.aireMm2 = j.value("aire_mm2", 0.0);
    return s;
}
}  // namespace detail

/// The truth held by `j`; throws nlohmann::json::exception on a file of
/// another shape.
inline VeriteScan truthFromJson(const nlohmann::json& j) {
    using detail::point;
    VeriteScan v;
    v.dpi = j.at("dpi").get<double>();
    v.largeur = j.at("largeur").get<int>();
    v.hauteur = j.at("hauteur").get<int>();
    v.fond = j.at("fond").get<std::string>();
    for (const nlohmann::json& f : j.at("feuilles")) {
        FeuilleLue l;
        l.numero = f.at("numero").get<int>();
        l.genre = f.at("genre").get<std::string>();
        l.pointInterieur = point(f.at("point_interieur"));
        l.centroide = point(f.at("centroide"));
        l.apex = point(f.at("apex"));
        l.cadre = detail::box(f.at("cadre"));
        l.coupeeParLeBord = f.at("coupee_par_le_bord").get<bool>();
        l.touchante = f.at("touchante").get<bool>();
        l.margeEntiere = f.at("marge_entiere").get<bool>();
        for (const nlohmann::json& d : f.at("dents")) l.dents.push_back(detail::projection(d));
        for (const nlohmann::json& d : f.at("lobes")) l.lobes.push_back(detail::projection(d));
        const nlohmann::json& p = f.at("petiole");
        l.petiole = !p.is_null();
        if (l.petiole) {
            l.insertion[0] = point(p.at("insertion").at(0));
            l.insertion[1] = point(p.at("insertion").at(1));
            l.largeurPetioleCm = p.at("largeur_cm").get<double>();
            l.airePetioleCm2 = p.at("aire_cm2").get<double>();
        }
        const nlohmann::json& b = f.at("limbe");
        l.limbe = {b.at("aire_cm2").get<double>(),        b.at("perimetre_cm").get<double>(),
                   b.at("perimetre_interne_cm").get<double>(), b.at("aire_interne_cm2").get<double>(),
                   b.at("aire_dents_cm2").get<double>(),  b.at("feret_cm").get<double>(),
                   b.at("feret_min_cm").get<double>(),    b.at("longueur_coupee_cm").get<double>()};
        if (f.contains("contour")) {
            for (const nlohmann::json& q : f.at("contour")) l.contour.push_back(point(q));
            l.contourFinLimbe = f.at("contour_fin_limbe").get<int>();
        }
        v.feuilles.push_back(l);
    }
    for (const nlohmann::json& o : j.at("objets")) v.objets.push_back({o.at("genre").get<std::string>(), detail::box(o.at("cadre"))});
    return v;
}

/// The truth file at `chemin`, or nothing (with the reason in `erreur`).
inline std::optional<VeriteScan> readTruthFile(const std::string& chemin, std::string* erreur = nullptr) {
    try {
        std::ifstream f(chemin);
        if (!f) {
            if (erreur) *erreur = "cannot open " + chemin;
            return std::nullopt;
        }
        return truthFromJson(nlohmann::json::parse(f));
    } catch (const nlohmann::json::exception& e) {
        if (erreur) *erreur = chemin + ": " + e.what();
        return std::nullopt;
    }
}

/// Found tips against true tips: each pair within the radius is a candidate,
/// the closest pairs are taken first and each tip is used at most once.
struct Appariement {
    int vrais = 0, trouves = 0, apparies = 0;
    std::vector<int> vraiDuTrouve;  ///< for each found tip, its true tip or -1
    std::vector<double> ecartsPx;   ///< the distance of each matched pair, pixels

    double recall() const { return vrais ? static_cast<double>(apparies) / vrais : 1.0; }
    double precision() const { return trouves ? static_cast<double>(apparies) / trouves : 1.0; }
    void add(const Appariement& a) {
        vrais += a.vrais;
        trouves += a.trouves;
        apparies += a.apparies;
        ecartsPx.insert(ecartsPx.end(), a.ecartsPx.begin(), a.ecartsPx.end());
    }
};

inline Appariement matchTips(const std::vector<cv::Point2d>& trouves, const std::vector<cv::Point2d>& vrais,
                             double rayonPx) {
    Appariement a;
    a.vrais = static_cast<int>(vrais.size());
    a.trouves = static_cast<int>(trouves.size());
    a.vraiDuTrouve.assign(trouves.size(), -1);
    struct Paire {
        double d;
        int t, v;
    };
    std::vector<Paire> paires;
    for (size_t t = 0; t < trouves.size(); ++t)
        for (size_t v = 0; v < vrais.size(); ++v) {
            const double d = cv::norm(trouves[t] - vrais[v]);
            if (d <= rayonPx) paires.push_back({d, static_cast<int>(t), static_cast<int>(v)});
        }
    std::stable_sort(paires.begin(), paires.end(), [](const Paire& x, const Paire& y) { return x.d < y.d; });
    std::vector<bool> vraiPris(vrais.size(), false);
    for (const Paire& p : paires) {
        if (a.vraiDuTrouve[p.t] >= 0 || vraiPris[p.v]) continue;
        a.vraiDuTrouve[p.t] = p.v;
        vraiPris[p.v] = true;
        ++a.apparies;
        a.ecartsPx.push_back(p.d);
    }
    return a;
}

/// Found tips (picture pixels) of one leaf against its true primary (or
/// subsidiary) tips, within rayonAppariementMm at the scan's resolution.
inline Appariement matchLeafTips(const VeriteScan& scan, const FeuilleLue& feuille,
                                 const std::vector<cv::Point2d>& trouves, bool subsidiaires = false) {
    return matchTips(trouves, feuille.tips(subsidiaires), rayonAppariementMm / scan.mmParPixel());
}

/// Relative error of a measured value against the true one (0 when both are 0).
inline double relativeError(double mesure, double vrai) {
    if (vrai == 0.0) return mesure == 0.0 ? 0.0 : 1.0;
    return (mesure - vrai) / vrai;
}

}  // namespace banc
