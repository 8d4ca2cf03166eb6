#include "platform/pal/SystemFonts.h"

#include "platform/pal/DeviceFacts.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PAL_SYSTEMFONTS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAL_SYSTEMFONTS_LEAK_CHECKED 1
#endif
#endif
#if defined(PAL_SYSTEMFONTS_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace pal
{
namespace systemfonts_detail
{
std::once_flag g_InitOnce;
FcConfig* g_Config = nullptr;

// Fontconfig's set-up is made once: font loading threads ask at the same time.
FcConfig* Config()
{
    std::call_once(g_InitOnce, [] {
#if defined(PAL_SYSTEMFONTS_LEAK_CHECKED)
        // fontconfig's set-up keeps a few bytes for the process where the leak checker cannot
        // see them; nothing is lost per lookup.
        __lsan_disable();
#endif
        g_Config = FcInitLoadConfigAndFonts();
#if defined(PAL_SYSTEMFONTS_LEAK_CHECKED)
        __lsan_enable();
#endif
    });
    return g_Config;
}

std::string StringOf(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value)
        return reinterpret_cast<const char*>(value);
    return std::string();
}

bool BelongsToFamily(FcPattern* pattern, const std::string& family)
{
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    {
        if (value && FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
            return true;
    }
    return false;
}
// The font's own entry in the configuration's font sets. The pattern FcFontMatch answers is
// prepared for rendering: where the asked style has no face of its own, the configuration's
// synthetic rules put an oblique slant or a bold weight there that the font does not have.
FcPattern* OwnEntry(FcConfig* config, FcPattern* match)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file)
        return nullptr;
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    for (FcSetName name : {FcSetSystem, FcSetApplication})
    {
        FcFontSet* fonts = FcConfigGetFonts(config, name);
        if (!fonts)
            continue;
        for (int i = 0; i < fonts->nfont; ++i)
        {
            FcChar8* entryFile = nullptr;
            int entryIndex = 0;
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &entryIndex);
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &entryFile) == FcResultMatch && entryFile &&
                FcStrCmp(entryFile, file) == 0 && entryIndex == index)
                return fonts->fonts[i];
        }
    }
    return nullptr;
}
// Families of other platforms that the font fallback chain names for a script: fontconfig's
// configuration knows none of them, so each is asked for as its language, which fontconfig
// answers with an installed font covering that language's characters.
struct FallbackLanguage
{
    const char* family;
    const char* language;
};
const FallbackLanguage kFallbackLanguages[] = {
    {"Hiragino Kaku Gothic ProN", "ja"}, {"MS Gothic", "ja"},
    {"Heiti TC", "zh-tw"},               {"Heiti SC", "zh-cn"},
    {"Microsoft YaHei", "zh-cn"},        {"Apple SD Gothic Neo", "ko"},
    {"AppleGothic", "ko"},               {"Gulim", "ko"},
    {"Malgun Gothic", "ko"},             {".Sukhumvit Set UI", "th"},
    {"Noto Sans Yi", "ii"},              {"Arial Hebrew", "he"},
    {"Kohinoor Devanagari", "hi"},       {"Nirmala UI", "hi"},
    {"Kohinoor Bangla", "bn"},           {"Kohinoor Telugu", "te"},
    {"Lao Sangam MN", "lo"},             {"Geeza Pro", "ar"},
    {"Kailasa", "bo"},
};

// Another platform's families that the fallback chain names ahead of the East Asian families
// ordered by the user's language. Each of them covers the Han characters as much as the ordered
// ones do, so a font covering all the regions (one file for Chinese, Japanese and Korean) would
// give every Han character this family's regional forms before the ordered list is reached:
// they are asked for in the region of the user's language instead.
const char* const kRegionNeutralFamilies[] = {"Microsoft YaHei", "MS Gothic", "Gulim", "Malgun Gothic"};

bool StartsWith(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return text.size() == n || text[n] == '-' || text[n] == '_';
}

// The fontconfig language of the East Asian region a language tag ("ja-JP", "zh-Hant",
// "zh_TW") belongs to; for any other language the region the ordered list leads with
// (Japanese).
const char* RegionLanguageOf(const std::string& preferred)
{
    if (StartsWith(preferred, "ko"))
        return "ko";
    if (StartsWith(preferred, "zh"))
    {
        std::string lower;
        for (char c : preferred)
            lower.push_back(c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c))));
        auto has = [&lower](const char* part) {
            size_t n = std::strlen(part);
            for (size_t at = lower.find(part); at != std::string::npos; at = lower.find(part, at + 1))
                if (at + n == lower.size() || lower[at + n] == '-')
                    return true;
            return false;
        };
        if (has("-hk"))
            return "zh-hk";
        if (has("-mo"))
            return "zh-mo";
        if (has("-hant") || has("-tw"))
            return "zh-tw";
        return "zh-cn";
    }
    return "ja";
}

