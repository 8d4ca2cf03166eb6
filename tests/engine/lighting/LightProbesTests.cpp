// The light probes asset: stored forms, probe-set lookups, real-time coefficients, validation
// after loading, and the walk through the tetrahedralization with its outer cells.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <cstring>
#include <string>
#include "engine/core/log/CallbackArray.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/object/GameManager.h"
#include "engine/lighting/LightProbes.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lightprobestests
{
int g_Changed = 0;
void OnChanged()
{
    ++g_Changed;
}

struct ChangeCounter
{
    ChangeCounter()
    {
        g_Changed = 0;
        EngineCallbacks::Get().At(kLightProbesOrGIChangedCallbacks).Register(&OnChanged);
    }
    ~ChangeCounter() { EngineCallbacks::Get().At(kLightProbesOrGIChangedCallbacks).Unregister(&OnChanged); }
};

LightProbes* MakeProbes(const char* name = "Probes")
{
    InstallNamedObjectTransfers();
    Object* o = Object::Produce(&TypeStorage::LightProbes, 0, kMemBaseObject, kCreateObjectDefault);
    o->Reset();
    o->SetName(name);
    return static_cast<LightProbes*>(o);
}

LightProbeTetrahedron Cell(int32_t i0, int32_t i1, int32_t i2, int32_t i3, int32_t n0, int32_t n1, int32_t n2,
                           int32_t n3)
{
    LightProbeTetrahedron t;
    const int32_t indices[4] = {i0, i1, i2, i3};
    const int32_t neighbors[4] = {n0, n1, n2, n3};
    std::memcpy(t.indices, indices, sizeof(indices));
    std::memcpy(t.neighbors, neighbors, sizeof(neighbors));
    std::memset(t.matrix, 0, sizeof(t.matrix));
    return t;
}

// The inverse of the columns (c0 - c3, c1 - c3, c2 - c3) into the cell's left 3x3 block.
void SetInnerMatrix(LightProbeTetrahedron& t, const dynamic_array<Vector3f>& positions)
{
    const Vector3f p3 = positions[size_t(t.indices[3])];
    const Vector3f a = positions[size_t(t.indices[0])] - p3;
    const Vector3f b = positions[size_t(t.indices[1])] - p3;
    const Vector3f c = positions[size_t(t.indices[2])] - p3;
    // Rows of the inverse are the reciprocal basis: (b x c, c x a, a x b) / det.
    const float det = Dot(a, Cross(b, c));
    const Vector3f rows[3] = {Cross(b, c) / det, Cross(c, a) / det, Cross(a, b) / det};
    for (int r = 0; r < 3; ++r)
    {
        t.Get(r, 0) = rows[r].x;
        t.Get(r, 1) = rows[r].y;
        t.Get(r, 2) = rows[r].z;
    }
}

// One unit corner tetrahedron (probes (1,0,0), (0,1,0), (0,0,1), (0,0,0)) as cell 0 and its four
// outer cells 1 to 4 (quadratic kind with a zero polynomial, so t = 0 and the weights are those
// of the hull triangle itself), each outer cell linked to its neighbours across the hull edges.
void FillCornerTetrahedron(LightProbeData& data)
{
    data.m_Positions.clear();
    data.m_Positions.push_back(Vector3f(1, 0, 0));
    data.m_Positions.push_back(Vector3f(0, 1, 0));
    data.m_Positions.push_back(Vector3f(0, 0, 1));
    data.m_Positions.push_back(Vector3f(0, 0, 0));
    const Vector3f centre(0.25f, 0.25f, 0.25f);
    data.m_Tetrahedralization.m_HullRays.clear();
    for (const Vector3f& p : data.m_Positions)
        data.m_Tetrahedralization.m_HullRays.push_back(Normalize(p - centre));
    dynamic_array<LightProbeTetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
    cells.clear();
    cells.push_back(Cell(0, 1, 2, 3, 1, 2, 3, 4));
    SetInnerMatrix(cells[0], data.m_Positions);
    // Hull triangles ordered so (c2 - c0) x (c1 - c0) points outwards.
    const int32_t triangles[4][3] = {{3, 1, 2}, {3, 2, 0}, {3, 0, 1}, {0, 2, 1}};
    for (const auto& tri : triangles)
        cells.push_back(Cell(tri[0], tri[1], tri[2], -2, -1, -1, -1, 0));
    for (int a = 1; a <= 4; ++a)
        for (int k = 0; k < 3; ++k)
        {
            const int32_t e0 = cells[a].indices[(k + 1) % 3], e1 = cells[a].indices[(k + 2) % 3];
            for (int b = 1; b <= 4; ++b)
            {
                if (b == a)
                    continue;
                int shared = 0;
                for (int j = 0; j < 3; ++j)
                    shared += cells[b].indices[j] == e0 || cells[b].indices[j] == e1;
                if (shared == 2)
                    cells[a].neighbors[k] = b;
            }
        }
}

void FillCoefficients(LightProbes& probes)
{
    probes.GetBakedCoefficients().resize(probes.GetData().m_Positions.size());
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

void AppendInt(dynamic_array<uint8_t>& bytes, int32_t v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
}
void AppendFloat(dynamic_array<uint8_t>& bytes, float v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
}
} // namespace lightprobestests

using lightprobestests::g_Changed;
using lightprobestests::ChangeCounter;
using lightprobestests::MakeProbes;
using lightprobestests::Cell;
using lightprobestests::SetInnerMatrix;
using lightprobestests::FillCornerTetrahedron;
using lightprobestests::FillCoefficients;
using lightprobestests::ReadWithTree;
using lightprobestests::AppendInt;
using lightprobestests::AppendFloat;

TEST(LightProbes, EveryStoredFormRoundTripsTheArraysAndRaisesTheChangeEvent)
{
    LightProbes* source = MakeProbes("Baked");
    FillCornerTetrahedron(source->GetData());
    FillCoefficients(*source);
    source->GetBakedCoefficients()[2].sh[26] = 0.75f;
    source->GetBakedLightOcclusion().resize(4);
    source->GetBakedLightOcclusion()[1].m_ProbeOcclusionLightIndex[0] = 7;
    source->GetBakedLightOcclusion()[1].m_Occlusion[0] = 0.25f;
    source->GetBakedLightOcclusion()[1].m_OcclusionMaskChannel[0] = 2;
    source->GetData().m_Tetrahedralization.m_Tetrahedra[0].Get(1, 3) = 42.0f;
    source->GetData().m_ProbeSets.push_back(ProbeSetIndex{Hash128(5u, 6u), 0, 4});
    source->GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(ProbeSetMapEntry{Hash128(5u, 6u), 0});

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        ChangeCounter counter;
        WriteObjectToBuffer(*source, bytes);
        EXPECT_GE(g_Changed, 1) << "writing raises the event as reading does";
    }
    for (int form = 0; form < 2; ++form)
    {
        LightProbes* read = MakeProbes("");
        ChangeCounter counter;
        if (form == 0)
            ReadObjectFromBuffer(*read, bytes);
        else
            ReadWithTree(*read, bytes);
        // The type-tree form also builds the tree by a transfer, which raises the event too.
        EXPECT_EQ(g_Changed, form == 0 ? 1 : 2);
        read->PostLoad(0);
        const LightProbeData& d = read->GetData();
        ASSERT_EQ(d.GetProbeCount(), 4) << form;
        EXPECT_STREQ(read->GetName(), "Baked");
        ASSERT_EQ(d.m_Tetrahedralization.m_Tetrahedra.size(), 5u);
        EXPECT_EQ(d.m_Tetrahedralization.m_Tetrahedra[0].Get(1, 3), 42.0f);
        EXPECT_EQ(d.m_Tetrahedralization.m_Tetrahedra[0].Get(0, 0), 1.0f);
        EXPECT_EQ(d.m_Tetrahedralization.m_Tetrahedra[3].indices[3], -2);
        EXPECT_EQ(read->GetBakedCoefficients()[2].sh[26], 0.75f);
        EXPECT_EQ(read->GetBakedLightOcclusion()[1].GetOcclusion(7), 0.25f);
        EXPECT_EQ(read->GetBakedLightOcclusion()[1].m_OcclusionMaskChannel[0], 2);
        EXPECT_EQ(read->GetBakedLightOcclusion()[0].m_OcclusionMaskChannel[3], -1);
        int32_t offset = 0, size = 0;
        read->FindNonTetrahedralizedProbeSet(Hash128(5u, 6u), offset, size);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(size, 4);
        DeleteObject(read);
    }
    DeleteObject(source);
}

