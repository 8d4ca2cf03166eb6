#include "Classes/Quarn/SystemFont.h"

#include "Classes/DeviceInfo.h"
#include "platform/pal/SystemFonts.h"

#include <cstring>
#include <mutex>

namespace systemfont_detail
{
// The path went through a buffer of this size: a longer one is left empty.
constexpr size_t kPathBufferSize = 256;

const char* const kKoreanOrder[4] = {"Apple SD Gothic Neo", "Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC"};
const char* const kChineseOrder[4] = {"Heiti TC", "Heiti SC", "Hiragino Kaku Gothic ProN", "Apple SD Gothic Neo"};
const char* const kDefaultOrder[4] = {"Hiragino Kaku Gothic ProN", "Heiti TC", "Heiti SC", "Apple SD Gothic Neo"};

// The chain after the four East Asian families.
const char* const kScriptFamilies[kQuarnPlatformFallbackFontCount - 4] = {
    ".Sukhumvit Set UI", "AppleGothic",    "Noto Sans Yi",    "Helvetica",        "Helvetica Neue",
    "Arial Hebrew",      "Kohinoor Devanagari", "Kohinoor Bangla", "Kohinoor Telugu", "Lao Sangam MN",
    "Geeza Pro",         "Kailasa",        ".PhoneFallback",  ".LastResort"};

std::once_flag g_FallbackOnce;
// Four names and a null that ends the list for callers that walk it.
const char* g_Fallback[5];
std::once_flag g_ChainOnce;
const char* g_Chain[kQuarnPlatformFallbackFontCount + 1];
} // namespace systemfont_detail

QuarnSystemFontMatch QuarnFindSystemFont(const core::string& family, bool bold, int32_t italic)
{
    QuarnSystemFontMatch record;
    pal::SystemFontMatch match;
    if (!pal::FindSystemFont(std::string(family.c_str(), family.size()), bold, italic != 0, &match))
        return record;
    record.name = match.name.c_str();
    record.family = match.family.c_str();
    record.style = match.style.c_str();
    if (match.path.size() < systemfont_detail::kPathBufferSize)
        record.path = match.path.c_str();
    record.bold = match.bold ? 1 : 0;
    record.italic = match.italic ? 1 : 0;
    return record;
}

void QuarnCJKFallbackOrderForLanguage(const char* language, const char* order[4])
{
    const char* const* chosen = systemfont_detail::kDefaultOrder;
    if (language && std::strncmp(language, "ko", 2) == 0)
        chosen = systemfont_detail::kKoreanOrder;
    // A "zh" match decides over a "ko" one.
    if (language && std::strncmp(language, "zh", 2) == 0)
        chosen = systemfont_detail::kChineseOrder;
    for (int i = 0; i < 4; ++i)
        order[i] = chosen[i];
}

const char** QuarnCJKFallbackFonts()
{
    // Made once: font loading threads may ask at the same time.
    std::call_once(systemfont_detail::g_FallbackOnce,
                   [] { QuarnCJKFallbackOrderForLanguage(QuarnPreferredLanguage(), systemfont_detail::g_Fallback); });
    return systemfont_detail::g_Fallback;
}

void QuarnPlatformFallbackFontNamesForLanguage(const char* language, const char* names[kQuarnPlatformFallbackFontCount + 1])
{
    QuarnCJKFallbackOrderForLanguage(language, names);
    for (int i = 4; i < kQuarnPlatformFallbackFontCount; ++i)
        names[i] = systemfont_detail::kScriptFamilies[i - 4];
    names[kQuarnPlatformFallbackFontCount] = nullptr;
}

const char* const* QuarnPlatformFallbackFontNames()
{
    // Made once: font loading threads may ask at the same time.
    std::call_once(systemfont_detail::g_ChainOnce, [] {
        QuarnPlatformFallbackFontNamesForLanguage(QuarnPreferredLanguage(), systemfont_detail::g_Chain);
    });
    return systemfont_detail::g_Chain;
}
