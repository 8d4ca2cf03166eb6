#pragma once
// The sample's translation: two bundles that SampleLists.lua loads for "Sample Lists Title".
// "samplei18n" holds the French MO catalogue (text asset "sample_fr"), the language table
// "SampleCatalog" (English: no catalogue, the source texts; French: "samplei18n:sample_fr") and
// the font table "SampleFonts" (English: "samplefonts:SampleSans", French:
// "samplefonts:SampleSerif"); "samplefonts" holds the two dynamic fonts (the packaged DejaVu
// Sans Bold and DejaVu Serif) with their glyph textures and materials. The script switches the
// title between the two languages.
#include <cstddef>
#include <string>

namespace samplegame
{
constexpr const char kI18NBundle[] = "samplei18n";
constexpr const char kFontBundle[] = "samplefonts";
constexpr const char kCatalogTableName[] = "SampleCatalog";
constexpr const char kFontTableName[] = "SampleFonts";
constexpr const char kFrenchCatalogName[] = "sample_fr";
constexpr const char kEnglishFontName[] = "SampleSans";
constexpr const char kFrenchFontName[] = "SampleSerif";
// The engine's system language numbers.
constexpr int kEnglish = 10;
constexpr int kFrench = 14;

// A bundle file of that name with the first `faceCount` of the two fonts (SampleSans first).
bool WriteSampleFontBundle(const std::string& path, const std::string& bundleName, size_t faceCount);

// Adds the two bundles to the sample's bundle set (MakeSampleBundles) once.
void AddSampleI18NBundles();
} // namespace samplegame
