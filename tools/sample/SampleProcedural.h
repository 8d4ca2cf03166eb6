#pragma once
// The sample's procedural material: "sampleprocedural.assets" holds the package (a
// SubstanceArchive with the kit-format bytes of SampleProceduralPackage.h), the "tiles" output
// as a ProceduralTexture whose baked pixels the kit computed at generation time, and the
// ProceduralMaterial "Sample Tiles" drawing it with the unlit texture shader. The first scene's
// "Procedural Tiles" quad shows it on the showcase's "Procedural" screen (on the physics screen's
// layer, which the main camera leaves out elsewhere).
#include <cstdint>
#include <string>

class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr const char* kSampleProceduralFile = "sampleprocedural.assets";
constexpr long long kSampleProceduralArchiveLocalID = 1;
constexpr long long kSampleProceduralTextureLocalID = 2;
constexpr long long kSampleProceduralMaterialLocalID = 3;
// level0 local ids (after the physics screen's): object, transform, filter, renderer.
constexpr long long kProceduralTilesObjectLocalID = 16000;
constexpr const char* kProceduralTilesObjectName = "Procedural Tiles";
constexpr int32_t kSampleProceduralBakedSize = 32;
constexpr float kProceduralTilesPosition[3] = {2.4f, 1.0f, -5.0f};

// "Sample Generated Tiles" (loading behaviour 4: generated at start, read from its cache files
// on later starts) with its three outputs and the detail image that feeds its tinted output.
constexpr long long kSampleGeneratedMaterialLocalID = 4;
constexpr long long kSampleGeneratedTilesLocalID = 5;
constexpr long long kSampleGeneratedBumpsLocalID = 6;
constexpr long long kSampleGeneratedTintedLocalID = 7;
constexpr long long kSampleGeneratedDetailLocalID = 8;
constexpr uint32_t kSampleGeneratedTintedOutput = 104;
constexpr int32_t kSampleGeneratedDetailSize = 8;
constexpr long long kGeneratedTilesObjectLocalID = 16004;
constexpr const char* kGeneratedTilesObjectName = "Generated Tiles";
constexpr float kGeneratedTilesPosition[3] = {3.6f, 1.0f, -5.0f};

bool WriteSampleProceduralAssets(const std::string& dataFolder);
bool AddSampleProceduralTiles(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