const char* FallbackLanguageOf(const std::string& family, const std::string& preferred)
{
    for (const char* neutral : kRegionNeutralFamilies)
        if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(neutral),
                               reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
            return RegionLanguageOf(preferred);
    for (const FallbackLanguage& entry : kFallbackLanguages)
        if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(entry.family),
                               reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
            return entry.language;
    return nullptr;
}

std::string PreferredLanguage()
{
    std::vector<std::string> languages = GetDeviceFacts().PreferredLanguages();
    return languages.empty() ? std::string() : languages.front();
}

// The pattern fontconfig matches for a family and style (and language), after the
// configuration's substitutions.
FcPattern* PreparedPattern(FcConfig* config, const std::string& family, bool bold, bool italic, const char* language)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (language)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

std::vector<std::string> FamiliesOf(FcPattern* pattern)
{
    std::vector<std::string> families;
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i)
        if (value)
            families.push_back(reinterpret_cast<const char*>(value));
    return families;
}

// Whether the configuration has substitutions of its own for the family ("Arial" has metric
// aliases and a generic class): its substituted family list holds a family that the list of a
// name no rule mentions lacks. A family fontconfig knows nothing about only gets the default
// families every name gets, and does not count as found.
bool SameFamily(const std::string& a, const std::string& b)
{
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()), reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

bool ConfigurationKnows(FcConfig* config, FcPattern* prepared, const std::string& family, bool bold, bool italic)
{
    const std::string unlisted = "quarn unlisted family";
    FcPattern* unknown = PreparedPattern(config, unlisted, bold, italic, nullptr);
    if (!unknown)
        return false;
    std::vector<std::string> baseline = FamiliesOf(unknown);
    FcPatternDestroy(unknown);
    for (const std::string& name : FamiliesOf(prepared))
    {
        if (SameFamily(name, family))
            continue;
        bool common = false;
        for (const std::string& other : baseline)
            common = common || (!SameFamily(other, unlisted) && SameFamily(name, other));
        if (!common)
            return true;
    }
    return false;
}

// Whether the matched font covers the language (another territory of it counts).
bool CoversLanguage(FcPattern* match, const char* language)
{
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) != FcResultMatch || !languages)
        return false;
    return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) != FcLangDifferentLang;
}
} // namespace systemfonts_detail

std::string FallbackLanguageForFamily(const std::string& family, const std::string& preferredLanguage)
{
    const char* language = systemfonts_detail::FallbackLanguageOf(family, preferredLanguage);
    return language ? std::string(language) : std::string();
}

bool FindSystemFont(const std::string& family, bool bold, bool italic, SystemFontMatch* out)
{
    namespace d = systemfonts_detail;
    if (family.empty() || family.find('\0') != std::string::npos)
        return false;
    FcConfig* config = d::Config();
    if (!config)
        return false;
    const char* language = d::FallbackLanguageOf(family, d::PreferredLanguage());
    FcPattern* pattern = d::PreparedPattern(config, family, bold, italic, language);
    if (!pattern)
        return false;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    // A font of the family itself; else, for a script's fallback family, a font covering the
    // script; else whatever the configuration substitutes for a family it knows.
    bool found = match && (d::BelongsToFamily(match, family) ||
                           (language ? d::CoversLanguage(match, language)
                                     : d::ConfigurationKnows(config, pattern, family, bold, italic)));
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    if (found)
    {
        SystemFontMatch record;
        record.name = d::StringOf(match, FC_POSTSCRIPT_NAME);
        record.family = d::StringOf(match, FC_FAMILY);
        record.style = d::StringOf(match, FC_STYLE);
        record.path = d::StringOf(match, FC_FILE);
        // The style flags are the face's own, not the synthesized ones.
        FcPattern* own = d::OwnEntry(config, match);
        FcPattern* facts = own ? own : match;
        int weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(facts, FC_WEIGHT, 0, &weight) == FcResultMatch)
            record.bold = weight >= FC_WEIGHT_BOLD;
        int slant = FC_SLANT_ROMAN;
        if (FcPatternGetInteger(facts, FC_SLANT, 0, &slant) == FcResultMatch)
            record.italic = slant == FC_SLANT_ITALIC || slant == FC_SLANT_OBLIQUE;
        *out = std::move(record);
    }
    FcPatternDestroy(match);
    return found;
}
} // namespace pal

#undef PAL_SYSTEMFONTS_LEAK_CHECKED
