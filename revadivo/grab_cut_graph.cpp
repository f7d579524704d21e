// The grid graph and the library's max-flow over it. Keep the rules at the
// head of grab_cut_graph.h.

#include "grab_cut_graph.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include <sys/mman.h>

namespace revadivo::grabcut {

// Maps the per-vertex arrays of the grid and runs the maximum flow over them, leaving the result
// in each vertex's `parent` and `arbre`. Before a run the frame must be emptied, the residuals
// filled and the picture vertices started; initQueue then joins the chains those starts built, and
// computeMaxFlow uses up the queue. Growth, augmentation and adoption take turns on the same
// vertex records. Residuals change in place, so capacities must be restored before another run.
template <class T>
GrandTableau<T>::GrandTableau(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    donnees_ = new T[n];
    (void)octets_;
#else
    constexpr size_t kGrandePage = size_t(2) << 20;
    // One extra huge page leaves room to round the start up to a 2 MiB boundary: a mapping at
    // 0x301000 gives a start of 0x400000, and n elements still fit behind it.
    octets_ = n * sizeof(T) + kGrandePage;
    zone_ = mmap(nullptr, octets_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zone_ == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t debut = (reinterpret_cast<uintptr_t>(zone_) + kGrandePage - 1) & ~(kGrandePage - 1);
    madvise(reinterpret_cast<void*>(debut), n * sizeof(T), MADV_HUGEPAGE);
    donnees_ = reinterpret_cast<T*>(debut);
#endif
}

template <class T>
GrandTableau<T>::~GrandTableau() {
#if defined(__SANITIZE_ADDRESS__)
    delete[] donnees_;
#else
    munmap(zone_, octets_);
#endif
}

// The member definitions are in this source, so an element type used elsewhere needs its
// instantiation here to link.
template class GrandTableau<double>;
template class GrandTableau<Sommet>;

GrapheGrille::GrapheGrille(int lignes, int colonnes)
    : lignes_(lignes),
      colonnes_(colonnes),
      pas_(colonnes + 2),
      nombre_(size_t(lignes + 2) * size_t(colonnes + 2)),
      residus_(nombre_ * 8),
      terminal_(nombre_),
      sommets_(nombre_) {
    const int p = pas_;
    // With four columns the row step is 6 and the offsets are 7, 6, 5, 1, -5, -6, -7, -1. Entries
    // k and kOppose[k] must stay negatives of each other.
    const int decalages[8] = {p + 1, p, p - 1, 1, -p + 1, -p, -p - 1, -1};
    std::copy(decalages, decalages + 8, decalage_);
}

// A sink-tree scan reads the residual held by the neighbour, so the frame's own eight must be 0
// too, not just the picture's edges into it.
void GrapheGrille::clearFrame(int v) {
    std::fill(residus(v), residus(v) + 8, 0.0);
    terminal_[v] = 0;
    sommets_[v] = Sommet{kAucun, 0, 0, 0, 0, 0, 0};
}

// The top and bottom frame rows go with the range holding the first or last picture row, so
// disjoint ranges write disjoint vertices.
void GrapheGrille::clearFrame(int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        clearFrame(sommet(-1, y));
        clearFrame(sommet(colonnes_, y));
    }
    if (y0 == 0)
        for (int x = -1; x <= colonnes_; ++x) clearFrame(sommet(x, -1));
    if (y1 == lignes_)
        for (int x = -1; x <= colonnes_; ++x) clearFrame(sommet(x, lignes_));
}

// The chains are already linked inside, so just their ends are joined, with vertex 0 as a
// temporary list head: chains 7 to 9, an empty one and 15 alone link 9 to 15 and 15 to kFin, and
// the queue runs from 7 to 15. With no active vertex both ends are kFin.
void GrapheGrille::initQueue(const std::vector<Chaine>& chaines) {
    Sommet* s = sommets_.get();
    s[kFin].suivant = kFin;
    int dernier = kFin;
    for (const Chaine& chaine : chaines) {
        if (chaine.premier == kAucun) continue;
        s[dernier].suivant = chaine.premier;
        dernier = chaine.dernier;
    }
    premier_ = s[kFin].suivant;
    s[dernier].suivant = kFin;
    s[kFin].suivant = kAucun;
    dernier_ = dernier;
}

/// Boykov-Kolmogorov from zero flow, step for step as the library runs it
/// (rules 4, 5, 9 to 11).
void GrapheGrille::computeMaxFlow() {
    Sommet* const s = sommets_.get();
    double* const r = residus_.get();
    double* const t = terminal_.get();
    const int* const dec = decalage_;
    auto res = [r](int v, int k) -> double& { return r[size_t(v) * 8 + k]; };
    int premier = premier_, dernier = dernier_;
    int horloge = 0;
    orphelins_.clear();

    for (;;) {
        // Grow both trees until an edge joins them: its tail on the source
        // side, its head on the sink side.
        int queue = -1, sens = 0;
        while (premier != kFin) {
            const int v = premier;
            Sommet& sv = s[v];
            if (sv.parent != 0) {
                const uint8_t vt = sv.arbre;
                for (int k = 0; k < 8; ++k) {
                    const int u = v + dec[k];
                    if ((vt ? res(u, kOppose[k]) : res(v, k)) == 0) continue;
                    Sommet& su = s[u];
                    if (su.parent == 0) {
                        su.arbre = vt;
                        su.parent = static_cast<int8_t>(kOppose[k] + 1);
                        su.horodatage = sv.horodatage;
                        su.distance = sv.distance + 1;
                        // A vertex freed earlier may still be queued; linking it a second time
                        // would cut the list behind it.
                        if (su.suivant == kAucun) activate(u, dernier);
                        continue;
                    }
                    if (su.arbre != vt) {
                        if (vt == 0) {
                            queue = v;
                            sens = k;
                        } else {
                            queue = u;
                            sens = kOppose[k];
                        }
                        break;
                    }
                    // Within one tree, u moves under v if that shortens its path and its stamp is
                    // no newer: with u at distance 5 and v at 2, u becomes 3.
                    if (su.distance > sv.distance + 1 && su.horodatage <= sv.horodatage) {
                        su.parent = static_cast<int8_t>(kOppose[k] + 1);
                        su.horodatage = sv.horodatage;
                        su.distance = sv.distance + 1;
                    }
                }
                // Leaving v at the head also means the queue is not empty when adoption calls
                // activate, so `dernier` still names a queued vertex.
                if (queue >= 0) break;
            }
            premier = sv.suivant;
            sv.suivant = kAucun;
        }
        if (queue < 0) break;

        // Bottleneck of the path (rule 11).
        const int tete = queue + dec[sens];
        double minimum = res(queue, sens);
        CV_Assert(minimum > 0);
        int v = queue;
        for (int p; (p = s[v].parent) >= 0;) {
            const int w = v + dec[p - 1];
            const double poids = res(w, kOppose[p - 1]);
            minimum = minimum > poids ? poids : minimum;
            CV_Assert(minimum > 0);
            v = w;
        }
        double poids = std::fabs(t[v]);
        minimum = minimum > poids ? poids : minimum;
        CV_Assert(minimum > 0);
        v = tete;
        for (int p; (p = s[v].parent) >= 0;) {
            poids = res(v, p - 1);
            minimum = minimum > poids ? poids : minimum;
            CV_Assert(minimum > 0);
            v += dec[p - 1];
        }
        poids = std::fabs(t[v]);
        minimum = minimum > poids ? poids : minimum;
        CV_Assert(minimum > 0);

        // Push it, noting every vertex written (rule 5) and collecting the
        // vertices whose link to their parent (or terminal) is saturated,
        // source side first, each side from the joining edge towards its
        // root.
        res(queue, sens) -= minimum;
        res(tete, kOppose[sens]) += minimum;
        noteChanged(queue);
        noteChanged(tete);
        v = queue;
        for (int p; (p = s[v].parent) >= 0;) {
            const int w = v + dec[p - 1];
            noteChanged(w);
            res(v, p - 1) += minimum;
            // The link that set the minimum reaches exactly 0, as a number minus itself does. w
            // was computed before the parent is overwritten, so the walk goes on past a new
            // orphan.
            if ((res(w, kOppose[p - 1]) -= minimum) == 0) {
                orphelins_.push_back(v);
                s[v].parent = kOrphelin;
            }
            v = w;
        }
        t[v] = t[v] + minimum * -1.0;
        if (t[v] == 0) {
            orphelins_.push_back(v);
            s[v].parent = kOrphelin;
        }
        v = tete;
        for (int p; (p = s[v].parent) >= 0;) {
            const int w = v + dec[p - 1];
            noteChanged(w);
            res(w, kOppose[p - 1]) += minimum;
            if ((res(v, p - 1) -= minimum) == 0) {
                orphelins_.push_back(v);
                s[v].parent = kOrphelin;
            }
            v = w;
        }
        t[v] = t[v] + minimum * 1.0;
        if (t[v] == 0) {
            orphelins_.push_back(v);
            s[v].parent = kOrphelin;
        }

        // Give the orphans new parents, or free them (rule 10).
        ++horloge;
        while (!orphelins_.empty()) {
            const int o = orphelins_.back();
            orphelins_.pop_back();
            const uint8_t vt = s[o].arbre;
            int distanceMin = INT_MAX;
            int choix = 0;
            for (int k = 0; k < 8; ++k) {
                const int u0 = o + dec[k];
                if ((vt ? res(o, k) : res(u0, kOppose[k])) == 0) continue;
                if (s[u0].arbre != vt || s[u0].parent == 0) continue;
                int d = 0;
                // Climbs from the neighbour until a vertex stamped in this adoption, a root or an
                // orphan settles whether the path is rooted. For a neighbour directly under a
                // root, d is 2 at the root and 3 after the increment below, which is the orphan's
                // own distance.
                for (int u = u0;;) {
                    Sommet& su = s[u];
                    if (su.horodatage == horloge) {
                        d += su.distance;
                        break;
                    }
                    const int ej = su.parent;
                    ++d;
                    if (ej < 0) {
                        if (ej == kOrphelin) {
                            // One less than INT_MAX, so that the increment below reaches INT_MAX
                            // without overflow and the test rejects the path.
                            d = INT_MAX - 1;
                        } else {
                            su.horodatage = horloge;
                            su.distance = 1;
                        }
                        break;
                    }
                    u += dec[ej - 1];
                }
                if (++d < INT_MAX) {
                    if (d < distanceMin) {
                        distanceMin = d;
                        choix = k + 1;
                    }
                    // Stamps the checked path so that later walks can stop on it. In the example
                    // above, d falls from 3 to 2 for the neighbour, and the root already has 1.
                    for (int u = u0; s[u].horodatage != horloge; u += dec[s[u].parent - 1]) {
                        s[u].horodatage = horloge;
                        s[u].distance = --d;
                    }
                }
            }
            if ((s[o].parent = static_cast<int8_t>(choix)) > 0) {
                s[o].horodatage = horloge;
                s[o].distance = distanceMin;
                continue;
            }
            s[o].horodatage = 0;
            for (int k = 0; k < 8; ++k) {
                const int u = o + dec[k];
                const int ej = s[u].parent;
                if (s[u].arbre != vt || ej == 0) continue;
                if ((vt ? res(o, k) : res(u, kOppose[k])) != 0 && s[u].suivant == kAucun) activate(u, dernier);
                // Orphaning the children at once keeps free vertices out of the parent chains
                // climbed above, where a parent of 0 would index before the start of decalage_.
                if (ej > 0 && u + dec[ej - 1] == o) {
                    orphelins_.push_back(u);
                    s[u].parent = kOrphelin;
                }
            }
        }
    }
    // The loop ends with the queue empty, so premier_ becomes kFin and another run needs initQueue
    // first.
    premier_ = premier;
    dernier_ = dernier;
}

}  // namespace revadivo::grabcut