TEST(LightProbes, StoredStaticVectorsKeepAtMostFourValuesAndLeaveTheRestAtDefaults)
{
    LightProbes* source = MakeProbes("Occl");
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*source, bytes);
    // The occlusion array is the last field: replace its empty count by two hand-made records,
    // one with six stored values per list and one with two.
    bytes.resize(bytes.size() - 4);
    AppendInt(bytes, 2);
    AppendInt(bytes, 6);
    for (int i = 0; i < 6; ++i)
        AppendInt(bytes, 10 + i);
    AppendInt(bytes, 6);
    for (int i = 0; i < 6; ++i)
        AppendFloat(bytes, 0.5f);
    AppendInt(bytes, 6);
    for (int i = 0; i < 6; ++i)
        bytes.push_back(uint8_t(i));
    // Records follow each other without padding; only the array's end is aligned.
    AppendInt(bytes, 2);
    AppendInt(bytes, 3);
    AppendInt(bytes, 4);
    AppendInt(bytes, 2);
    AppendFloat(bytes, 0.1f);
    AppendFloat(bytes, 0.2f);
    AppendInt(bytes, 2);
    bytes.push_back(0);
    bytes.push_back(1);
    bytes.resize_initialized(bytes.size() + 2, uint8_t(0));

    LightProbes* read = MakeProbes("");
    ReadObjectFromBuffer(*read, bytes);
    const dynamic_array<LightProbeOcclusion>& occlusion = read->GetBakedLightOcclusion();
    ASSERT_EQ(occlusion.size(), 2u);
    EXPECT_EQ(occlusion[0].m_ProbeOcclusionLightIndex[3], 13);
    EXPECT_EQ(occlusion[0].m_OcclusionMaskChannel[3], 3);
    EXPECT_EQ(occlusion[0].m_Occlusion[3], 0.5f);
    // The surplus values were read past: the second record is intact.
    EXPECT_EQ(occlusion[1].m_ProbeOcclusionLightIndex[0], 3);
    EXPECT_EQ(occlusion[1].m_ProbeOcclusionLightIndex[1], 4);
    EXPECT_EQ(occlusion[1].m_ProbeOcclusionLightIndex[2], -1);
    EXPECT_EQ(occlusion[1].m_Occlusion[1], 0.2f);
    EXPECT_EQ(occlusion[1].m_Occlusion[2], 1.0f);
    EXPECT_EQ(occlusion[1].m_OcclusionMaskChannel[1], 1);
    EXPECT_EQ(occlusion[1].m_OcclusionMaskChannel[3], -1);
    DeleteObject(read);
    DeleteObject(source);
}

