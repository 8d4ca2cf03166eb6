#pragma once
// The engine font system's questions about installed fonts: the best match for a family and
// a style, and the East Asian fallback families in an order that suits the user's language.
#include "engine/core/containers/String.h"

#include <cstdint>

// All texts empty and both flags 0 when nothing matches.
struct QuarnSystemFontMatch
{
    core::string name;
    core::string family;
    core::string style;
    core::string path; // empty when not available
    uint8_t bold = 0;
    uint8_t italic = 0;
};

QuarnSystemFontMatch QuarnFindSystemFont(const core::string& family, bool bold, int32_t italic);

// Four family names and a null after them, chosen on the first call from the preferred language
// and the same array on every later call.
const char** QuarnCJKFallbackFonts();
// The order for a language code ("zh-Hans", "ko-KR", "en"): what the first call keeps.
void QuarnCJKFallbackOrderForLanguage(const char* language, const char* order[4]);

// The platform's whole fallback chain: the four East Asian families in the order above, then
// the script families after them, and a null after the last of the 18 names. Built once, from
// the preferred language.
constexpr int kQuarnPlatformFallbackFontCount = 18;
const char* const* QuarnPlatformFallbackFontNames();
// The chain for a language code: what the first call keeps (`names` holds the count and a null).
void QuarnPlatformFallbackFontNamesForLanguage(const char* language, const char* names[kQuarnPlatformFallbackFontCount + 1]);
