#include "framework/PluralFormRules.h"
#include <algorithm>
#include <cstring>
#include "platform/managed/CultureInfo.h"

namespace VelmoraRuntime
{
namespace pluralformrules_detail
{
struct LanguageFormula
{
    char code[3];
    int8_t formula;
};

// Sorted by code for a binary search; built at compile time, so no first-use race.
const LanguageFormula kLanguages[] = {
    {"aa", 2},  {"ab", 2},  {"af", 2},  {"ak", 3}, {"am", 3},  {"an", 2},  {"ar", 1}, {"as", 2},  {"av", 2},  {"ay", 0},
    {"az", 2},  {"ba", 2},  {"be", 9},  {"bg", 2}, {"bi", 2},  {"bm", 0},  {"bn", 2}, {"bo", 0},  {"br", 3},  {"bs", 9},
    {"ca", 2},  {"ce", 2},  {"ch", 2},  {"co", 2}, {"cr", 5},  {"cs", 10}, {"cv", 2}, {"cy", 15}, {"da", 2},  {"de", 2},
    {"dv", 18}, {"dz", 0},  {"ee", 2},  {"el", 2}, {"en", 2},  {"eo", 2},  {"es", 2}, {"et", 2},  {"eu", 2},  {"fa", 0},
    {"ff", 3},  {"fi", 2},  {"fj", 2},  {"fo", 2}, {"fr", 3},  {"fy", 2},  {"ga", 6}, {"gd", 20}, {"gl", 2},  {"gn", 2},
    {"gu", 2},  {"gv", 19}, {"ha", 2},  {"he", 5}, {"hi", 2},  {"ho", 2},  {"hr", 9}, {"ht", 3},  {"hu", 2},  {"hy", 0},
    {"ia", 2},  {"id", 0},  {"ig", 0},  {"ii", 0}, {"is", 2},  {"it", 2},  {"iu", 5}, {"ja", 0},  {"jv", 0},  {"ka", 0},
    {"kg", 2},  {"ki", 2},  {"kk", 0},  {"kl", 2}, {"km", 0},  {"kn", 2},  {"ko", 0}, {"ks", 16}, {"ku", 2},  {"kw", 5},
    {"ky", 0},  {"lb", 2},  {"lg", 2},  {"li", 2}, {"ln", 3},  {"lo", 0},  {"lt", 8}, {"lv", 4},  {"mg", 3},  {"mh", 2},
    {"mi", 3},  {"mk", 14}, {"ml", 2},  {"mn", 2}, {"mo", 7},  {"mr", 2},  {"ms", 0}, {"mt", 13}, {"my", 0},  {"na", 5},
    {"nb", 2},  {"nd", 2},  {"ne", 2},  {"ng", 2}, {"nl", 2},  {"nn", 2},  {"no", 2}, {"nv", 5},  {"ny", 2},  {"oc", 3},
    {"oj", 5},  {"om", 2},  {"or", 2},  {"os", 2}, {"pa", 2},  {"pl", 11}, {"ps", 2}, {"pt", 2},  {"qu", 2},  {"rm", 2},
    {"rn", 2},  {"ro", 7},  {"ru", 9},  {"rw", 2}, {"sa", 16}, {"sc", 2},  {"sd", 2}, {"se", 5},  {"sg", 0},  {"sh", 9},
    {"si", 2},  {"sk", 10}, {"sl", 12}, {"sm", 5}, {"so", 2},  {"sq", 2},  {"sr", 9}, {"ss", 2},  {"st", 17}, {"su", 0},
    {"sv", 2},  {"sw", 2},  {"ta", 2},  {"te", 2}, {"tg", 2},  {"th", 0},  {"ti", 3}, {"tk", 2},  {"tl", 3},  {"tn", 2},
    {"to", 0},  {"ts", 2},  {"tt", 0},  {"tw", 2}, {"ug", 0},  {"uk", 9},  {"ur", 2}, {"uz", 3},  {"ve", 2},  {"vi", 0},
    {"wa", 3},  {"wo", 0},  {"xh", 2},  {"yi", 2}, {"yo", 0},  {"za", 0},  {"zh", 0}, {"zu", 2},
};
const int32_t kLanguageCount = int32_t(sizeof(kLanguages) / sizeof(kLanguages[0]));
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 168, "the language table holds 168 codes");
} // namespace pluralformrules_detail

PluralFormRules& PluralFormRules::Shared()
{
    static PluralFormRules shared;
    return shared;
}

void PluralFormRules::RegisterRule(const managed::CultureInfo* culture, Rule rule)
{
    RegisterRule(culture != nullptr ? std::string_view(culture->Name()) : std::string_view(), std::move(rule));
}

void PluralFormRules::RegisterRule(std::string_view cultureName, Rule rule)
{
    if (!rule)
    {
        m_Rules.erase(std::string(cultureName));
        return;
    }
    m_Rules[std::string(cultureName)] = std::move(rule);
}

