#pragma once
// The "Standard" shader's META pass: each surface drawn at its real-time lightmap place (second
// UV set through quarn_DynamicLightmapST) with its albedo ("_Color") or its emission
// ("_EmissionColor"), as the GI meta pass's fragment control asks.
#include <cstdint>
#include <string>
#include <vector>

struct SerializedPass;

namespace samplecontent
{
// The pass's program text for a compiler platform (5, 9 or 15).
std::string SampleStandardMetaSource(uint32_t platform);
// The program data entry of the vertex or fragment stage.
std::vector<uint8_t> MakeSampleStandardMetaEntry(uint32_t platform, bool vertex);
// The pass, its stages stored at `vertexEntry` and `vertexEntry + 1` of the program data.
SerializedPass MakeSampleStandardMetaPass(uint32_t vertexEntry, const uint32_t* platforms, size_t platformCount);
} // namespace samplecontent
