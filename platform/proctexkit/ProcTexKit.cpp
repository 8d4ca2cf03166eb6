#include "platform/proctexkit/ProcTexKit.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>
#include "platform/proctexkit/ProcTexPackage.h"
#include "platform/proctexkit/ProcTexReader.h"

namespace proctexkit
{
bool IsFloatType(uint32_t type);
bool IsIntType(uint32_t type);

struct Constant
{
    uint32_t identifier;
    int32_t values[4];
};

struct Shuffle
{
    uint32_t identifier;
    uint32_t pixelFormat;
    uint32_t mipmaps;
    SubstanceKitShuffle desc;
};

// What a link produces and a runtime handle reads: the joined graphs, fixed inputs, shuffled
// outputs and the selection.
struct Linked
{
    Package package;
    std::vector<Constant> constants;
    std::vector<Shuffle> shuffles;
    std::vector<uint32_t> selected;
};

const size_t kBlobHeader = 16; // "QPTL", version, total size (uint64)

void WriteLinked(const Linked& linked, std::vector<uint8_t>& out)
{
    out.clear();
    Writer w(out);
    w.Bytes("QPTL", 4);
    w.U32(1);
    w.U64(0);
    WritePackage(linked.package, out);
    w.U32(static_cast<uint32_t>(linked.constants.size()));
    for (const Constant& c : linked.constants)
    {
        w.U32(c.identifier);
        for (int32_t v : c.values)
            w.U32(static_cast<uint32_t>(v));
    }
    w.U32(static_cast<uint32_t>(linked.shuffles.size()));
    for (const Shuffle& s : linked.shuffles)
    {
        w.U32(s.identifier);
        w.U32(s.pixelFormat);
        w.U32(s.mipmaps);
        for (const SubstanceKitShuffleChannel& c : s.desc.channels)
        {
            w.U32(c.sourceOutput);
            w.U32(c.sourceChannel);
            w.F32(c.levelLow);
            w.F32(c.levelHigh);
        }
        w.U32(s.desc.useLevels);
    }
    w.U32(static_cast<uint32_t>(linked.selected.size()));
    for (uint32_t id : linked.selected)
        w.U32(id);
    const uint64_t total = out.size();
    for (int i = 0; i < 8; ++i)
        out[8 + i] = uint8_t(total >> (8 * i));
}

bool ReadLinked(const uint8_t* data, size_t size, Linked& linked)
{
    Reader head(data, size);
    uint8_t magic[4];
    uint32_t version = 0;
    uint64_t total = 0;
    if (!head.Bytes(magic, 4) || std::memcmp(magic, "QPTL", 4) != 0 || !head.U32(version) || version != 1 ||
        !head.U64(total) || total < kBlobHeader || total > size)
        return false;
    size_t consumed = 0;
    if (!ParsePackage(data + kBlobHeader, size_t(total) - kBlobHeader, linked.package, &consumed))
        return false;
    Reader r(data + kBlobHeader + consumed, size_t(total) - kBlobHeader - consumed);
    uint32_t n = 0;
    if (!r.U32(n) || !r.Fits(n, 20))
        return false;
    linked.constants.resize(n);
    for (Constant& c : linked.constants)
        if (!r.U32(c.identifier) || !r.I32(c.values[0]) || !r.I32(c.values[1]) || !r.I32(c.values[2]) ||
            !r.I32(c.values[3]))
            return false;
    if (!r.U32(n) || !r.Fits(n, 80))
        return false;
    linked.shuffles.resize(n);
    for (Shuffle& s : linked.shuffles)
    {
        if (!r.U32(s.identifier) || !r.U32(s.pixelFormat) || !r.U32(s.mipmaps) || s.mipmaps > 16)
            return false;
        for (SubstanceKitShuffleChannel& c : s.desc.channels)
            if (!r.U32(c.sourceOutput) || !r.U32(c.sourceChannel) || !r.F32(c.levelLow) || !r.F32(c.levelHigh) ||
                c.sourceChannel > 3)
                return false;
        if (!r.U32(s.desc.useLevels))
            return false;
    }
    if (!r.U32(n) || !r.Fits(n, 4))
        return false;
    linked.selected.resize(n);
    for (uint32_t& id : linked.selected)
        if (!r.U32(id))
            return false;
    return true;
}
} // namespace proctexkit

struct SubstanceContext
{
    void* userData = nullptr;
    SubstanceOutputCallback output = nullptr;
    SubstanceBudgetCallback budget = nullptr;
    SubstanceMallocCallback allocate = nullptr;
    SubstanceFreeCallback release = nullptr;
    SubstanceInputImageCallback inputImage = nullptr;
    SubstanceProgressCallback progress = nullptr;
    int32_t handles = 0;
};