TEST(LightProbes, ProbeSetLookupsFindExactHashesOnly)
{
    LightProbeData data;
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(uint64_t(30), uint64_t(0)), 8, 2});
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(uint64_t(10), uint64_t(5)), 0, 4});
    data.m_ProbeSets.push_back(ProbeSetIndex{Hash128(uint64_t(10), uint64_t(9)), 4, 4});
    ProbeSetLookup lookup(kMemTempAlloc);
    BuildProbeSetLookup(data, lookup);
    ASSERT_EQ(lookup.size(), 3u);
    EXPECT_EQ(lookup[0].value.m_Offset, 0); // sorted: low word, then high word
    EXPECT_EQ(lookup[2].value.m_Offset, 8);
    EXPECT_EQ(FindProbeSetOffset(lookup, Hash128(uint64_t(10), uint64_t(9))), 4);
    EXPECT_EQ(FindProbeSetOffset(lookup, Hash128(uint64_t(30), uint64_t(0))), 8);
    EXPECT_EQ(FindProbeSetOffset(lookup, Hash128(uint64_t(20), uint64_t(0))), -1) << "between two keys";
    EXPECT_EQ(FindProbeSetOffset(lookup, Hash128(uint64_t(99), uint64_t(0))), -1);

    LightProbes* probes = MakeProbes();
    probes->GetData().m_ProbeSets = data.m_ProbeSets;
    probes->GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(
        ProbeSetMapEntry{Hash128(uint64_t(10), uint64_t(9)), 2});
    probes->GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(
        ProbeSetMapEntry{Hash128(uint64_t(30), uint64_t(0)), 0});
    int32_t offset = 0, size = 0;
    probes->FindNonTetrahedralizedProbeSet(Hash128(uint64_t(30), uint64_t(0)), offset, size);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(size, 2);
    probes->FindNonTetrahedralizedProbeSet(Hash128(uint64_t(20), uint64_t(0)), offset, size);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(size, 0);
    DeleteObject(probes);
}

