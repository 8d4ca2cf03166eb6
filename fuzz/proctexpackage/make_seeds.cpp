// Writes the procedural-package fuzz target's seed of one graph of 64 outputs at $outputsize 11/11
// with the kit's package writer: 1.7 KB that once computed 2.8 GB for one material.
#include <cstdio>
#include <string>
#include <vector>
#include "platform/proctexkit/ProcTexKit.h"
#include "platform/proctexkit/ProcTexPackage.h"

int main(int argc, char** argv)
{
    using namespace proctexkit;
    const std::string dir = argc > 1 ? argv[1] : "fuzz/proctexpackage/corpus";
    Package package;
    Graph graph;
    graph.name = "wide";
    graph.inputs.push_back(IntInput(1, "$outputsize", kSubstanceKitInputInt2, kMaxSizeLog2, kMaxSizeLog2));
    graph.inputs.push_back(IntInput(2, "$randomseed", kSubstanceKitInputInt, 0));
    for (uint32_t i = 0; i < kMaxOutputs; ++i)
    {
        Output output;
        output.identifier = 100 + i;
        output.nodes.push_back(ConstantNode(uint8_t(i), 128, 64, 255));
        graph.outputs.push_back(output);
    }
    package.graphs.push_back(graph);
    std::vector<uint8_t> bytes;
    WritePackage(package, bytes);
    FILE* f = std::fopen((dir + "/wide-outputs").c_str(), "wb");
    if (f == nullptr)
        return 1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    std::printf("%zu bytes\n", bytes.size());
    return ok ? 0 : 1;
}