namespace proctexkit
{
void* KitAllocate(const SubstanceContext* context, size_t bytes)
{
    if (context != nullptr && context->allocate != nullptr)
        return context->allocate(bytes, 16);
    return ::operator new(bytes, std::nothrow);
}

void KitFree(const SubstanceContext* context, void* p)
{
    if (p == nullptr)
        return;
    if (context != nullptr && context->release != nullptr)
        context->release(p);
    else
        ::operator delete(p);
}

// A working buffer of one image (RGBA8) allocated through the context.
struct Buffer
{
    const SubstanceContext* context = nullptr;
    uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { KitFree(context, pixels); }
    bool Allocate(const SubstanceContext* c, uint32_t w, uint32_t h)
    {
        context = c;
        width = w;
        height = h;
        pixels = static_cast<uint8_t*>(KitAllocate(c, size_t(w) * h * 4));
        return pixels != nullptr;
    }
};

struct RuntimeInput
{
    Input desc;
    uint32_t value[4] = {0, 0, 0, 0};
    const SubstanceKitImage* image = nullptr;
    bool fixed = false;
    size_t graph = 0;
};

struct ProgramOutput
{
    size_t graph = 0;
    const Output* output = nullptr;
};

struct Result
{
    uint32_t identifier = 0;
    SubstanceKitImage image{};
};
} // namespace proctexkit

struct SubstanceHandle
{
    SubstanceContext* context = nullptr;
    proctexkit::Linked linked;
    std::vector<proctexkit::RuntimeInput> inputs;     // every input of the joined graphs
    std::vector<size_t> visibleInputs;    // the inputs not fixed at link time, by index
    std::map<uint32_t, proctexkit::ProgramOutput> programs;
    std::map<uint32_t, size_t> shuffles;  // identifier to index in linked.shuffles
    std::vector<uint32_t> outputs;        // the outputs the handle exposes, by index
    std::vector<uint32_t> requested;
    std::vector<proctexkit::Result> results;          // computed during the current start, not yet taken
    uint64_t budget = 0;
    bool computing = false;
};

struct SubstanceLinkerContext
{
    SubstanceCollisionCallback collision = nullptr;
};

struct SubstanceLinkerHandle
{
    SubstanceLinkerContext* context = nullptr;
    proctexkit::Linked linked;
    std::set<uint32_t> used;
    uint32_t next = 0x40000000u;
    std::vector<uint8_t> blob;
};

