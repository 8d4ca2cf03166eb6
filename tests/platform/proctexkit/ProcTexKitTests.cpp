// The kit's outputs against values computed here from the node definitions; the parser's
// refusals; linking (collisions, shuffles, fixed inputs, selection); the runtime's callbacks.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include "platform/proctexkit/ProcTexKit.h"
#include "platform/proctexkit/ProcTexPackage.h"

namespace proctexkit_tests
{
using namespace proctexkit;

struct Captured
{
    std::vector<std::pair<uint32_t, SubstanceKitImage>> images;
    std::vector<uint8_t> inputPixels; // served to image requests
    std::vector<SubstanceKitImageRequest> requests;
    int budgetCalls = 0;
    int allocations = 0;
    int frees = 0;
    std::vector<std::pair<uint32_t, uint32_t>> collisions[2];
};
Captured* gCaptured = nullptr;

void* TestMalloc(size_t bytes, size_t)
{
    ++gCaptured->allocations;
    return ::operator new(bytes);
}
void TestFree(void* p)
{
    ++gCaptured->frees;
    ::operator delete(p);
}
void TestOutput(SubstanceHandle* handle, uint32_t index, size_t)
{
    SubstanceKitOutputDesc desc;
    ASSERT_EQ(substanceHandleOutputDescription(handle, index, &desc), 0);
    SubstanceKitImage image;
    ASSERT_EQ(substanceHandleTakeOutputs(handle, 2, desc.identifier, 1, &image), 0);
    gCaptured->images.push_back({desc.identifier, image});
}
void TestInputImage(SubstanceHandle*, uint32_t, SubstanceKitImageRequest* request)
{
    gCaptured->requests.push_back(*request);
    request->image.buffer = gCaptured->inputPixels.data();
    request->image.width = uint16_t(request->width);
    request->image.height = uint16_t(request->height);
    request->image.pixelFormat = request->pixelFormat;
}
void TestBudget(SubstanceHandle*)
{
    ++gCaptured->budgetCalls;
}
void TestCollision(SubstanceLinkerHandle*, uint32_t kind, uint32_t oldId, uint32_t newId)
{
    gCaptured->collisions[kind].push_back({oldId, newId});
}

uint8_t ToByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return uint8_t(v * 255.0f + 0.5f);
}

// The value noise as the node definition gives it, written independently of the kit's loop.
uint8_t ExpectedNoise(uint32_t seed, uint32_t x, uint32_t y, uint32_t octaves, uint32_t cell)
{
    float sum = 0, weight = 0;
    for (uint32_t o = 0; o < octaves; ++o)
    {
        const uint32_t c = std::max(1u, cell >> o);
        const float amplitude = std::ldexp(1.0f, -int(o));
        const int32_t cx = int32_t(x / c), cy = int32_t(y / c);
        const float fx = float(x % c) / float(c), fy = float(y % c) / float(c);
        auto v = [&](int32_t i, int32_t j) { return float(SubstanceKitHash(seed, i, j, o) & 0xFFFF) / 65535.0f; };
        const float top = v(cx, cy) + (v(cx + 1, cy) - v(cx, cy)) * fx;
        const float bottom = v(cx, cy + 1) + (v(cx + 1, cy + 1) - v(cx, cy + 1)) * fx;
        sum += (top + (bottom - top) * fy) * amplitude;
        weight += amplitude;
    }
    return ToByte(sum / weight);
}

class ProcTexKitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCaptured = &captured;
        ASSERT_EQ(substanceRuntimeContextCreate(&context, this, kSubstanceRuntimeVersion, 0), 0);
        substanceRuntimeSetCallback(context, kSubstanceCallbackMalloc, reinterpret_cast<SubstanceKitCallback>(&TestMalloc));
        substanceRuntimeSetCallback(context, kSubstanceCallbackFree, reinterpret_cast<SubstanceKitCallback>(&TestFree));
        substanceRuntimeSetCallback(context, kSubstanceCallbackOutput, reinterpret_cast<SubstanceKitCallback>(&TestOutput));
        substanceRuntimeSetCallback(context, kSubstanceCallbackInputImage,
                                    reinterpret_cast<SubstanceKitCallback>(&TestInputImage));
        substanceRuntimeSetCallback(context, kSubstanceCallbackBudget, reinterpret_cast<SubstanceKitCallback>(&TestBudget));
        ASSERT_EQ(substanceLinkerContextCreate(&linkerContext, kSubstanceLinkerVersion, kSubstanceLinkerTarget), 0);
        substanceLinkerSetCallback(linkerContext, kSubstanceCallbackCollision,
                                   reinterpret_cast<SubstanceKitCallback>(&TestCollision));
        ASSERT_EQ(substanceLinkerHandleCreate(&linker, linkerContext), 0);
    }
    void TearDown() override
    {
        DropImages();
        if (handle != nullptr)
        {
            EXPECT_EQ(substanceHandleFree(handle), 0);
        }
        substanceLinkerHandleFree(linker);
        substanceLinkerContextFree(linkerContext);
        EXPECT_EQ(substanceRuntimeContextRelease(context), 0);
        EXPECT_EQ(captured.allocations, captured.frees);
        gCaptured = nullptr;
    }
    std::vector<uint8_t> Bytes(const Package& p)
    {
        std::vector<uint8_t> out;
        WritePackage(p, out);
        return out;
    }
    // Pushes the package, links every output and makes the runtime handle.
    void LinkAll(const Package& p)
    {
        const std::vector<uint8_t> bytes = Bytes(p);
        ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker, bytes.data(), bytes.size()), 0);
        const void* blob = nullptr;
        size_t size = 0;
        ASSERT_EQ(substanceLinkerHandleLink(linker, &blob, &size), 0);
        ASSERT_EQ(substanceHandleInit(&handle, context, blob, size, nullptr), 0);
    }
    void DropImages()
    {
        for (auto& i : captured.images)
            TestFree(i.second.buffer);
        captured.images.clear();
    }
    const SubstanceKitImage& Compute(uint32_t id)
    {
        DropImages();
        EXPECT_EQ(substanceHandlePushOutputList(handle, 2, &id, 1, 0), 0);
        EXPECT_EQ(substanceHandleCompute(handle, 0), 0);
        EXPECT_EQ(captured.images.size(), 1u);
        return captured.images.back().second;
    }
    static const uint8_t* Pixel(const SubstanceKitImage& image, uint32_t x, uint32_t y)
    {
        return static_cast<const uint8_t*>(image.buffer) + (size_t(y) * image.width + x) * 4;
    }

    Captured captured;
    SubstanceContext* context = nullptr;
    SubstanceLinkerContext* linkerContext = nullptr;
    SubstanceLinkerHandle* linker = nullptr;
    SubstanceHandle* handle = nullptr;
};

Graph SizedGraph(const char* name, int32_t log2w, int32_t log2h)
{
    Graph g;
    g.name = name;
    g.inputs.push_back(IntInput(1, "$outputsize", kSubstanceKitInputInt2, log2w, log2h));
    g.inputs.push_back(IntInput(2, "$randomseed", kSubstanceKitInputInt, 0));
    g.inputs.push_back(FloatInput(3, "$time", kSubstanceKitInputFloat, 0.0f));
    return g;
}

TEST_F(ProcTexKitTest, NodeOutputsMatchTheirDefinitions)
{
    Package p;
    Graph g = SizedGraph("tiles", 3, 2); // 8 x 4
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 128};
    Output checker;
    checker.identifier = 10;
    checker.nodes.push_back(CheckerNode(2, red, blue));
    Output gradient;
    gradient.identifier = 11;
    gradient.nodes.push_back(GradientNode(0, red, blue));
    Output noise;
    noise.identifier = 12;
    noise.nodes.push_back(NoiseNode(3, 4, 2));
    Output constant;
    constant.identifier = 13;
    constant.nodes.push_back(ConstantNode(1, 2, 3, 4));
    g.outputs = {checker, gradient, noise, constant};
    p.graphs.push_back(g);
    LinkAll(p);

    const int32_t seed[4] = {77, 0, 0, 0};
    ASSERT_EQ(substanceHandlePushValue(handle, 0, 1, kSubstanceKitInputInt, seed, nullptr), 0);

    const SubstanceKitImage& c = Compute(10);
    ASSERT_EQ(c.width, 8);
    ASSERT_EQ(c.height, 4);
    EXPECT_EQ(c.pixelFormat, kSubstanceKitRGBA8);
    EXPECT_EQ(c.mipmapCount, 1);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(std::memcmp(Pixel(c, x, y), ((x / 2 + y / 2) & 1) ? blue : red, 4), 0) << x << "," << y;

    const SubstanceKitImage& gr = Compute(11);
    for (uint32_t x = 0; x < 8; ++x)
    {
        const float t = float(x) / 7.0f;
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(Pixel(gr, x, 3)[ch], uint8_t(std::floor(red[ch] * (1 - t) + blue[ch] * t + 0.5f)));
    }

    const SubstanceKitImage& n = Compute(12);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            const uint8_t v = ExpectedNoise(77, x, y, 3, 4);
            const uint8_t expected[4] = {v, v, v, 255};
            EXPECT_EQ(std::memcmp(Pixel(n, x, y), expected, 4), 0) << x << "," << y;
        }
    // Equal inputs give equal bytes; another seed gives others.
    std::vector<uint8_t> first(static_cast<uint8_t*>(n.buffer), static_cast<uint8_t*>(n.buffer) + 8 * 4 * 4);
    EXPECT_EQ(std::memcmp(Compute(12).buffer, first.data(), first.size()), 0);
    const int32_t other[4] = {78, 0, 0, 0};
    ASSERT_EQ(substanceHandlePushValue(handle, 0, 1, kSubstanceKitInputInt, other, nullptr), 0);
    EXPECT_NE(std::memcmp(Compute(12).buffer, first.data(), first.size()), 0);

    const SubstanceKitImage& k = Compute(13);
    const uint8_t expected[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(Pixel(k, 7, 3), expected, 4), 0);
}

