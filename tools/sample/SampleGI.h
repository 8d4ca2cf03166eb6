#pragma once
// The first scene's precomputed real-time GI data, in the scene's "GI" folder
// (Data/Assets/Scenes/GI/Start, beside the scene's path in the build settings): one system of two
// facing quads (the lit "floor" and the "ceiling" above it) and one probe set of two probes
// between them, every kind of file the run time reads.
#include <string>
#include <cstdint>
#include "engine/core/utility/Hash128.h"

struct EnlightenSceneMapping;
struct LightProbeData;

namespace samplecontent
{
// The system's radiosity hash, its kit GUID (input system hash), and the probe set's hash.
Hash128 SampleGISystemHash();
Hash128 SampleGIInputSystemHash();
Hash128 SampleGIProbeSetHash();
// The instance hashes of the system's two renderers (the floor quad and the ceiling or panel
// quad facing it): each quad is one material whose ids are its instance hash and the system's
// input system hash.
Hash128 SampleGIFloorInstanceHash();
Hash128 SampleGICeilingInstanceHash();
// The folder below the data folder that holds the files.
extern const char kSampleGIFolder[];
// Writes every file under data/kSampleGIFolder; false when a file cannot be written.
bool WriteSampleGIData(const std::string& data);
// The first scene's real-time GI layout: the system in an 8 x 8 atlas at (0, 0) and the probe set,
// whose two probes are the light probes from `firstProbe` on (listed among the probes' sets).
constexpr int32_t kSampleGIAtlasSize = 8;
void AddSampleGIMapping(EnlightenSceneMapping& mapping, LightProbeData& probes, int32_t firstProbe);
} // namespace samplecontent
