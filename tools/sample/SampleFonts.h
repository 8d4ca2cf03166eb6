#pragma once
// The built-in font "Arial.ttf" of the built-in resources file: a dynamic Font (local 10102)
// whose font data is the packaged DejaVu Sans (fonts-dejavu-core, read when the sample is
// generated), with its glyph texture (10103, 8-bit alpha) and its default material (10100) on
// the text shader "Text/Glyphs" (10101, SampleShaders.h).
#include <utility>
#include <vector>

class Object;

namespace samplecontent
{
// The built-in resources' stream name, as the engine opens the file.
extern const char kSampleBuiltinResourcesStream[];
// The packaged font file the built-in font carries.
extern const char kSampleBuiltinFontFile[];
const long long kSampleFontMaterialLocalID = 10100;
const long long kSampleFontLocalID = 10102;
const long long kSampleFontTextureLocalID = 10103;

// A dynamic font of the sample: its packaged font file, names and local identifiers in a stream;
// its material is on the built-in resources' text shader.
struct SampleFontPlan
{
    const char* streamPath = nullptr;
    const char* fontFile = nullptr;
    const char* name = nullptr;
    const char* familyName = nullptr;
    long long materialLocalID = 0, fontLocalID = 0, textureLocalID = 0;
};
// Makes the font's material, the font and its 256 x 256 glyph texture into `owned` (the caller
// writes them, then deletes them). False when the font file cannot be read or the property
// names are not running.
bool MakeSampleFont(const SampleFontPlan& plan, std::vector<std::pair<long long, Object*>>& owned);

// Makes the material, the font and its texture of the built-in resources file, with their local
// identifiers, into `owned` (the caller writes them, then deletes them). False when the font
// file cannot be read or the property names are not running.
bool AddSampleBuiltinFont(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned);
} // namespace samplecontent
