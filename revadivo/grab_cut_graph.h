#pragma once
/// The max-flow graph of grabCut on the pixel grid, allocated once and
/// refilled every round, and the library's max-flow over it.
///
/// Rules for whoever edits the graph, its filling or the max-flow. Where the
/// minimum cut is not unique, only the library's exact order of growth,
/// augmentation and adoption gives its mask; each rule keeps that order, the
/// library's bits, or the speed that the grid form exists for.
///
///  1. Directions. The library adds each pixel's edges to its left,
///     upper-left, upper and upper-right neighbours, in that order and in
///     raster order, and prepends each edge to its vertex's list; a vertex
///     therefore visits its edges in this order: down-right, down,
///     down-left, right, up-right, up, up-left, left. Direction k (0 to 7)
///     is that visiting order everywhere: residus(v)[k] is the residual of
///     the edge from v to v + decalage_[k], kOppose[k] the direction back,
///     and every scan of a vertex's edges runs k from 0 to 7.
///  2. The frame. One ring of vertices around the picture has no capacity
///     (residuals and terminal 0) and never joins a tree, so that every
///     picture vertex has its eight edges and none needs a bounds test: the
///     library's absent edges and our empty ones (residual 0) are skipped
///     alike. Every edge from the picture into the frame has capacity 0.
///     The frame is emptied in the first round and nothing writes it after.
///  3. Vertex 0, the frame's top-left corner, is the end-of-queue marker
///     kFin: the last active vertex has `suivant` kFin, a vertex out of the
///     queue has kAucun. Being in the frame, vertex 0 is never queued
///     itself; initQueue borrows its `suivant` and leaves it kAucun.
///  4. The active queue is first in, first out. It starts with the vertices
///     of nonzero terminal capacity in raster order, and its head is
///     scanned again from its first edge after each augmentation.
///  5. Every residual the max-flow writes is noted (noteChanged) on the
///     vertex that holds it, in the same max-flow: the next round restores
///     only the noted vertices (takeChanged), so a write not noted
///     leaves a stale capacity in the next round. The two ends of the
///     joining edge are noted with it, and each walk towards a root notes
///     the parent it steps to, so every vertex whose residual the walk
///     writes is already noted. Terminal capacities need no note: every
///     round rewrites them all.
///  6. The mixture components ride in the vertex: `composantes` holds the
///     pixel's component in each mixture for the next learning
///     (background's in the low four bits, foreground's in the high four),
///     written when the graph is filled and read when the cut is read out,
///     so that the read-out looks up no colour. Max-flow leaves it alone.
///  7. A vertex (Sommet) is 16 bytes, four to a cache line.
///  8. Each round every picture vertex starts afresh, as in the library's
///     new graph of each round (startVertex): out of the queue, time
///     stamp 0, not noted, and a root of the tree of its terminal (distance
///     1, parent kTerminal) when its terminal capacity is not 0, free
///     otherwise.
///  9. `parent` is 0 for a free vertex, 1 + the direction of the edge to its
///     parent, kTerminal for a root, kOrphelin for an orphan. `arbre` is 0 in
///     the source tree (the leaf), 1 in the sink tree; a freed orphan keeps
///     it. The terminal capacity is the source's minus the sink's, as the
///     library keeps it: negative puts a root in the sink tree.
/// 10. Orphans are taken from a stack (last in, first out) and adopted by
///     the valid neighbour nearest its root, the first in direction order
///     on ties, with the library's time stamps; an orphan nobody adopts is
///     freed, its children become orphans, and the neighbours of its tree
///     that an unsaturated edge links to it join the queue.
/// 11. Arithmetic is the library's, operand for operand: the terminal
///     updates (t + minimum * -1.0), the bottleneck's comparisons (which
///     never choose a NaN capacity), the exact comparisons with 0 that
///     saturate an edge.

#include "grab_cut_common.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace revadivo::grabcut {

constexpr int8_t kTerminal = -1;  ///< `parent` of a root (rule 9)
constexpr int8_t kOrphelin = -2;  ///< `parent` of an orphan (rule 9)
constexpr int kAucun = -1;        ///< `suivant` of a vertex out of the queue (rule 3)
constexpr int kFin = 0;           ///< `suivant` of the last vertex of the queue (rule 3)

/// Per vertex, besides its residuals.
struct Sommet {
    int32_t suivant;      ///< next in the active queue (rule 3)
    int32_t horodatage;   ///< time stamp of the distance below
    int32_t distance;     ///< distance to the terminal of its tree
    int8_t parent;        ///< rule 9
    uint8_t arbre;        ///< rule 9
    uint8_t composantes;  ///< rule 6
    uint8_t modifie;      ///< noted since the last restore (rule 5)
};
static_assert(sizeof(Sommet) == 16, "rule 7");
static_assert(kComposantes <= 16, "rule 6: a component fits in four bits");

/// The direction back of each direction (rule 1).
constexpr int kOppose[8] = {6, 5, 4, 7, 2, 1, 0, 3};