TEST_F(ProcTexKitTest, MultiplyFetchesTheImageInTheRequestedFormatAndNormalFollowsHeight)
{
    Package p;
    Graph g = SizedGraph("mul", 1, 1); // 2 x 2
    g.inputs.push_back(ImageInput(4, "albedo"));
    Output o;
    o.identifier = 20;
    o.nodes.push_back(ConstantNode(255, 128, 0, 255));
    o.nodes.push_back(MultiplyNode(4, kSubstanceKitRGB8));
    Output normal;
    normal.identifier = 21;
    const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    normal.nodes.push_back(GradientNode(0, black, white));
    normal.nodes.push_back(NormalNode(1.0f));
    g.outputs = {o, normal};
    p.graphs.push_back(g);
    LinkAll(p);
    // Four RGB texels.
    captured.inputPixels = {255, 255, 255, 0, 0, 0, 128, 128, 128, 255, 0, 255};
    const SubstanceKitImage& m = Compute(20);
    ASSERT_EQ(captured.requests.size(), 1u);
    EXPECT_EQ(captured.requests[0].width, 2u);
    EXPECT_EQ(captured.requests[0].height, 2u);
    EXPECT_EQ(captured.requests[0].pixelFormat, kSubstanceKitRGB8);
    const uint8_t expected[4][4] = {{255, 128, 0, 255}, {0, 0, 0, 255}, {128, 64, 0, 255}, {255, 0, 0, 255}};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(Pixel(m, i % 2, i / 2), expected[i], 4), 0) << i;

    // Height rises along x by a whole unit between the two columns: nx = -1 at strength 1.
    const SubstanceKitImage& nm = Compute(21);
    const float len = std::sqrt(2.0f);
    EXPECT_EQ(Pixel(nm, 0, 0)[0], ToByte(-1.0f / len * 0.5f + 0.5f));
    EXPECT_EQ(Pixel(nm, 0, 0)[1], 128);
    EXPECT_EQ(Pixel(nm, 0, 0)[2], ToByte(1.0f / len * 0.5f + 0.5f));
    EXPECT_EQ(Pixel(nm, 1, 1)[3], 255);
}

