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

bool WriteSampleProceduralAssets(const std::string& dataFolder);
bool AddSampleProceduralTiles(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
