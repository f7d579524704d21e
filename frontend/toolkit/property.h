#pragma once
/// A value reached through a getter and a setter, so that window code can
/// write `Image1->Width = 500;` or `if (Panel2->Visible)` as with published
/// component properties, while the component reacts to every change.

#include <functional>
#include <utility>

namespace toolkit {

template <typename T>
class Property {
public:
    using Lecteur = std::function<T()>;
    using Ecrivain = std::function<void(const T&)>;

    Property(Lecteur lire, Ecrivain ecrire) : lire_(std::move(lire)), ecrire_(std::move(ecrire)) {}

    // A property belongs to its component: copying one copies the value only.
    Property(const Property&) = delete;
    Property& operator=(const Property& autre) {
        ecrire_(autre.get());
        return *this;
    }

    Property& operator=(const T& valeur) {
        ecrire_(valeur);
        return *this;
    }

    operator T() const { return lire_(); }

    /// The current value, where a conversion would not be picked (templates, auto).
    T get() const { return lire_(); }

private:
    Lecteur lire_;
    Ecrivain ecrire_;
};

}  // namespace toolkit