namespace proctexkit
{
uint32_t Mix(uint32_t h)
{
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

int32_t SizeLog2(const SubstanceHandle& h, size_t graph, bool height)
{
    for (const RuntimeInput& in : h.inputs)
        if (in.graph == graph && in.desc.name == "$outputsize" && IsIntType(in.desc.type))
        {
            int32_t v;
            std::memcpy(&v, &in.value[height ? 1 : 0], 4);
            return std::clamp(v, 0, kMaxSizeLog2);
        }
    return kDefaultSizeLog2;
}

const RuntimeInput* FindInput(const SubstanceHandle& h, size_t graph, uint32_t identifier)
{
    for (const RuntimeInput& in : h.inputs)
        if (in.graph == graph && in.desc.identifier == identifier)
            return &in;
    return nullptr;
}

int32_t InputInt(const RuntimeInput& in, int component)
{
    if (IsFloatType(in.desc.type))
    {
        float f;
        std::memcpy(&f, &in.value[component], 4);
        if (!(f > -2147483648.0f && f < 2147483648.0f))
            return 0;
        return static_cast<int32_t>(f);
    }
    int32_t v;
    std::memcpy(&v, &in.value[component], 4);
    return v;
}

uint8_t UnitToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

float ValueNoise(uint32_t seed, uint32_t x, uint32_t y, uint32_t octaves, uint32_t cell, int32_t timeOffset)
{
    float sum = 0.0f, weight = 0.0f, amplitude = 1.0f;
    for (uint32_t o = 0; o < octaves; ++o)
    {
        const uint32_t c = std::max(1u, cell >> o);
        const int32_t px = int32_t(x) + timeOffset;
        const int32_t cx = px >= 0 ? px / int32_t(c) : -((-px + int32_t(c) - 1) / int32_t(c));
        const int32_t cy = int32_t(y / c);
        const float fx = float(px - cx * int32_t(c)) / float(c);
        const float fy = float(y - uint32_t(cy) * c) / float(c);
        const float v00 = float(SubstanceKitHash(seed, cx, cy, o) & 0xFFFFu) / 65535.0f;
        const float v10 = float(SubstanceKitHash(seed, cx + 1, cy, o) & 0xFFFFu) / 65535.0f;
        const float v01 = float(SubstanceKitHash(seed, cx, cy + 1, o) & 0xFFFFu) / 65535.0f;
        const float v11 = float(SubstanceKitHash(seed, cx + 1, cy + 1, o) & 0xFFFFu) / 65535.0f;
        const float top = v00 + (v10 - v00) * fx;
        const float bottom = v01 + (v11 - v01) * fx;
        sum += (top + (bottom - top) * fy) * amplitude;
        weight += amplitude;
        amplitude *= 0.5f;
    }
    return sum / weight;
}

// Reads the pixel at (x, y) of an image of the request's format as RGBA8.
void ReadRequestPixel(const uint8_t* p, uint8_t code, uint8_t out[4])
{
    switch (code)
    {
    case kSubstanceKitRGBA8:
        std::memcpy(out, p, 4);
        break;
    case kSubstanceKitRGB8:
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        break;
    case kSubstanceKitL8:
        out[0] = out[1] = out[2] = p[0], out[3] = 255;
        break;
    case kSubstanceKitRGBA16:
    case kSubstanceKitRGB16:
    {
        const int channels = code == kSubstanceKitRGBA16 ? 4 : 3;
        for (int c = 0; c < channels; ++c)
        {
            uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            out[c] = uint8_t(v >> 8);
        }
        if (channels == 3)
            out[3] = 255;
        break;
    }
    default: // L16
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        out[0] = out[1] = out[2] = uint8_t(v >> 8), out[3] = 255;
        break;
    }
    }
}

uint32_t RequestBytesPerPixel(uint8_t code)
{
    switch (code)
    {
    case kSubstanceKitRGBA8: return 4;
    case kSubstanceKitRGB8: return 3;
    case kSubstanceKitL8: return 1;
    case kSubstanceKitRGBA16: return 8;
    case kSubstanceKitRGB16: return 6;
    default: return 2;
    }
}

void RunMultiply(SubstanceHandle& h, size_t graph, const Node& node, Buffer& buf)
{
    size_t index = 0;
    const RuntimeInput* in = nullptr;
    for (size_t i = 0; i < h.inputs.size(); ++i)
        if (h.inputs[i].graph == graph && h.inputs[i].desc.identifier == node.a)
            in = &h.inputs[i], index = i;
    SubstanceKitImageRequest request;
    std::memset(&request, 0, sizeof(request));
    request.width = buf.width;
    request.height = buf.height;
    request.pixelFormat = node.small;
    request.mipmaps = 1;
    uint32_t visibleIndex = 0;
    bool visible = false;
    for (size_t v = 0; v < h.visibleInputs.size(); ++v)
        if (h.visibleInputs[v] == index)
            visibleIndex = uint32_t(v), visible = true;
    if (in != nullptr && visible && h.context->inputImage != nullptr)
        h.context->inputImage(&h, visibleIndex, &request);
    // The pushed record is read after the callback (it fills it); else the request's own.
    const SubstanceKitImage* image = in != nullptr && in->image != nullptr ? in->image : &request.image;
    const bool usable = image->buffer != nullptr && image->width == buf.width && image->height == buf.height &&
                        image->pixelFormat == node.small;
    const uint32_t bpp = RequestBytesPerPixel(node.small);
    for (uint32_t y = 0; y < buf.height; ++y)
        for (uint32_t x = 0; x < buf.width; ++x)
        {
            uint8_t* d = buf.pixels + (size_t(y) * buf.width + x) * 4;
            uint8_t s[4] = {0, 0, 0, 0};
            if (usable)
                ReadRequestPixel(static_cast<const uint8_t*>(image->buffer) + (size_t(y) * buf.width + x) * bpp,
                                 node.small, s);
            for (int c = 0; c < 4; ++c)
                d[c] = uint8_t((uint32_t(d[c]) * s[c] + 127) / 255);
        }
}

void RunNormal(const Node& node, Buffer& buf)
{
    std::vector<float> height(size_t(buf.width) * buf.height);
    for (size_t i = 0; i < height.size(); ++i)
        height[i] = float(buf.pixels[i * 4]) / 255.0f;
    const int32_t w = int32_t(buf.width), hgt = int32_t(buf.height);
    for (int32_t y = 0; y < hgt; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const float l = height[size_t(y) * w + std::max(x - 1, 0)];
            const float r = height[size_t(y) * w + std::min(x + 1, w - 1)];
            const float d = height[size_t(std::max(y - 1, 0)) * w + x];
            const float u = height[size_t(std::min(y + 1, hgt - 1)) * w + x];
            const float nx = -(r - l) * node.strength;
            const float ny = -(u - d) * node.strength;
            const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
            uint8_t* p = buf.pixels + (size_t(y) * w + x) * 4;
            p[0] = UnitToByte(nx / len * 0.5f + 0.5f);
            p[1] = UnitToByte(ny / len * 0.5f + 0.5f);
            p[2] = UnitToByte(1.0f / len * 0.5f + 0.5f);
            p[3] = 255;
        }
}

bool RunProgram(SubstanceHandle& h, const ProgramOutput& program, Buffer& buf)
{
    const uint32_t w = 1u << SizeLog2(h, program.graph, false);
    const uint32_t hh = 1u << SizeLog2(h, program.graph, true);
    if (!buf.Allocate(h.context, w, hh))
        return false;
    std::memset(buf.pixels, 0, size_t(w) * hh * 4);
    int32_t timeOffset = 0;
    for (const RuntimeInput& in : h.inputs)
        if (in.graph == program.graph && in.desc.name == "$time" && IsFloatType(in.desc.type))
        {
            float t;
            std::memcpy(&t, &in.value[0], 4);
            const float scaled = t * 8.0f;
            timeOffset = scaled > -1.0e6f && scaled < 1.0e6f ? int32_t(std::floor(scaled)) : 0;
        }
    for (const Node& node : program.output->nodes)
    {
        switch (node.op)
        {
        case kSubstanceNodeConstant:
        {
            uint8_t colour[4];
            std::memcpy(colour, node.colourA, 4);
            if (node.a != 0)
                if (const RuntimeInput* in = FindInput(h, program.graph, node.a))
                    for (int c = 0; c < 4; ++c)
                    {
                        float f;
                        std::memcpy(&f, &in->value[c], 4);
                        colour[c] = UnitToByte(f);
                    }
            for (size_t i = 0; i < size_t(w) * hh; ++i)
                std::memcpy(buf.pixels + i * 4, colour, 4);
            break;
        }
        case kSubstanceNodeChecker:
            for (uint32_t y = 0; y < hh; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    std::memcpy(buf.pixels + (size_t(y) * w + x) * 4,
                                ((x / node.a + y / node.a) & 1u) != 0 ? node.colourB : node.colourA, 4);
            break;
        case kSubstanceNodeNoise:
        {
            uint32_t seed = 0;
            if (node.c != 0)
                if (const RuntimeInput* in = FindInput(h, program.graph, node.c))
                    seed = uint32_t(InputInt(*in, 0));
            for (uint32_t y = 0; y < hh; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint8_t v = UnitToByte(ValueNoise(seed, x, y, node.a, node.b, timeOffset));
                    uint8_t* p = buf.pixels + (size_t(y) * w + x) * 4;
                    p[0] = p[1] = p[2] = v;
                    p[3] = 255;
                }
            break;
        }
        case kSubstanceNodeGradient:
            for (uint32_t y = 0; y < hh; ++y)
                for (uint32_t x = 0; x < w; ++x)
                {
                    const uint32_t along = node.small == 0 ? x : y;
                    const uint32_t extent = node.small == 0 ? w : hh;
                    const float t = extent > 1 ? float(along) / float(extent - 1) : 0.0f;
                    uint8_t* p = buf.pixels + (size_t(y) * w + x) * 4;
                    for (int c = 0; c < 4; ++c)
                        p[c] = uint8_t(std::floor(float(node.colourA[c]) * (1.0f - t) + float(node.colourB[c]) * t +
                                                  0.5f));
                }
            break;
        case kSubstanceNodeMultiply:
            RunMultiply(h, program.graph, node, buf);
            break;
        case kSubstanceNodeNormal:
            RunNormal(node, buf);
            break;
        default:
            break;
        }
    }
    return true;
}

uint32_t FullChain(uint32_t w, uint32_t h)
{
    uint32_t levels = 1;
    while (w > 1 || h > 1)
    {
        w = std::max(1u, w >> 1);
        h = std::max(1u, h >> 1);
        ++levels;
    }
    return levels;
}

// Fills the levels below the first one by 2 x 2 averages.
void BuildMips(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t levels)
{
    uint8_t* src = pixels;
    for (uint32_t l = 1; l < levels; ++l)
    {
        const uint32_t nw = std::max(1u, w >> 1), nh = std::max(1u, h >> 1);
        uint8_t* dst = src + size_t(w) * h * 4;
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x)
            {
                const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                for (int c = 0; c < 4; ++c)
                {
                    const uint32_t s = src[(size_t(y0) * w + x0) * 4 + c] + src[(size_t(y0) * w + x1) * 4 + c] +
                                       src[(size_t(y1) * w + x0) * 4 + c] + src[(size_t(y1) * w + x1) * 4 + c];
                    dst[(size_t(y) * nw + x) * 4 + c] = uint8_t((s + 2) / 4);
                }
            }
        src = dst;
        w = nw;
        h = nh;
    }
}

size_t ChainBytes(uint32_t w, uint32_t h, uint32_t levels)
{
    size_t total = 0;
    for (uint32_t l = 0; l < levels; ++l)
    {
        total += size_t(w) * h * 4;
        w = std::max(1u, w >> 1);
        h = std::max(1u, h >> 1);
    }
    return total;
}

// Computes one exposed output into an image owned through the context's allocator.
int32_t ComputeOutput(SubstanceHandle& h, uint32_t identifier, SubstanceKitImage& image)
{
    std::memset(&image, 0, sizeof(image));
    uint32_t mipmaps = 1;
    Buffer first;
    auto program = h.programs.find(identifier);
    if (program != h.programs.end())
    {
        mipmaps = program->second.output->mipmaps;
        if (!RunProgram(h, program->second, first))
            return kSubstanceKitOutOfMemory;
    }
    else
    {
        auto shuffle = h.shuffles.find(identifier);
        if (shuffle == h.shuffles.end())
            return kSubstanceKitNotFound;
        const Shuffle& s = h.linked.shuffles[shuffle->second];
        mipmaps = s.mipmaps;
        // Each distinct source once.
        std::map<uint32_t, Buffer> sources;
        for (const SubstanceKitShuffleChannel& c : s.desc.channels)
        {
            auto src = h.programs.find(c.sourceOutput);
            if (src == h.programs.end())
                return kSubstanceKitNotFound;
            if (sources.count(c.sourceOutput) == 0 && !RunProgram(h, src->second, sources[c.sourceOutput]))
                return kSubstanceKitOutOfMemory;
        }
        // Sources of different graphs may differ in size: the first channel's size wins and
        // the others are sampled at the nearest texel.
        const Buffer& base = sources.at(s.desc.channels[0].sourceOutput);
        if (!first.Allocate(h.context, base.width, base.height))
            return kSubstanceKitOutOfMemory;
        for (uint32_t y = 0; y < first.height; ++y)
            for (uint32_t x = 0; x < first.width; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const SubstanceKitShuffleChannel& ch = s.desc.channels[c];
                    const Buffer& src = sources.at(ch.sourceOutput);
                    const uint32_t sx = uint32_t(uint64_t(x) * src.width / first.width);
                    const uint32_t sy = uint32_t(uint64_t(y) * src.height / first.height);
                    uint8_t v = src.pixels[(size_t(sy) * src.width + sx) * 4 + ch.sourceChannel];
                    if (s.desc.useLevels != 0)
                        v = UnitToByte(ch.levelLow + (ch.levelHigh - ch.levelLow) * (float(v) / 255.0f));
                    first.pixels[(size_t(y) * first.width + x) * 4 + c] = v;
                }
    }
    const uint32_t full = FullChain(first.width, first.height);
    const uint32_t levels = mipmaps == 0 ? full : std::min(mipmaps, full);
    uint8_t* pixels = static_cast<uint8_t*>(KitAllocate(h.context, ChainBytes(first.width, first.height, levels)));
    if (pixels == nullptr)
        return kSubstanceKitOutOfMemory;
    std::memcpy(pixels, first.pixels, size_t(first.width) * first.height * 4);
    BuildMips(pixels, first.width, first.height, levels);
    image.buffer = pixels;
    image.width = uint16_t(first.width);
    image.height = uint16_t(first.height);
    image.pixelFormat = kSubstanceKitRGBA8;
    image.channelsOrder = 0;
    image.mipmapCount = uint8_t(levels);
    return kSubstanceKitOk;
}

uint64_t EstimateOutputBytes(const SubstanceHandle& h, uint32_t id)
{
    size_t graph = 0;
    auto p = h.programs.find(id);
    if (p != h.programs.end())
        graph = p->second.graph;
    else if (auto s = h.shuffles.find(id); s != h.shuffles.end())
    {
        auto src = h.programs.find(h.linked.shuffles[s->second].desc.channels[0].sourceOutput);
        if (src != h.programs.end())
            graph = src->second.graph;
    }
    return (uint64_t(4) << (SizeLog2(h, graph, false) + SizeLog2(h, graph, true))) * 3;
}

uint64_t EstimateBytes(const SubstanceHandle& h)
{
    uint64_t total = 0;
    for (uint32_t id : h.requested)
        total += EstimateOutputBytes(h, id);
    return total;
}

uint32_t FreshIdentifier(SubstanceLinkerHandle& h)
{
    while (h.used.count(h.next) != 0)
        ++h.next;
    return h.next++;
}
} // namespace proctexkit