// The probes baked for an object outside the tetrahedra (a terrain's trees), as the lightmap
// settings answer them: the set under the object's instance hash in the scene mapping; none
// without the probe asset, for an object without an entry, or for a hash without a set.
TEST(LightProbes, AnObjectsProbeRangeComesFromItsInstanceHash)
{
    LightmapSettings* settings = static_cast<LightmapSettings*>(
        Object::Produce(&TypeStorage::LightmapSettings, 0, kMemBaseObject, kCreateObjectDefault));
    settings->Reset();
    SetManagerPtr(kLightmapSettingsSlot, settings);
    LightProbes* probes = MakeProbes();
    probes->GetData().m_Positions.resize_initialized(12, Vector3f(0, 0, 0));
    probes->GetData().m_ProbeSets.push_back(ProbeSetIndex{Hash128(uint64_t(30), uint64_t(0)), 8, 3});
    probes->GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(
        ProbeSetMapEntry{Hash128(uint64_t(30), uint64_t(0)), 0});
    EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    for (int32_t id : {500, 600})
    {
        EnlightenRendererInformation info;
        info.renderer = id;
        info.instanceHash = Hash128(uint64_t(id == 500 ? 30 : 31), uint64_t(0));
        mapping.m_Renderers.push_back(info);
    }
    mapping.RebuildRendererMap();
    int32_t first = 0, count = 0;
    settings->GetObjectLightProbeRange(500, first, count);
    EXPECT_EQ(first, -1) << "no light probe asset named yet";
    EXPECT_EQ(count, 0);
    settings->SetLightProbesID(probes->GetInstanceID());
    settings->GetObjectLightProbeRange(500, first, count);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(count, 3);
    settings->GetObjectLightProbeRange(600, first, count);
    EXPECT_EQ(first, -1) << "its hash has no set";
    settings->GetObjectLightProbeRange(700, first, count);
    EXPECT_EQ(first, -1) << "not in the mapping";
    EXPECT_EQ(count, 0);
    SetManagerPtr(kLightmapSettingsSlot, nullptr);
    DeleteObject(settings);
    DeleteObject(probes);
}

TEST(LightProbes, RealtimeCoefficientsAreTakenOnlyWhenParallelToThePositions)
{
    LightProbes* probes = MakeProbes();
    FillCornerTetrahedron(probes->GetData());
    FillCoefficients(*probes);
    SphericalHarmonicsL2 realtime[4] = {};
    realtime[1].sh[0] = 2.0f;
    ChangeCounter counter;
    probes->SetRealtimeCoefficients(realtime, 3);
    probes->SetRealtimeCoefficients(nullptr, 0);
    EXPECT_EQ(g_Changed, 0);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), nullptr);
    probes->SetRealtimeCoefficients(realtime, 4);
    EXPECT_EQ(g_Changed, 1);
    EXPECT_EQ(probes->GetRealtimeCoefficients(), realtime);
    probes->GetBakedCoefficients()[1].sh[0] = 1.0f;
    SphericalHarmonicsL2 sum;
    probes->GetProbeCoefficients(1, 0.5f, sum);
    EXPECT_FLOAT_EQ(sum.sh[0], 2.0f);
    DeleteObject(probes);

    LightProbes* empty = MakeProbes();
    EXPECT_EQ(empty->GetData().GetProbeCount(), 0);
    g_Changed = 0;
    empty->SetRealtimeCoefficients(nullptr, 0);
    EXPECT_EQ(g_Changed, 1) << "no array matches an asset without probes";
    DeleteObject(empty);
}

TEST(LightProbes, AnAssetThatFailsValidationLogsItsNameAndHasNoProbes)
{
    struct Case
    {
        const char* what;
        void (*corrupt)(LightProbes&);
        const char* reason;
    };
    const Case cases[] = {
        {"index", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_Tetrahedra[0].indices[1] = 4; },
         "tetrahedron index outside the positions"},
        {"negative inner index", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_Tetrahedra[0].indices[0] = -1; },
         "tetrahedron index outside the positions"},
        {"neighbour", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_Tetrahedra[2].neighbors[3] = 5; },
         "neighbour outside the tetrahedra"},
        {"neighbour -2", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_Tetrahedra[2].neighbors[0] = -2; },
         "neighbour outside the tetrahedra"},
        {"coefficients", [](LightProbes& p) { p.GetBakedCoefficients().resize(3); },
         "coefficients not parallel to the positions"},
        {"occlusion", [](LightProbes& p) { p.GetBakedLightOcclusion().resize(2); },
         "occlusion not parallel to the positions"},
        {"hull rays", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_HullRays.resize(2); },
         "hull rays do not cover the hull probes"},
        {"probe set", [](LightProbes& p) { p.GetData().m_ProbeSets.push_back(ProbeSetIndex{Hash128(), 2, 3}); },
         "probe set outside the arrays"},
        {"map value",
         [](LightProbes& p) { p.GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(ProbeSetMapEntry{Hash128(), 0}); },
         "map entry outside the probe sets"},
        {"map order",
         [](LightProbes& p) {
             p.GetData().m_ProbeSets.push_back(ProbeSetIndex{Hash128(), 0, 4});
             p.GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(ProbeSetMapEntry{Hash128(9u, 0u, 0u, 0u), 0});
             p.GetData().m_NonTetrahedralizedProbeSetIndexMap.push_back(ProbeSetMapEntry{Hash128(3u, 0u, 0u, 0u), 0});
         },
         "map not sorted"},
    };
    for (const Case& c : cases)
    {
        LightProbes* probes = MakeProbes("Broken");
        FillCornerTetrahedron(probes->GetData());
        FillCoefficients(*probes);
        c.corrupt(*probes);
        const std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { probes->PostLoad(0); });
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0], std::string("Light probes 'Broken' are invalid (") + c.reason +
                              "); the asset is treated as having no probes.");
        EXPECT_EQ(probes->GetData().GetProbeCount(), 0) << c.what;
        EXPECT_TRUE(probes->GetData().m_Tetrahedralization.m_Tetrahedra.empty());
        DeleteObject(probes);
    }
    LightProbes* good = MakeProbes("Good");
    FillCornerTetrahedron(good->GetData());
    FillCoefficients(*good);
    const std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { good->PostLoad(0); });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(good->GetData().GetProbeCount(), 4);
    DeleteObject(good);
}

