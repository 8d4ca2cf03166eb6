#include "platform/proctexkit/ProcTexPackage.h"
#include <cstring>
#include "platform/proctexkit/ProcTexKit.h"
#include "platform/proctexkit/ProcTexReader.h"

namespace proctexkit
{
bool IsFloatType(uint32_t type)
{
    return type <= kSubstanceKitInputFloat4;
}

bool IsIntType(uint32_t type)
{
    return type == kSubstanceKitInputInt || (type >= kSubstanceKitInputInt2 && type <= kSubstanceKitInputInt4);
}

bool IsKnownType(uint32_t type)
{
    return IsFloatType(type) || IsIntType(type) || type == kSubstanceKitInputImage;
}

bool IsRequestFormat(uint8_t code)
{
    return code == kSubstanceKitRGBA8 || code == kSubstanceKitRGB8 || code == kSubstanceKitL8 ||
           code == kSubstanceKitRGBA16 || code == kSubstanceKitRGB16 || code == kSubstanceKitL16;
}

const Input* FindGraphInput(const Graph& graph, uint32_t identifier)
{
    for (const Input& i : graph.inputs)
        if (i.identifier == identifier)
            return &i;
    return nullptr;
}

bool ReadNode(Reader& r, const Graph& graph, Node& node)
{
    if (!r.U8(node.op))
        return false;
    switch (node.op)
    {
    case kSubstanceNodeConstant:
    {
        if (!r.Bytes(node.colourA, 4) || !r.U32(node.a))
            return false;
        if (node.a == 0)
            return true;
        const Input* in = FindGraphInput(graph, node.a);
        return in != nullptr && IsFloatType(in->type);
    }
    case kSubstanceNodeChecker:
        return r.U32(node.a) && r.Bytes(node.colourA, 4) && r.Bytes(node.colourB, 4) && node.a >= 1 &&
               node.a <= kMaxCell;
    case kSubstanceNodeNoise:
    {
        if (!r.U32(node.a) || !r.U32(node.b) || !r.U32(node.c))
            return false;
        if (node.a < 1 || node.a > kMaxOctaves || node.b < 1 || node.b > kMaxCell)
            return false;
        if (node.c == 0)
            return true;
        const Input* in = FindGraphInput(graph, node.c);
        return in != nullptr && in->type != kSubstanceKitInputImage;
    }
    case kSubstanceNodeGradient:
        return r.U8(node.small) && r.Bytes(node.colourA, 4) && r.Bytes(node.colourB, 4) && node.small <= 1;
    case kSubstanceNodeMultiply:
    {
        if (!r.U32(node.a) || !r.U8(node.small) || !IsRequestFormat(node.small))
            return false;
        const Input* in = FindGraphInput(graph, node.a);
        return in != nullptr && in->type == kSubstanceKitInputImage;
    }
    case kSubstanceNodeNormal:
        return r.F32(node.strength) && node.strength == node.strength; // NaN refused
    default:
        return false;
    }
}

bool ParsePackage(const uint8_t* data, size_t size, Package& out, size_t* consumed)
{
    out.graphs.clear();
    Reader r(data, size);
    uint8_t magic[4];
    uint32_t version = 0, graphCount = 0;
    if (!r.Bytes(magic, 4) || std::memcmp(magic, "QPTK", 4) != 0 || !r.U32(version) || version != 1 ||
        !r.U32(graphCount))
        return false;
    // A graph takes at least a name length and two counts.
    if (graphCount > kMaxGraphs || !r.Fits(graphCount, 12))
        return false;
    out.graphs.resize(graphCount);
    for (Graph& g : out.graphs)
    {
        uint32_t inputCount = 0, outputCount = 0;
        if (!r.String(g.name, kMaxNameBytes) || !r.U32(inputCount) || inputCount > kMaxInputs ||
            !r.Fits(inputCount, 28))
            return false;
        g.inputs.resize(inputCount);
        for (Input& in : g.inputs)
        {
            if (!r.U32(in.identifier) || !r.U32(in.type) || !r.String(in.name, kMaxNameBytes) ||
                !r.Bytes(in.defaults, 16))
                return false;
            if (in.identifier == 0 || !IsKnownType(in.type))
                return false;
            in.defaults[0] = FromLittle(in.defaults[0]);
            in.defaults[1] = FromLittle(in.defaults[1]);
            in.defaults[2] = FromLittle(in.defaults[2]);
            in.defaults[3] = FromLittle(in.defaults[3]);
        }
        if (!r.U32(outputCount) || outputCount > kMaxOutputs || !r.Fits(outputCount, 12))
            return false;
        g.outputs.resize(outputCount);
        for (Output& o : g.outputs)
        {
            uint32_t nodeCount = 0;
            if (!r.U32(o.identifier) || !r.U32(o.mipmaps) || !r.U32(nodeCount) || o.identifier == 0 ||
                o.mipmaps > 16 || nodeCount < 1 || nodeCount > kMaxNodes || !r.Fits(nodeCount, 5))
                return false;
            o.nodes.resize(nodeCount);
            for (Node& n : o.nodes)
                if (!ReadNode(r, g, n))
                    return false;
        }
        // Identifiers are unique within a graph (inputs and outputs share one space).
        std::vector<uint32_t> ids;
        for (const Input& in : g.inputs)
            ids.push_back(in.identifier);
        for (const Output& o : g.outputs)
            ids.push_back(o.identifier);
        for (size_t i = 0; i < ids.size(); ++i)
            for (size_t j = i + 1; j < ids.size(); ++j)
                if (ids[i] == ids[j])
                    return false;
    }
    if (consumed != nullptr)
        *consumed = r.Position();
    return true;
}

void WritePackage(const Package& package, std::vector<uint8_t>& out)
{
    Writer w(out);
    w.Bytes("QPTK", 4);
    w.U32(1);
    w.U32(static_cast<uint32_t>(package.graphs.size()));
    for (const Graph& g : package.graphs)
    {
        w.String(g.name);
        w.U32(static_cast<uint32_t>(g.inputs.size()));
        for (const Input& in : g.inputs)
        {
            w.U32(in.identifier);
            w.U32(in.type);
            w.String(in.name);
            for (uint32_t v : in.defaults)
                w.U32(v);
        }
        w.U32(static_cast<uint32_t>(g.outputs.size()));
        for (const Output& o : g.outputs)
        {
            w.U32(o.identifier);
            w.U32(o.mipmaps);
            w.U32(static_cast<uint32_t>(o.nodes.size()));
            for (const Node& n : o.nodes)
            {
                w.U8(n.op);
                switch (n.op)
                {
                case kSubstanceNodeConstant:
                    w.Bytes(n.colourA, 4);
                    w.U32(n.a);
                    break;
                case kSubstanceNodeChecker:
                    w.U32(n.a);
                    w.Bytes(n.colourA, 4);
                    w.Bytes(n.colourB, 4);
                    break;
                case kSubstanceNodeNoise:
                    w.U32(n.a);
                    w.U32(n.b);
                    w.U32(n.c);
                    break;
                case kSubstanceNodeGradient:
                    w.U8(n.small);
                    w.Bytes(n.colourA, 4);
                    w.Bytes(n.colourB, 4);
                    break;
                case kSubstanceNodeMultiply:
                    w.U32(n.a);
                    w.U8(n.small);
                    break;
                case kSubstanceNodeNormal:
                    w.F32(n.strength);
                    break;
                default:
                    break;
                }
            }
        }
    }
}

Input FloatInput(uint32_t identifier, const char* name, uint32_t type, float x, float y, float z, float w)
{
    Input in;
    in.identifier = identifier;
    in.name = name;
    in.type = type;
    const float v[4] = {x, y, z, w};
    std::memcpy(in.defaults, v, 16);
    return in;
}

Input IntInput(uint32_t identifier, const char* name, uint32_t type, int32_t x, int32_t y, int32_t z, int32_t w)
{
    Input in;
    in.identifier = identifier;
    in.name = name;
    in.type = type;
    const int32_t v[4] = {x, y, z, w};
    std::memcpy(in.defaults, v, 16);
    return in;
}

Input ImageInput(uint32_t identifier, const char* name)
{
    Input in;
    in.identifier = identifier;
    in.name = name;
    in.type = kSubstanceKitInputImage;
    return in;
}

Node ConstantNode(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t inputIdentifier)
{
    Node n;
    n.op = kSubstanceNodeConstant;
    n.colourA[0] = r;
    n.colourA[1] = g;
    n.colourA[2] = b;
    n.colourA[3] = a;
    n.a = inputIdentifier;
    return n;
}

Node CheckerNode(uint32_t cell, const uint8_t colourA[4], const uint8_t colourB[4])
{
    Node n;
    n.op = kSubstanceNodeChecker;
    n.a = cell;
    std::memcpy(n.colourA, colourA, 4);
    std::memcpy(n.colourB, colourB, 4);
    return n;
}

Node NoiseNode(uint32_t octaves, uint32_t cell, uint32_t seedInput)
{
    Node n;
    n.op = kSubstanceNodeNoise;
    n.a = octaves;
    n.b = cell;
    n.c = seedInput;
    return n;
}

Node GradientNode(uint8_t axis, const uint8_t colourA[4], const uint8_t colourB[4])
{
    Node n;
    n.op = kSubstanceNodeGradient;
    n.small = axis;
    std::memcpy(n.colourA, colourA, 4);
    std::memcpy(n.colourB, colourB, 4);
    return n;
}

Node MultiplyNode(uint32_t imageInput, uint8_t requestFormat)
{
    Node n;
    n.op = kSubstanceNodeMultiply;
    n.a = imageInput;
    n.small = requestFormat;
    return n;
}

Node NormalNode(float strength)
{
    Node n;
    n.op = kSubstanceNodeNormal;
    n.strength = strength;
    return n;
}
} // namespace proctexkit