uint32_t SubstanceKitHash(uint32_t seed, int32_t x, int32_t y, uint32_t octave)
{
    return proctexkit::Mix(seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du ^ octave * 0x27D4EB2Fu);
}

int32_t substanceRuntimeContextCreate(SubstanceContext** context, void* userData, uint32_t version, uint32_t flags)
{
    if (context == nullptr || version != kSubstanceRuntimeVersion || flags != 0)
        return kSubstanceKitInvalidArgument;
    SubstanceContext* c = new (std::nothrow) SubstanceContext;
    if (c == nullptr)
        return kSubstanceKitOutOfMemory;
    c->userData = userData;
    *context = c;
    return kSubstanceKitOk;
}

int32_t substanceRuntimeSetCallback(SubstanceContext* context, uint32_t type, SubstanceKitCallback callback)
{
    if (context == nullptr)
        return kSubstanceKitInvalidArgument;
    switch (type)
    {
    case kSubstanceCallbackOutput: context->output = reinterpret_cast<SubstanceOutputCallback>(callback); break;
    case kSubstanceCallbackBudget: context->budget = reinterpret_cast<SubstanceBudgetCallback>(callback); break;
    case kSubstanceCallbackMalloc: context->allocate = reinterpret_cast<SubstanceMallocCallback>(callback); break;
    case kSubstanceCallbackFree: context->release = reinterpret_cast<SubstanceFreeCallback>(callback); break;
    case kSubstanceCallbackInputImage:
        context->inputImage = reinterpret_cast<SubstanceInputImageCallback>(callback);
        break;
    case kSubstanceCallbackProgress: context->progress = reinterpret_cast<SubstanceProgressCallback>(callback); break;
    default: return kSubstanceKitInvalidArgument;
    }
    return kSubstanceKitOk;
}

