#pragma once
// System font lookup through fontconfig: the installed font file that best matches a family
// name and a style, through the configuration's substitutions.
#include <string>

namespace pal
{
struct SystemFontMatch
{
    std::string name;   // PostScript name
    std::string family; // the font's first family name
    std::string style;
    std::string path;   // the font file; empty when it is not known
    bool bold = false;   // weight bold or heavier
    bool italic = false; // slant italic or oblique
};

// The installed font of the family (any of its family names, ignoring case); else, for a family
// that fontconfig's configuration has substitutions for ("Arial"), the font those substitutions
// reach; else, for a fallback family of another platform that serves one script ("Heiti SC"), an
// installed font covering that script's language. False (and *out untouched) otherwise. The
// family name is a plain string, never read as pattern syntax. Safe from any thread.
bool FindSystemFont(const std::string& family, bool bold, bool italic, SystemFontMatch* out);

// The language (fontconfig's form, "zh-tw") a fallback family of another platform is asked for
// as, with the user's preferred language tag ("ja-JP"); empty for a family that is no such
// fallback. The families the chain names ahead of the ones ordered by language take the region
// of the preferred language, so that region's forms lead. FindSystemFont asks with the device's
// first preferred language.
std::string FallbackLanguageForFamily(const std::string& family, const std::string& preferredLanguage);
} // namespace pal