TEST_F(ProcTexKitTest, LinkRenumbersCollisionsShufflesFixesAndSelects)
{
    Package p;
    Graph g = SizedGraph("a", 2, 2);
    Output o;
    o.identifier = 30;
    o.nodes.push_back(ConstantNode(10, 20, 30, 40));
    g.outputs = {o};
    p.graphs.push_back(g);
    const std::vector<uint8_t> bytes = Bytes(p);
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker, bytes.data(), bytes.size()), 0);
    EXPECT_TRUE(captured.collisions[0].empty());
    // The same package again: each of its identifiers is renumbered and reported.
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(linker, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(captured.collisions[1].size(), 3u);
    ASSERT_EQ(captured.collisions[0].size(), 1u);
    EXPECT_EQ(captured.collisions[0][0].first, 30u);
    const uint32_t second = captured.collisions[0][0].second;
    EXPECT_NE(second, 30u);

    // A shuffle: R from A, G from R with levels, B and A from B.
    SubstanceKitShuffle s;
    s.channels[0] = {30, 3, 0.0f, 1.0f};
    s.channels[1] = {30, 0, 1.0f, 0.0f};
    s.channels[2] = {second, 2, 0.0f, 1.0f};
    s.channels[3] = {second, 2, 0.0f, 1.0f};
    s.useLevels = 1;
    uint32_t shuffled = 0;
    ASSERT_EQ(substanceLinkerHandleCreateShuffle(linker, &shuffled, 0, 0, 2, &s), 0);
    SubstanceKitShuffle bad = s;
    bad.channels[0].sourceOutput = 999;
    uint32_t unused = 0;
    EXPECT_EQ(substanceLinkerHandleCreateShuffle(linker, &unused, 0, 0, 2, &bad), kSubstanceKitNotFound);
    // The first graph's seed fixed at link time leaves the runtime's inputs.
    const int32_t fixed[4] = {7, 0, 0, 0};
    ASSERT_EQ(substanceLinkerHandleFixInput(linker, 2, fixed), 0);
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(linker, kSubstanceSelectClear, 0), 0);
    ASSERT_EQ(substanceLinkerHandleSelectOutputs(linker, kSubstanceSelectSelect, shuffled), 0);
    EXPECT_EQ(substanceLinkerHandleSelectOutputs(linker, kSubstanceSelectSelect, 12345), kSubstanceKitNotFound);
    const void* blob = nullptr;
    size_t size = 0;
    ASSERT_EQ(substanceLinkerHandleLink(linker, &blob, &size), 0);
    // Made with a byte count of 0: the blob carries its own size.
    ASSERT_EQ(substanceHandleInit(&handle, context, blob, 0, nullptr), 0);

    SubstanceKitInputDesc in;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; substanceHandleInputDescription(handle, i, &in) == 0; ++i)
        ids.push_back(in.identifier);
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 2u), 0);
    SubstanceKitOutputDesc out;
    ASSERT_EQ(substanceHandleOutputDescription(handle, 0, &out), 0);
    EXPECT_EQ(out.identifier, shuffled);
    EXPECT_EQ(substanceHandleOutputDescription(handle, 1, &out), kSubstanceKitNotFound);

    const SubstanceKitImage& image = Compute(shuffled);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.mipmapCount, 3); // 0: the full chain of 4 x 4
    const uint8_t expected[4] = {40, 245, 30, 30};
    EXPECT_EQ(std::memcmp(Pixel(image, 3, 3), expected, 4), 0);
    // The smallest level averages a constant: the same colour.
    const uint8_t* last = static_cast<const uint8_t*>(image.buffer) + (16 + 4) * 4;
    EXPECT_EQ(std::memcmp(last, expected, 4), 0);
}

TEST_F(ProcTexKitTest, BudgetTooSmallAsksForMoreAndHintsComputeNothing)
{
    Package p;
    Graph g = SizedGraph("b", 4, 4);
    Output o;
    o.identifier = 40;
    o.nodes.push_back(ConstantNode(1, 1, 1, 1));
    g.outputs = {o};
    p.graphs.push_back(g);
    LinkAll(p);
    uint8_t record[112] = {};
    const uint64_t oneByte = 1;
    std::memcpy(record + 72, &oneByte, 8);
    ASSERT_EQ(substanceHandleSetMemoryBudget(handle, 0, record, nullptr, 0), 0);
    EXPECT_EQ(substanceHandleMemoryBudget(handle), 1u);
    const uint32_t id = 40;
    ASSERT_EQ(substanceHandlePushOutputList(handle, 0x802, &id, 1, 0), 0);
    ASSERT_EQ(substanceHandleCompute(handle, 0), 0);
    EXPECT_TRUE(captured.images.empty());
    EXPECT_EQ(captured.budgetCalls, 0);
    Compute(40);
    EXPECT_EQ(captured.budgetCalls, 4);
    // Flush drops requests; unknown outputs and wrong input types are refused.
    ASSERT_EQ(substanceHandlePushOutputList(handle, 2, &id, 1, 0), 0);
    ASSERT_EQ(substanceHandleFlush(handle), 0);
    DropImages();
    ASSERT_EQ(substanceHandleCompute(handle, 0), 0);
    EXPECT_TRUE(captured.images.empty());
    const uint32_t unknown = 41;
    EXPECT_EQ(substanceHandlePushOutputList(handle, 2, &unknown, 1, 0), kSubstanceKitNotFound);
    const float f[4] = {};
    EXPECT_EQ(substanceHandlePushValue(handle, 0, 0, kSubstanceKitInputFloat, f, nullptr), kSubstanceKitInvalidArgument);
    EXPECT_EQ(substanceHandlePushValue(handle, 0x800, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(substanceHandlePushValue(handle, 0, 9, kSubstanceKitInputInt, f, nullptr), kSubstanceKitNotFound);
}

// One graph of 64 outputs at $outputsize 11/11 (a 1.7 KB package) once computed 2.8 GB for one
// material, the budget asking for more and then running anyway: one compute makes the outputs
// that fit kMaxComputeBytes of work and refuses the rest as out of memory.
TEST_F(ProcTexKitTest, OneComputeMakesTheOutputsThatFitItsWorkCap)
{
    struct Case
    {
        uint32_t outputs;
        int32_t log2;
        size_t made;
        int32_t status;
    };
    const uint64_t perOutput2048 = uint64_t(4) << 22;
    const Case cases[] = {
        {64, 11, size_t(kMaxComputeBytes / (perOutput2048 * 3)), kSubstanceKitOutOfMemory}, // the reproduction
        {64, 10, 64, kSubstanceKitOk},
        {3, 11, 3, kSubstanceKitOk},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outputs);
        if (handle != nullptr)
        {
            ASSERT_EQ(substanceHandleFree(handle), 0);
            handle = nullptr;
        }
        substanceLinkerHandleFree(linker);
        ASSERT_EQ(substanceLinkerHandleCreate(&linker, linkerContext), 0);
        Package p;
        Graph g = SizedGraph("wide", c.log2, c.log2);
        for (uint32_t i = 0; i < c.outputs; ++i)
        {
            Output o;
            o.identifier = 100 + i;
            o.nodes.push_back(ConstantNode(1, 1, 1, 1));
            g.outputs.push_back(o);
        }
        p.graphs.push_back(g);
        LinkAll(p);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < c.outputs; ++i)
            ids.push_back(100 + i);
        DropImages();
        ASSERT_EQ(substanceHandlePushOutputList(handle, 2, ids.data(), uint32_t(ids.size()), 0), 0);
        EXPECT_EQ(substanceHandleCompute(handle, 0), c.status);
        EXPECT_EQ(captured.images.size(), c.made);
        DropImages();
    }
}

