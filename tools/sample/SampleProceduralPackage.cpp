#include "tools/sample/SampleProceduralPackage.h"
#include "platform/proctexkit/ProcTexKit.h"
#include "platform/proctexkit/ProcTexPackage.h"

namespace sample
{
std::vector<uint8_t> BuildSampleProceduralPackage()
{
    using namespace proctexkit;
    Graph g;
    g.name = kSampleProceduralPrototype;
    g.inputs.push_back(IntInput(1, "$outputsize", kSubstanceKitInputInt2, 5, 5));
    g.inputs.push_back(IntInput(2, "$randomseed", kSubstanceKitInputInt, 3));
    g.inputs.push_back(FloatInput(3, "$time", kSubstanceKitInputFloat, 0.0f));
    g.inputs.push_back(FloatInput(4, "tint", kSubstanceKitInputFloat4, 1.0f, 0.85f, 0.6f, 1.0f));
    g.inputs.push_back(ImageInput(5, "detail"));
    const uint8_t light[4] = {255, 255, 255, 255}, dark[4] = {96, 96, 120, 255};
    Output tiles;
    tiles.identifier = kSampleProceduralTilesOutput;
    tiles.mipmaps = 0;
    tiles.nodes.push_back(CheckerNode(8, light, dark));
    Output grain;
    grain.identifier = kSampleProceduralGrainOutput;
    grain.nodes.push_back(NoiseNode(3, 8, 2));
    Output bumps;
    bumps.identifier = kSampleProceduralBumpsOutput;
    bumps.nodes.push_back(NoiseNode(2, 4, 2));
    bumps.nodes.push_back(NormalNode(2.0f));
    Output tinted;
    tinted.identifier = 104;
    tinted.nodes.push_back(ConstantNode(255, 255, 255, 255, 4));
    tinted.nodes.push_back(MultiplyNode(5, kSubstanceKitRGB8));
    g.outputs = {tiles, grain, bumps, tinted};
    Package p;
    p.graphs.push_back(g);
    std::vector<uint8_t> bytes;
    WritePackage(p, bytes);
    return bytes;
}
} // namespace sample
