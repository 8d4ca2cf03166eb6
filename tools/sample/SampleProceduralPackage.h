#pragma once
// The sample's procedural-texture package, in the kit's own format: one graph, "SampleTiles",
// with "$outputsize", "$randomseed", "$time", a tint colour and a detail image input, and three
// outputs (tiles: checker times tint; grain: value noise; bumps: a normal map from the noise).
#include <cstdint>
#include <vector>

namespace sample
{
const char* const kSampleProceduralPrototype = "SampleTiles";
const uint32_t kSampleProceduralTilesOutput = 101;
const uint32_t kSampleProceduralGrainOutput = 102;
const uint32_t kSampleProceduralBumpsOutput = 103;
std::vector<uint8_t> BuildSampleProceduralPackage();
} // namespace sample
