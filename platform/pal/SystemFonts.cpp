#include "platform/pal/SystemFonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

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
} // namespace systemfonts_detail

bool FindSystemFont(const std::string& family, bool bold, bool italic, SystemFontMatch* out)
{
    if (family.empty() || family.find('\0') != std::string::npos)
        return false;
    FcConfig* config = systemfonts_detail::Config();
    if (!config)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    bool found = systemfonts_detail::BelongsToFamily(match, family);
    if (found)
    {
        SystemFontMatch record;
        record.name = systemfonts_detail::StringOf(match, FC_POSTSCRIPT_NAME);
        record.family = systemfonts_detail::StringOf(match, FC_FAMILY);
        record.style = systemfonts_detail::StringOf(match, FC_STYLE);
        record.path = systemfonts_detail::StringOf(match, FC_FILE);
        // The style flags are the face's own, not the synthesized ones.
        FcPattern* own = systemfonts_detail::OwnEntry(config, match);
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