int32_t substanceRuntimeContextRelease(SubstanceContext* context)
{
    if (context == nullptr)
        return kSubstanceKitInvalidArgument;
    if (context->handles != 0)
        return kSubstanceKitBadState;
    delete context;
    return kSubstanceKitOk;
}

void* substanceRuntimeUserData(const SubstanceContext* context)
{
    return context != nullptr ? context->userData : nullptr;
}

int32_t substanceHandleInit(SubstanceHandle** handle, SubstanceContext* context, const void* blob, size_t bytes,
                            void* /*reserved*/)
{
    if (handle == nullptr || context == nullptr || blob == nullptr)
        return kSubstanceKitInvalidArgument;
    // A byte count of 0: the blob's own size (a blob kept without its count).
    if (bytes == 0)
    {
        proctexkit::Reader head(static_cast<const uint8_t*>(blob), proctexkit::kBlobHeader);
        uint8_t magic[4];
        uint32_t version = 0;
        uint64_t total = 0;
        if (!head.Bytes(magic, 4) || std::memcmp(magic, "QPTL", 4) != 0 || !head.U32(version) || !head.U64(total))
            return kSubstanceKitBadData;
        bytes = size_t(total);
    }
    SubstanceHandle* h = new (std::nothrow) SubstanceHandle;
    if (h == nullptr)
        return kSubstanceKitOutOfMemory;
    h->context = context;
    if (!proctexkit::ReadLinked(static_cast<const uint8_t*>(blob), bytes, h->linked))
    {
        delete h;
        return kSubstanceKitBadData;
    }
    for (size_t g = 0; g < h->linked.package.graphs.size(); ++g)
    {
        const proctexkit::Graph& graph = h->linked.package.graphs[g];
        for (const proctexkit::Input& in : graph.inputs)
        {
            proctexkit::RuntimeInput ri;
            ri.desc = in;
            std::memcpy(ri.value, in.defaults, 16);
            ri.graph = g;
            for (const proctexkit::Constant& c : h->linked.constants)
                if (c.identifier == in.identifier)
                {
                    ri.fixed = true;
                    if (proctexkit::IsFloatType(in.type))
                        for (int k = 0; k < 4; ++k)
                        {
                            const float f = float(c.values[k]);
                            std::memcpy(&ri.value[k], &f, 4);
                        }
                    else
                        std::memcpy(ri.value, c.values, 16);
                }
            h->inputs.push_back(ri);
        }
        for (const proctexkit::Output& o : graph.outputs)
            h->programs[o.identifier] = proctexkit::ProgramOutput{g, &o};
    }
    for (size_t i = 0; i < h->inputs.size(); ++i)
        if (!h->inputs[i].fixed)
            h->visibleInputs.push_back(i);
    for (size_t s = 0; s < h->linked.shuffles.size(); ++s)
        h->shuffles[h->linked.shuffles[s].identifier] = s;
    if (h->linked.selected.empty())
    {
        for (const proctexkit::Graph& graph : h->linked.package.graphs)
            for (const proctexkit::Output& o : graph.outputs)
                h->outputs.push_back(o.identifier);
    }
    else
    {
        for (uint32_t id : h->linked.selected)
            if (h->programs.count(id) != 0 || h->shuffles.count(id) != 0)
                h->outputs.push_back(id);
    }
    ++context->handles;
    *handle = h;
    return kSubstanceKitOk;
}