TEST(ProcTexPackageTest, ParserRefusesEveryTruncationAndBadField)
{
    Package p;
    Graph g = SizedGraph("x", 1, 1);
    g.inputs.push_back(ImageInput(4, "img"));
    Output o;
    o.identifier = 50;
    o.nodes.push_back(NoiseNode(2, 8, 2));
    o.nodes.push_back(MultiplyNode(4, kSubstanceKitL16));
    g.outputs = {o};
    p.graphs.push_back(g);
    std::vector<uint8_t> bytes;
    WritePackage(p, bytes);
    Package parsed;
    ASSERT_TRUE(ParsePackage(bytes.data(), bytes.size(), parsed));
    ASSERT_EQ(parsed.graphs.size(), 1u);
    EXPECT_EQ(parsed.graphs[0].inputs.size(), 4u);
    EXPECT_EQ(parsed.graphs[0].outputs[0].nodes[1].small, kSubstanceKitL16);
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(ParsePackage(bytes.data(), n, parsed)) << n;

    struct Case
    {
        const char* what;
        void (*mutate)(Package&);
    };
    const Case cases[] = {
        {"unknown input type", [](Package& q) { q.graphs[0].inputs[0].type = 6; }},
        {"duplicate identifier", [](Package& q) { q.graphs[0].outputs[0].identifier = 1; }},
        {"zero identifier", [](Package& q) { q.graphs[0].inputs[1].identifier = 0; }},
        {"multiply of a non-image input", [](Package& q) { q.graphs[0].outputs[0].nodes[1].a = 2; }},
        {"unsupported request format", [](Package& q) { q.graphs[0].outputs[0].nodes[1].small = 4; }},
        {"noise cell 0", [](Package& q) { q.graphs[0].outputs[0].nodes[0].b = 0; }},
        {"noise seed from an image", [](Package& q) { q.graphs[0].outputs[0].nodes[0].c = 4; }},
        {"too many octaves", [](Package& q) { q.graphs[0].outputs[0].nodes[0].a = 9; }},
        {"unknown operation", [](Package& q) { q.graphs[0].outputs[0].nodes[0].op = 7; }},
        {"no nodes", [](Package& q) { q.graphs[0].outputs[0].nodes.clear(); }},
    };
    for (const Case& c : cases)
    {
        Package q = p;
        c.mutate(q);
        std::vector<uint8_t> b;
        WritePackage(q, b);
        EXPECT_FALSE(ParsePackage(b.data(), b.size(), parsed)) << c.what;
    }
    // A count far beyond the bytes is refused before anything is sized by it.
    std::vector<uint8_t> huge = bytes;
    huge[8] = 0xFF, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x7F;
    EXPECT_FALSE(ParsePackage(huge.data(), huge.size(), parsed));
    std::vector<uint8_t> magic = bytes;
    magic[0] = 'X';
    EXPECT_FALSE(ParsePackage(magic.data(), magic.size(), parsed));
}
} // namespace proctexkit_tests
