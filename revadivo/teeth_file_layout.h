#pragma once
/// The layout every teeth file (dents.json) is written in, for a person to
/// read and edit as well as for a program.

#include <nlohmann/json.hpp>

#include <string>

namespace revadivo {

/// One member per line and one element per line in the lists a person reads
/// or edits (teeth, sinuses, measures); the margin, thousands of points, on
/// one line. Invalid UTF-8 (a picture name in another encoding) is replaced,
/// the rest stays exact.
std::string layOutTeethFile(const nlohmann::ordered_json& racine);

}  // namespace revadivo