SubstanceContext* substanceHandleContext(const SubstanceHandle* handle)
{
    return handle != nullptr ? handle->context : nullptr;
}

int32_t substanceHandleSetMemoryBudget(SubstanceHandle* handle, uint32_t /*flags*/, const void* record,
                                       void* /*reserved*/, uint32_t /*count*/)
{
    if (handle == nullptr || record == nullptr)
        return kSubstanceKitInvalidArgument;
    uint64_t budget;
    std::memcpy(&budget, static_cast<const uint8_t*>(record) + 72, 8);
    handle->budget = budget;
    return kSubstanceKitOk;
}

uint64_t substanceHandleMemoryBudget(const SubstanceHandle* handle)
{
    return handle != nullptr ? handle->budget : 0;
}

int32_t substanceHandleInputDescription(SubstanceHandle* handle, uint32_t index, SubstanceKitInputDesc* desc)
{
    if (handle == nullptr || desc == nullptr)
        return kSubstanceKitInvalidArgument;
    if (index >= handle->visibleInputs.size())
        return kSubstanceKitNotFound;
    const proctexkit::RuntimeInput& in = handle->inputs[handle->visibleInputs[index]];
    desc->identifier = in.desc.identifier;
    desc->type = in.desc.type;
    desc->name = in.desc.name.c_str();
    return kSubstanceKitOk;
}

int32_t substanceHandleOutputDescription(SubstanceHandle* handle, uint32_t index, SubstanceKitOutputDesc* desc)
{
    if (handle == nullptr || desc == nullptr)
        return kSubstanceKitInvalidArgument;
    if (index >= handle->outputs.size())
        return kSubstanceKitNotFound;
    const uint32_t id = handle->outputs[index];
    desc->identifier = id;
    auto s = handle->shuffles.find(id);
    desc->pixelFormat = s != handle->shuffles.end() ? handle->linked.shuffles[s->second].pixelFormat : 0;
    desc->mipmaps = s != handle->shuffles.end() ? handle->linked.shuffles[s->second].mipmaps
                                                : handle->programs.at(id).output->mipmaps;
    return kSubstanceKitOk;
}

int32_t substanceHandlePushValue(SubstanceHandle* handle, uint32_t flags, uint32_t inputIndex, uint32_t type,
                                 const void* value, void* /*reserved*/)
{
    if (handle == nullptr || handle->computing)
        return kSubstanceKitInvalidArgument;
    if (inputIndex >= handle->visibleInputs.size())
        return kSubstanceKitNotFound;
    proctexkit::RuntimeInput& in = handle->inputs[handle->visibleInputs[inputIndex]];
    if ((flags & kSubstancePushHint) != 0)
        return kSubstanceKitOk;
    if (flags != 0 || value == nullptr || type != in.desc.type)
        return kSubstanceKitInvalidArgument;
    if (type == kSubstanceKitInputImage)
        in.image = static_cast<const SubstanceKitImage*>(value);
    else
        std::memcpy(in.value, value, 16);
    return kSubstanceKitOk;
}

int32_t substanceHandlePushOutputList(SubstanceHandle* handle, uint32_t flags, const uint32_t* identifiers,
                                      uint32_t count, size_t /*userData*/)
{
    if (handle == nullptr || handle->computing || (identifiers == nullptr && count != 0))
        return kSubstanceKitInvalidArgument;
    if ((flags & ~kSubstancePushHint) != kSubstancePushOutputs)
        return kSubstanceKitInvalidArgument;
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(handle->outputs.begin(), handle->outputs.end(), identifiers[i]) == handle->outputs.end())
            return kSubstanceKitNotFound;
    if ((flags & kSubstancePushHint) != 0)
        return kSubstanceKitOk;
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(handle->requested.begin(), handle->requested.end(), identifiers[i]) == handle->requested.end())
            handle->requested.push_back(identifiers[i]);
    return kSubstanceKitOk;
}