/// An uninitialised array for the graph's large per-vertex data, mapped
/// apart in huge pages where the system grants them: that spares most page
/// faults of the first touch and most address-translation misses of the
/// max-flow's scattered accesses. Under AddressSanitizer it is an ordinary
/// heap array, so that every access stays checked.
template <class T>
class GrandTableau {
public:
    explicit GrandTableau(size_t n);
    ~GrandTableau();
    GrandTableau(const GrandTableau&) = delete;
    GrandTableau& operator=(const GrandTableau&) = delete;

    T* get() const { return donnees_; }
    T& operator[](size_t i) const { return donnees_[i]; }

private:
    T* donnees_ = nullptr;
    void* zone_ = nullptr;
    size_t octets_ = 0;
};

/// The active vertices of one band of rows, chained in raster order.
struct Chaine {
    int premier = kAucun, dernier = kAucun;
};

/// The max-flow graph on the pixel grid, framed (rule 2). Allocated once,
/// refilled every round.
class GrapheGrille {
public:
    GrapheGrille(int lignes, int colonnes);

    int sommet(int x, int y) const { return (y + 1) * pas_ + x + 1; }
    double* residus(int v) { return residus_.get() + size_t(v) * 8; }
    const Sommet& infos(int v) const { return sommets_[v]; }
    int pas() const { return pas_; }

    /// Sets the residuals of the picture vertex (x, y) to the capacities of
    /// its eight edges (rule 1's order): the weight of the squared colour
    /// difference to each neighbour in `image`, from `poidsDroit` towards
    /// the four sides and `poidsDiagonal` towards the corners, 0 into the
    /// frame.
    void fillResiduals(int x, int y, const cv::Mat& image, const std::vector<double>& poidsDroit,
                        const std::vector<double>& poidsDiagonal) {
        const uchar* ligne = image.ptr<uchar>(y);
        const uchar* haut = y > 0 ? image.ptr<uchar>(y - 1) : nullptr;
        const uchar* bas = y < lignes_ - 1 ? image.ptr<uchar>(y + 1) : nullptr;
        const uchar* c = ligne + 3 * x;
        const bool gauche = x > 0, droite = x < colonnes_ - 1;
        double* r = residus(sommet(x, y));
        r[0] = bas && droite ? poidsDiagonal[ecartCarre(c, bas + 3 * (x + 1))] : 0.0;
        r[1] = bas ? poidsDroit[ecartCarre(c, bas + 3 * x)] : 0.0;
        r[2] = bas && gauche ? poidsDiagonal[ecartCarre(c, bas + 3 * (x - 1))] : 0.0;
        r[3] = droite ? poidsDroit[ecartCarre(c, c + 3)] : 0.0;
        r[4] = haut && droite ? poidsDiagonal[ecartCarre(c, haut + 3 * (x + 1))] : 0.0;
        r[5] = haut ? poidsDroit[ecartCarre(c, haut + 3 * x)] : 0.0;
        r[6] = haut && gauche ? poidsDiagonal[ecartCarre(c, haut + 3 * (x - 1))] : 0.0;
        r[7] = gauche ? poidsDroit[ecartCarre(c, c - 3)] : 0.0;
    }

    /// Starts the picture vertex v afresh for a round (rule 8) with terminal
    /// capacity `poids` and the components of rule 6, appending it to its
    /// band's `chaine` when it is active.
    void startVertex(int v, double poids, uint8_t composantes, Chaine& chaine) {
        terminal_[v] = poids;
        Sommet& s = sommets_[v];
        s.suivant = kAucun;
        s.horodatage = 0;
        s.composantes = composantes;
        s.modifie = 0;
        if (poids != 0) {
            s.distance = 1;
            s.parent = kTerminal;
            s.arbre = poids < 0;
            if (chaine.dernier == kAucun)
                chaine.premier = v;
            else
                sommets_[chaine.dernier].suivant = v;
            chaine.dernier = v;
        } else {
            s.distance = 0;
            s.parent = 0;
            s.arbre = 0;
        }
    }

    /// The vertices whose residuals the last max-flow changed (rule 5): only
    /// their capacities need restoring before the next one. The list is
    /// handed over and emptied; their marks go with the next start of the
    /// vertices.
    std::vector<int> takeChanged() { return std::move(modifies_); }

    /// Empties the frame vertices of rows y0 to y1 - 1 of the picture, and
    /// the frame rows above and below it when the range touches them.
    void clearFrame(int y0, int y1);

    /// Sets the active queue (rule 4) from the chains of the bands of rows,
    /// in band order.
    void initQueue(const std::vector<Chaine>& chaines);

    void computeMaxFlow();

private:
    void clearFrame(int v);

    void noteChanged(int v) {
        Sommet& s = sommets_[v];
        if (!s.modifie) {
            s.modifie = 1;
            modifies_.push_back(v);
        }
    }

    void activate(int u, int& dernier) {
        Sommet* s = sommets_.get();
        s[u].suivant = kFin;
        s[dernier].suivant = u;
        dernier = u;
    }

    int lignes_, colonnes_, pas_;
    size_t nombre_;
    GrandTableau<double> residus_;   // eight per vertex (rule 1)
    GrandTableau<double> terminal_;  // rule 9
    GrandTableau<Sommet> sommets_;
    std::vector<int> modifies_;      // rule 5
    int decalage_[8];
    std::vector<int> orphelins_;
    int premier_ = kFin, dernier_ = kFin;
};

}  // namespace revadivo::grabcut
