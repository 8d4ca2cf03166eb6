#pragma once
// The sample's MO catalogues (gettext's binary form), made by the generator: no engine classes
// are needed, so drawing tests use the same catalogue.
#include <string>
#include <utility>
#include <vector>

namespace samplegame
{
// An MO file (little-endian, sources sorted) of (source, translation) pairs; a source in a
// context is "context" EOT "text".
std::string MakeMoCatalog(std::vector<std::pair<std::string, std::string>> entries);
// The French catalogue of the sample's translated texts ("sample" + EOT + "Text in two languages"
// is "Du texte en deux langues").
std::string SampleFrenchCatalog();
} // namespace samplegame