int32_t substanceHandleCompute(SubstanceHandle* handle, uint32_t flags)
{
    if (handle == nullptr || flags != 0 || handle->computing)
        return kSubstanceKitInvalidArgument;
    SubstanceContext* c = handle->context;
    // A budget too small for the work asks the owner for more, a few times at most; the
    // computation then runs in any case, up to kMaxComputeBytes of work.
    const uint64_t need = proctexkit::EstimateBytes(*handle);
    for (int attempt = 0; attempt < 4 && handle->budget != 0 && handle->budget < need && c->budget != nullptr; ++attempt)
        c->budget(handle);
    handle->computing = true;
    int32_t status = kSubstanceKitOk;
    const std::vector<uint32_t> requested = handle->requested;
    handle->requested.clear();
    uint64_t work = 0;
    for (uint32_t id : requested)
    {
        work += proctexkit::EstimateOutputBytes(*handle, id);
        if (work > proctexkit::kMaxComputeBytes)
        {
            status = kSubstanceKitOutOfMemory;
            continue;
        }
        proctexkit::Result result;
        result.identifier = id;
        const int32_t code = proctexkit::ComputeOutput(*handle, id, result.image);
        if (code != kSubstanceKitOk)
        {
            status = code;
            continue;
        }
        handle->results.push_back(result);
        if (c->progress != nullptr)
            c->progress(handle);
        const uint32_t index =
            uint32_t(std::find(handle->outputs.begin(), handle->outputs.end(), id) - handle->outputs.begin());
        if (c->output != nullptr)
            c->output(handle, index, 0);
    }
    // Images nobody took are freed.
    for (proctexkit::Result& r : handle->results)
        proctexkit::KitFree(c, r.image.buffer);
    handle->results.clear();
    handle->computing = false;
    return status;
}

int32_t substanceHandleTakeOutputs(SubstanceHandle* handle, uint32_t mode, uint32_t identifier, uint32_t count,
                                   SubstanceKitImage* image)
{
    if (handle == nullptr || image == nullptr || mode != 2 || count != 1)
        return kSubstanceKitInvalidArgument;
    for (size_t i = 0; i < handle->results.size(); ++i)
        if (handle->results[i].identifier == identifier)
        {
            *image = handle->results[i].image;
            handle->results.erase(handle->results.begin() + ptrdiff_t(i));
            return kSubstanceKitOk;
        }
    return kSubstanceKitNotFound;
}

int32_t substanceHandleFlush(SubstanceHandle* handle)
{
    if (handle == nullptr || handle->computing)
        return kSubstanceKitInvalidArgument;
    handle->requested.clear();
    return kSubstanceKitOk;
}

int32_t substanceHandleFree(SubstanceHandle* handle)
{
    if (handle == nullptr || handle->computing)
        return kSubstanceKitInvalidArgument;
    --handle->context->handles;
    delete handle;
    return kSubstanceKitOk;
}

int32_t substanceLinkerContextCreate(SubstanceLinkerContext** context, uint32_t version, uint32_t target)
{
    if (context == nullptr || version != kSubstanceLinkerVersion || target != kSubstanceLinkerTarget)
        return kSubstanceKitInvalidArgument;
    *context = new (std::nothrow) SubstanceLinkerContext;
    return *context != nullptr ? kSubstanceKitOk : kSubstanceKitOutOfMemory;
}

int32_t substanceLinkerSetCallback(SubstanceLinkerContext* context, uint32_t type, SubstanceKitCallback callback)
{
    if (context == nullptr || type != kSubstanceCallbackCollision)
        return kSubstanceKitInvalidArgument;
    context->collision = reinterpret_cast<SubstanceCollisionCallback>(callback);
    return kSubstanceKitOk;
}

int32_t substanceLinkerContextFree(SubstanceLinkerContext* context)
{
    if (context == nullptr)
        return kSubstanceKitInvalidArgument;
    delete context;
    return kSubstanceKitOk;
}

int32_t substanceLinkerHandleCreate(SubstanceLinkerHandle** handle, SubstanceLinkerContext* context)
{
    if (handle == nullptr || context == nullptr)
        return kSubstanceKitInvalidArgument;
    *handle = new (std::nothrow) SubstanceLinkerHandle;
    if (*handle == nullptr)
        return kSubstanceKitOutOfMemory;
    (*handle)->context = context;
    return kSubstanceKitOk;
}

int32_t substanceLinkerHandleFree(SubstanceLinkerHandle* handle)
{
    if (handle == nullptr)
        return kSubstanceKitInvalidArgument;
    delete handle;
    return kSubstanceKitOk;
}