TEST(LightProbeInterpolation, OuterCellRootsFollowTheCubicAndQuadraticRules)
{
    struct Case
    {
        float a, b, c;
        bool cubic;
        float t;
    };
    const Case cases[] = {
        {2.0f, -5.0f, -6.0f, true, 2.0f},   // roots -3, -1, 2: the smallest non-negative
        {6.0f, 11.0f, 6.0f, true, -1.0f},   // roots -3, -2, -1: the largest
        {0.0f, 0.0f, -8.0f, true, 2.0f},    // one real root
        {0.0f, 0.0f, 5.0f, false, 0.0f},    // a = b = 0
        {0.0f, 2.0f, -3.0f, false, 1.5f},   // linear
        {1.0f, 0.0f, -4.0f, false, 2.0f},   // (0.5 / a)(sqrt(16) - 0)
        {1.0f, 0.0f, 4.0f, false, 0.0f},    // no real root
    };
    for (const Case& c : cases)
    {
        const float t = c.cubic ? SolveOuterCellCubic(c.a, c.b, c.c) : SolveOuterCellQuadratic(c.a, c.b, c.c);
        EXPECT_NEAR(t, c.t, 1e-4f) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(LightProbeInterpolation, TheWalkFindsInnerAndOuterCells)
{
    LightProbeData data;
    FillCornerTetrahedron(data);
    float w[4];
    float ray = -7.0f;

    int32_t hint = -1;
    data.GetInterpolationWeights(Vector3f(0.1f, 0.2f, 0.3f), hint, w, ray);
    EXPECT_EQ(hint, 0) << "a hint of -1 starts at 0";
    EXPECT_NEAR(w[0], 0.1f, 1e-6f);
    EXPECT_NEAR(w[1], 0.2f, 1e-6f);
    EXPECT_NEAR(w[2], 0.3f, 1e-6f);
    EXPECT_NEAR(w[3], 0.4f, 1e-6f);
    EXPECT_EQ(ray, -7.0f) << "an inner cell leaves the ray parameter alone";

    hint = 5; // n
    data.GetInterpolationWeights(Vector3f(0.5f, 0.25f, 0.25f), hint, w, ray);
    EXPECT_EQ(hint, 0) << "a point on the hull face is accepted in the first cell";
    EXPECT_EQ(w[3], 0.0f);

    // Far outside through the x = 0 face: the outer cell over (p3, p1, p2).
    hint = 0;
    data.GetInterpolationWeights(Vector3f(-5.0f, 0.2f, 0.3f), hint, w, ray);
    EXPECT_EQ(hint, 1);
    EXPECT_NEAR(w[0], 0.5f, 1e-5f);
    EXPECT_NEAR(w[1], 0.2f, 1e-5f);
    EXPECT_NEAR(w[2], 0.3f, 1e-5f);
    EXPECT_EQ(w[3], 0.0f);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);

    // Inside with an outer-cell hint: (0, 0, 0, -1) there, then through neighbours[3].
    LightProbeTetrahedron outer = data.m_Tetrahedralization.m_Tetrahedra[2];
    float ow[4];
    GetBarycentricCoordinatesForOuterCell(data.m_Positions[3], data.m_Positions[2], data.m_Positions[0],
                                          data.m_Tetrahedralization.m_HullRays, Vector3f(0.2f, 0.2f, 0.2f), outer, ow,
                                          ray);
    EXPECT_EQ(ow[3], -1.0f);
    EXPECT_LT(ray, 0.0f);
    hint = 2;
    data.GetInterpolationWeights(Vector3f(0.2f, 0.2f, 0.2f), hint, w, ray);
    EXPECT_EQ(hint, 0);
    EXPECT_NEAR(w[3], 0.4f, 1e-6f);

    // Just past the slanted face, starting from the outer cell on the far side: back through
    // the inner cell and out into the slanted face's outer cell (p0, p2, p1).
    hint = 1;
    data.GetInterpolationWeights(Vector3f(0.45f, 0.45f, 0.45f), hint, w, ray);
    EXPECT_EQ(hint, 4);
    EXPECT_NEAR(w[0], 0.1f, 1e-5f);
    EXPECT_NEAR(w[1], 0.45f, 1e-5f);
    EXPECT_NEAR(w[2], 0.45f, 1e-5f);
    EXPECT_EQ(w[3], 0.0f);
}

TEST(LightProbeInterpolation, ASharedFaceIsAcceptedInTheFirstCellAndOscillationStops)
{
    LightProbeData data;
    data.m_Positions.push_back(Vector3f(1, 0, 0));
    data.m_Positions.push_back(Vector3f(0, 1, 0));
    data.m_Positions.push_back(Vector3f(0, 0, 1));
    data.m_Positions.push_back(Vector3f(0, 0, 0));
    data.m_Positions.push_back(Vector3f(1, 1, 1));
    dynamic_array<LightProbeTetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
    cells.push_back(Cell(0, 1, 2, 3, -1, -1, -1, 1));
    cells.push_back(Cell(0, 1, 2, 4, -1, -1, -1, 0));
    SetInnerMatrix(cells[0], data.m_Positions);
    SetInnerMatrix(cells[1], data.m_Positions);
    float w[4];
    float ray = 0.0f;
    for (int32_t start = 0; start < 2; ++start)
    {
        int32_t hint = start;
        data.GetInterpolationWeights(Vector3f(0.5f, 0.25f, 0.25f), hint, w, ray);
        EXPECT_EQ(hint, start);
        EXPECT_EQ(w[3], 0.0f);
    }
    // A point outside both cells across faces that lead nowhere consistent: a walk A, B, A
    // stops with A's (negative) weights instead of running on.
    cells[0].neighbors[0] = 1;
    cells.push_back(cells[0]); // a third cell, so the step limit does not end the walk first
    int32_t hint = 0;
    data.GetInterpolationWeights(Vector3f(-3.0f, 0.1f, 0.1f), hint, w, ray);
    EXPECT_EQ(hint, 0);
    EXPECT_LT(w[0], 0.0f);
}

TEST(LightProbeInterpolation, TheRenderersLookupFillsTheSampleAndKeepsTheCache)
{
    LightProbes* probes = MakeProbes();
    FillCornerTetrahedron(probes->GetData());
    FillCoefficients(*probes);
    LightProbeSample sample;
    int32_t cache = 3;
    FindLightProbeSample(Vector3f(0.1f, 0.2f, 0.3f), cache, sample, probes);
    EXPECT_EQ(cache, 0);
    EXPECT_EQ(sample.tetrahedronIndex, 0);
    EXPECT_NEAR(sample.weights[3], 0.4f, 1e-6f);
    FindLightProbeSample(Vector3f(-5.0f, 0.2f, 0.3f), cache, sample, probes);
    EXPECT_EQ(cache, 1);
    EXPECT_NEAR(sample.extra, 0.0f, 1e-6f) << "the outer cell's ray parameter";

    LightProbes* empty = MakeProbes();
    FindLightProbeSample(Vector3f(), cache, sample, empty);
    EXPECT_EQ(cache, -1);
    EXPECT_EQ(sample.tetrahedronIndex, -1);
    DeleteObject(empty);
    DeleteObject(probes);
}

// A damaged file's cells that pass the index checks but hold no usable geometry: the walk that
// reaches one still hands the renderers finite weights that sum to 1 over the cell's corners.
TEST(LightProbeInterpolation, DegenerateCellsOfADamagedFileGiveFiniteWeightsSummingToOne)
{
    struct Row
    {
        const char* what;
        void (*damage)(LightProbeData&);
        int32_t hint;
        Vector3f position;
    };
    const Row rows[] = {
        {"cubic outer cell with a zero matrix",
         [](LightProbeData& d) { d.m_Tetrahedralization.m_Tetrahedra[1].indices[3] = -1; }, 1, Vector3f(-5.0f, 0.2f, 0.3f)},
        {"cubic outer cell with a zero matrix, walked into from the inner cell",
         [](LightProbeData& d) { d.m_Tetrahedralization.m_Tetrahedra[1].indices[3] = -1; }, 0, Vector3f(-5.0f, 0.2f, 0.3f)},
        {"quadratic outer cell over a flat hull triangle",
         [](LightProbeData& d) {
             d.m_Positions[1] = d.m_Positions[3];
             d.m_Positions[2] = d.m_Positions[3];
         },
         1, Vector3f(-5.0f, 0.2f, 0.3f)},
        {"cubic outer cell over a flat hull triangle",
         [](LightProbeData& d) {
             d.m_Tetrahedralization.m_Tetrahedra[1].indices[3] = -1;
             d.m_Positions[1] = d.m_Positions[3];
             d.m_Positions[2] = d.m_Positions[3];
         },
         1, Vector3f(-5.0f, 0.2f, 0.3f)},
        {"cubic outer cell whose rays cancel its triangle at the root",
         [](LightProbeData& d) {
             LightProbeTetrahedron& t = d.m_Tetrahedralization.m_Tetrahedra[1];
             t.indices[3] = -1;
             t.Get(2, 3) = -1.0f; // t^3 - 1: root 1, where every corner plus its ray meets at one point
             for (int i = 0; i < 3; ++i)
                 d.m_Tetrahedralization.m_HullRays[size_t(t.indices[i])] = -d.m_Positions[size_t(t.indices[i])];
         },
         1, Vector3f(-5.0f, 0.2f, 0.3f)},
        {"inner cell with a zero matrix", [](LightProbeData& d) { std::memset(d.m_Tetrahedralization.m_Tetrahedra[0].matrix, 0, 48); },
         0, Vector3f(0.1f, 0.2f, 0.3f)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        LightProbes* probes = MakeProbes("Damaged");
        FillCornerTetrahedron(probes->GetData());
        FillCoefficients(*probes);
        row.damage(probes->GetData());
        // Finite indices and values: the asset is accepted as it is.
        ASSERT_STREQ(ValidateLightProbeData(probes->GetData(), probes->GetBakedCoefficients().size(), 0), "");
        LightProbeSample sample;
        int32_t cache = row.hint;
        FindLightProbeSample(row.position, cache, sample, probes);
        float sum = 0.0f;
        for (float w : sample.weights)
        {
            EXPECT_TRUE(std::isfinite(w));
            sum += w;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        EXPECT_TRUE(std::isfinite(sample.extra));
        EXPECT_GE(sample.tetrahedronIndex, 0);
        DeleteObject(probes);
    }
    // The cubic's triple root: t^3 has its root at 0, (t + 2)^3 at -2.
    EXPECT_EQ(SolveOuterCellCubic(0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(SolveOuterCellCubic(6.0f, 12.0f, 8.0f), -2.0f, 1e-4f);
}

// Values a damaged file stores that no bake writes: the asset is refused before any walk.
TEST(LightProbes, NonFiniteStoredValuesFailValidation)
{
    struct Row
    {
        const char* what;
        void (*corrupt)(LightProbes&);
        const char* reason;
    };
    const float nan = std::nanf("");
    const float inf = INFINITY;
    static float s_Bad;
    const Row rows[] = {
        {"position", [](LightProbes& p) { p.GetData().m_Positions[2].y = s_Bad; }, "non-finite positions"},
        {"hull ray", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_HullRays[1].z = s_Bad; }, "non-finite hull rays"},
        {"inner matrix", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_Tetrahedra[0].Get(1, 2) = s_Bad; },
         "non-finite tetrahedron matrix"},
        {"outer matrix", [](LightProbes& p) { p.GetData().m_Tetrahedralization.m_Tetrahedra[3].Get(2, 3) = s_Bad; },
         "non-finite tetrahedron matrix"},
        {"coefficient", [](LightProbes& p) { p.GetBakedCoefficients()[3].sh[26] = s_Bad; }, "non-finite coefficients"},
    };
    for (float bad : {nan, inf, -inf})
        for (const Row& row : rows)
        {
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(bad));
            s_Bad = bad;
            LightProbes* probes = MakeProbes("Broken");
            FillCornerTetrahedron(probes->GetData());
            FillCoefficients(*probes);
            row.corrupt(*probes);
            const std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { probes->PostLoad(0); });
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], std::string("Light probes 'Broken' are invalid (") + row.reason +
                                  "); the asset is treated as having no probes.");
            EXPECT_EQ(probes->GetData().GetProbeCount(), 0);
            DeleteObject(probes);
        }
}