int32_t PluralFormRules::FormIndex(const managed::CultureInfo* culture, int64_t n) const
{
    return FormIndex(culture != nullptr ? std::string_view(culture->Name()) : std::string_view(), n);
}

int32_t PluralFormRules::FormIndex(std::string_view cultureName, int64_t n) const
{
    if (!m_Rules.empty())
    {
        auto it = m_Rules.find(std::string(cultureName));
        if (it != m_Rules.end())
            return it->second(n);
    }
    // The language part of "ll-RR" / "ll_RR"; anything but two letters has no code.
    size_t end = cultureName.find_first_of("-_");
    std::string_view language = cultureName.substr(0, end);
    if (language.size() != 2)
        return 0;
    char code[2] = {char(language[0] | 0x20), char(language[1] | 0x20)};
    int32_t formula = FormulaOf(std::string_view(code, 2));
    return formula < 0 ? 0 : EvaluateFormula(formula, n);
}

int32_t PluralFormRules::FormulaOf(std::string_view languageCode)
{
    using pluralformrules_detail::kLanguages;
    if (languageCode.size() != 2)
        return -1;
    const auto* end = kLanguages + pluralformrules_detail::kLanguageCount;
    const auto* it = std::lower_bound(kLanguages, end, languageCode,
                                      [](const pluralformrules_detail::LanguageFormula& l, std::string_view c)
                                      { return std::string_view(l.code, 2) < c; });
    if (it == end || std::string_view(it->code, 2) != languageCode)
        return -1;
    return it->formula;
}

int32_t PluralFormRules::LanguageCount()
{
    return pluralformrules_detail::kLanguageCount;
}

int32_t PluralFormRules::LanguageCountOf(int32_t formula)
{
    int32_t count = 0;
    for (const auto& l : pluralformrules_detail::kLanguages)
        count += l.formula == formula ? 1 : 0;
    return count;
}

int32_t PluralFormRules::EvaluateFormula(int32_t formula, int64_t n)
{
    // C++ remainders keep the sign of n, as the formulas expect.
    const int64_t b = n % 10;
    const int64_t c = n % 100;
    const bool teen = c >= 10 && c <= 19;
    switch (formula)
    {
    case 0:
        return 0;
    case 1:
        // Past 99 the last two digits choose, as Arabic counts (103 takes the form of 3, 111 of 11).
        return n == 0 ? 0 : n == 1 ? 1 : n == 2 ? 2 : (c >= 3 && c <= 10) ? 3 : (c >= 11 && c <= 99) ? 4 : 5;
    case 2:
        return n == 1 ? 0 : 1;
    case 3:
        return (n == 0 || n == 1) ? 0 : 1;
    case 4:
        return n == 0 ? 0 : (b == 1 && c != 11) ? 1 : 2;
    case 5:
        return n == 1 ? 0 : n == 2 ? 1 : 2;
    case 6:
        return n == 1 ? 0 : n == 2 ? 1 : (n >= 3 && n <= 6) ? 2 : (n >= 7 && n <= 10) ? 3 : 4;
    case 7:
        return n == 1 ? 0 : (n == 0 || (c >= 1 && c <= 19)) ? 1 : 2;
    case 8:
        if (b == 1)
            return c != 11 ? 0 : 2;
        return (b >= 2 && !teen) ? 1 : 2;
    case 9:
        if (b == 1)
            return c != 11 ? 0 : 2;
        return (b >= 2 && b <= 4 && !teen) ? 1 : 2;
    case 10:
        return n == 1 ? 0 : (n >= 2 && n <= 4) ? 1 : 2;
    case 11:
        return n == 1 ? 0 : (b >= 2 && b <= 4 && !(c >= 12 && c <= 14)) ? 1 : 2;
    case 12:
        return c == 1 ? 0 : c == 2 ? 1 : (c == 3 || c == 4) ? 2 : 3;
    case 13:
        return n == 1 ? 0 : n == 0 ? 1 : c < 2 ? 3 : c <= 10 ? 1 : c <= 19 ? 2 : 3;
    case 14:
        return (b == 1 && n != 11) ? 0 : 1;
    case 15:
        return n == 0 ? 0 : n == 1 ? 1 : n == 2 ? 2 : n == 3 ? 3 : n == 6 ? 4 : 5;
    case 16:
        return n == 0 ? 0 : n == 1 ? 1 : 2;
    case 17:
        return (n >= 2 && n <= 10) ? 1 : 2;
    case 18:
        if (n == 0 || n == 1)
            return 0;
        return ((n >= 2 && n <= 10) || n >= 100 || n < 0) ? 1 : 0;
    case 19:
        return (b == 1 || b == 2 || n % 20 == 0) ? 0 : 1;
    case 20:
        return (n == 1 || n == 11)                             ? 0
               : (n == 2 || n == 12)                           ? 1
               : ((n >= 3 && n <= 10) || (n >= 13 && n <= 19)) ? 2
                                                               : 3;
    default:
        return 0;
    }
}
} // namespace VelmoraRuntime