int32_t substanceLinkerHandlePushAssemblyMemory(SubstanceLinkerHandle* handle, const void* bytes, size_t count)
{
    if (handle == nullptr || bytes == nullptr)
        return kSubstanceKitInvalidArgument;
    proctexkit::Package package;
    if (!proctexkit::ParsePackage(static_cast<const uint8_t*>(bytes), count, package))
        return kSubstanceKitBadData;
    if (handle->linked.package.graphs.size() + package.graphs.size() > proctexkit::kMaxGraphs)
        return kSubstanceKitBadData;
    for (proctexkit::Graph& g : package.graphs)
    {
        // Renumber identifiers already in the link; node references follow their input.
        std::map<uint32_t, uint32_t> inputMap;
        for (proctexkit::Input& in : g.inputs)
            if (handle->used.count(in.identifier) != 0)
            {
                const uint32_t fresh = proctexkit::FreshIdentifier(*handle);
                inputMap[in.identifier] = fresh;
                if (handle->context->collision != nullptr)
                    handle->context->collision(handle, 1, in.identifier, fresh);
                in.identifier = fresh;
            }
        for (proctexkit::Output& o : g.outputs)
        {
            if (handle->used.count(o.identifier) != 0)
            {
                const uint32_t fresh = proctexkit::FreshIdentifier(*handle);
                if (handle->context->collision != nullptr)
                    handle->context->collision(handle, 0, o.identifier, fresh);
                o.identifier = fresh;
            }
            for (proctexkit::Node& n : o.nodes)
            {
                uint32_t* ref = n.op == kSubstanceNodeNoise ? &n.c : (n.op == kSubstanceNodeConstant ||
                                                                      n.op == kSubstanceNodeMultiply)
                                                                         ? &n.a
                                                                         : nullptr;
                if (ref != nullptr && *ref != 0 && inputMap.count(*ref) != 0)
                    *ref = inputMap[*ref];
            }
        }
        for (const proctexkit::Input& in : g.inputs)
            handle->used.insert(in.identifier);
        for (const proctexkit::Output& o : g.outputs)
            handle->used.insert(o.identifier);
        handle->linked.package.graphs.push_back(std::move(g));
    }
    return kSubstanceKitOk;
}

int32_t substanceLinkerHandleCreateShuffle(SubstanceLinkerHandle* handle, uint32_t* newIdentifier,
                                           uint32_t pixelFormat, uint32_t mipmaps, uint32_t mode,
                                           const SubstanceKitShuffle* shuffle)
{
    if (handle == nullptr || newIdentifier == nullptr || shuffle == nullptr || mode != 2 || mipmaps > 16)
        return kSubstanceKitInvalidArgument;
    for (const SubstanceKitShuffleChannel& c : shuffle->channels)
    {
        if (c.sourceChannel > 3)
            return kSubstanceKitInvalidArgument;
        bool found = false;
        for (const proctexkit::Graph& g : handle->linked.package.graphs)
            for (const proctexkit::Output& o : g.outputs)
                found = found || o.identifier == c.sourceOutput;
        if (!found)
            return kSubstanceKitNotFound;
    }
    proctexkit::Shuffle s;
    s.identifier = proctexkit::FreshIdentifier(*handle);
    handle->used.insert(s.identifier);
    s.pixelFormat = pixelFormat;
    s.mipmaps = mipmaps;
    s.desc = *shuffle;
    handle->linked.shuffles.push_back(s);
    *newIdentifier = s.identifier;
    return kSubstanceKitOk;
}

int32_t substanceLinkerHandleFixInput(SubstanceLinkerHandle* handle, uint32_t inputIdentifier, const int32_t values[4])
{
    if (handle == nullptr || values == nullptr)
        return kSubstanceKitInvalidArgument;
    for (const proctexkit::Graph& g : handle->linked.package.graphs)
        for (const proctexkit::Input& in : g.inputs)
            if (in.identifier == inputIdentifier && in.type != kSubstanceKitInputImage)
            {
                for (proctexkit::Constant& c : handle->linked.constants)
                    if (c.identifier == inputIdentifier)
                    {
                        std::memcpy(c.values, values, 16);
                        return kSubstanceKitOk;
                    }
                proctexkit::Constant c;
                c.identifier = inputIdentifier;
                std::memcpy(c.values, values, 16);
                handle->linked.constants.push_back(c);
                return kSubstanceKitOk;
            }
    return kSubstanceKitNotFound;
}

int32_t substanceLinkerHandleSelectOutputs(SubstanceLinkerHandle* handle, uint32_t mode, uint32_t identifier)
{
    if (handle == nullptr)
        return kSubstanceKitInvalidArgument;
    if (mode == kSubstanceSelectClear)
    {
        handle->linked.selected.clear();
        return kSubstanceKitOk;
    }
    if (mode != kSubstanceSelectSelect || handle->used.count(identifier) == 0)
        return mode != kSubstanceSelectSelect ? kSubstanceKitInvalidArgument : kSubstanceKitNotFound;
    bool output = false;
    for (const proctexkit::Shuffle& s : handle->linked.shuffles)
        output = output || s.identifier == identifier;
    for (const proctexkit::Graph& g : handle->linked.package.graphs)
        for (const proctexkit::Output& o : g.outputs)
            output = output || o.identifier == identifier;
    if (!output)
        return kSubstanceKitNotFound;
    if (std::find(handle->linked.selected.begin(), handle->linked.selected.end(), identifier) ==
        handle->linked.selected.end())
        handle->linked.selected.push_back(identifier);
    return kSubstanceKitOk;
}

int32_t substanceLinkerHandleLink(SubstanceLinkerHandle* handle, const void** blob, size_t* bytes)
{
    if (handle == nullptr || blob == nullptr || bytes == nullptr)
        return kSubstanceKitInvalidArgument;
    if (handle->linked.package.graphs.empty())
        return kSubstanceKitBadState;
    proctexkit::WriteLinked(handle->linked, handle->blob);
    *blob = handle->blob.data();
    *bytes = handle->blob.size();
    return kSubstanceKitOk;
}
