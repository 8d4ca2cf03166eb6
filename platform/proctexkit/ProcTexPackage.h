#pragma once
// The kit's package form in memory: what the parser reads from package bytes and what the
// builder writes (tools/sample, tests and fuzz seeds make packages with the builder).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace proctexkit
{
// Limits the parser enforces (beyond every count fitting the bytes that remain).
const uint32_t kMaxGraphs = 64;
const uint32_t kMaxInputs = 64;
const uint32_t kMaxOutputs = 64;
const uint32_t kMaxNodes = 32;
const uint32_t kMaxNameBytes = 256;
const uint32_t kMaxCell = 4096;
const uint32_t kMaxOctaves = 8;
// Output sizes are powers of two given by "$outputsize" as log2 width and height.
const int32_t kMaxSizeLog2 = 11;
const int32_t kDefaultSizeLog2 = 4;
// The estimated work (three RGBA buffers an output) one compute takes on whatever the memory
// budget says: the outputs past it are refused (out of memory). 1 GB is some twenty outputs of
// 2048 x 2048; a package may name 64 x 64 of them, far more than any material needs.
const uint64_t kMaxComputeBytes = uint64_t(1) << 30;

struct Node
{
    uint8_t op = 0;
    uint8_t colourA[4] = {0, 0, 0, 0};
    uint8_t colourB[4] = {0, 0, 0, 0};
    uint32_t a = 0;       // constant: input id; checker: cell; noise: octaves; multiply: input id
    uint32_t b = 0;       // noise: cell
    uint32_t c = 0;       // noise: seed input id
    uint8_t small = 0;    // gradient: axis; multiply: request pixel format code
    float strength = 0.0f; // normal
};

struct Input
{
    uint32_t identifier = 0;
    uint32_t type = 0;
    std::string name;
    uint32_t defaults[4] = {0, 0, 0, 0}; // four floats or four int32, as bits
};

struct Output
{
    uint32_t identifier = 0;
    uint32_t mipmaps = 1; // 0: the full chain
    std::vector<Node> nodes;
};

struct Graph
{
    std::string name;
    std::vector<Input> inputs;
    std::vector<Output> outputs;
};

struct Package
{
    std::vector<Graph> graphs;
};

// Parses package bytes ("QPTK", version 1); false on any count, size, identifier or operation
// that the bytes or the limits do not allow. Node input references must name an input of the
// same graph of a fitting type.
bool ParsePackage(const uint8_t* data, size_t size, Package& out, size_t* consumed = nullptr);
// Writes the package form.
void WritePackage(const Package& package, std::vector<uint8_t>& out);

// Small builders.
Input FloatInput(uint32_t identifier, const char* name, uint32_t type, float x, float y = 0, float z = 0, float w = 0);
Input IntInput(uint32_t identifier, const char* name, uint32_t type, int32_t x, int32_t y = 0, int32_t z = 0,
               int32_t w = 0);
Input ImageInput(uint32_t identifier, const char* name);
Node ConstantNode(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t inputIdentifier = 0);
Node CheckerNode(uint32_t cell, const uint8_t colourA[4], const uint8_t colourB[4]);
Node NoiseNode(uint32_t octaves, uint32_t cell, uint32_t seedInput);
Node GradientNode(uint8_t axis, const uint8_t colourA[4], const uint8_t colourB[4]);
Node MultiplyNode(uint32_t imageInput, uint8_t requestFormat);
Node NormalNode(float strength);
} // namespace proctexkit