// A real-sized probe lattice (8 x 8 x 8 probes 2.5 m apart, 6 cells a cube: 2058 cells), walked as
// renderers walk it, each from the cell its previous position ended in. The reference is the
// barycentric rule itself, not the cell matrices: the weights are non-negative inside, sum to 1
// and rebuild the position from the four probes, so a field linear in space (an SH band baked
// from a gradient) blends to its value at the point.
TEST(LightProbeInterpolation, ALatticeWalkGivesBarycentricWeightsThatRebuildThePosition)
{
    const int n = 8;
    const float spacing = 2.5f;
    const Vector3f origin(-10.0f, 0.5f, 30.0f);
    LightProbeData data;
    const auto probe = [n](int x, int y, int z) { return int32_t((z * n + y) * n + x); };
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                data.m_Positions.push_back(origin + Vector3f(float(x), float(y), float(z)) * spacing);
    dynamic_array<LightProbeTetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
    const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int z = 0; z + 1 < n; ++z)
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x)
                for (const auto& perm : permutations)
                {
                    int c[3] = {x, y, z};
                    int32_t v[4];
                    v[0] = probe(c[0], c[1], c[2]);
                    for (int k = 0; k < 3; ++k)
                    {
                        ++c[perm[k]];
                        v[k + 1] = probe(c[0], c[1], c[2]);
                    }
                    cells.push_back(Cell(v[0], v[1], v[2], v[3], -1, -1, -1, -1));
                    SetInnerMatrix(cells.back(), data.m_Positions);
                }
    // Neighbours across the face opposite each corner, matched by the face's sorted probes.
    std::map<std::array<int32_t, 3>, std::pair<int32_t, int>> faces;
    for (int32_t i = 0; i < int32_t(cells.size()); ++i)
        for (int k = 0; k < 4; ++k)
        {
            std::array<int32_t, 3> key;
            for (int j = 0, m = 0; j < 4; ++j)
                if (j != k)
                    key[size_t(m++)] = cells[size_t(i)].indices[j];
            std::sort(key.begin(), key.end());
            auto found = faces.find(key);
            if (found == faces.end())
                faces.emplace(key, std::make_pair(i, k));
            else
            {
                cells[size_t(i)].neighbors[k] = found->second.first;
                cells[size_t(found->second.first)].neighbors[found->second.second] = i;
            }
        }
    ASSERT_EQ(cells.size(), size_t(7 * 7 * 7 * 6));
    ASSERT_STREQ(ValidateLightProbeData(data, data.m_Positions.size(), 0), "");

    uint32_t state = 99;
    const auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    const float side = spacing * float(n - 1);
    int32_t cache = 0;
    double worstSum = 0.0, worstPosition = 0.0, worstField = 0.0;
    float lowest = 1.0f;
    for (int i = 0; i < 3000; ++i)
    {
        // Each walk starts where the previous point's ended, every tenth from cell 0.
        const Vector3f p = origin + Vector3f(unit(), unit(), unit()) * side;
        float w[4];
        float ray = 0.0f;
        data.GetInterpolationWeights(p, cache, w, ray);
        ASSERT_GE(cache, 0);
        const LightProbeTetrahedron& t = cells[size_t(cache)];
        Vector3f rebuilt(0, 0, 0);
        double sum = 0.0, field = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const Vector3f& q = data.m_Positions[size_t(t.indices[k])];
            rebuilt += q * w[k];
            sum += w[k];
            lowest = std::min(lowest, w[k]);
            field += double(w[k]) * (0.3 * q.x - 1.2 * q.y + 0.05 * q.z + 2.0);
        }
        const Vector3f d = rebuilt - p;
        worstSum = std::max(worstSum, std::fabs(sum - 1.0));
        worstPosition = std::max(worstPosition, double(Magnitude(d)));
        worstField = std::max(worstField, std::fabs(field - (0.3 * p.x - 1.2 * p.y + 0.05 * p.z + 2.0)));
        if (i % 10 == 9)
            cache = 0;
    }
    EXPECT_LT(worstSum, 1e-5);
    EXPECT_GE(lowest, -1e-5f) << "a point inside the lattice ends in the cell that holds it";
    EXPECT_LT(worstPosition, 1e-4 * side);
    EXPECT_LT(worstField, 1e-4 * side);
}
