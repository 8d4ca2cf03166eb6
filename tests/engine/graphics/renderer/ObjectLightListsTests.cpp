// Per-object light lists on the job system: which lights reach which node, their order, the
// late-run bit and the combined offsets, against a plain loop for a large scene.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <sched.h>
#include <limits>
#include <set>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/ObjectLightLists.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/player/jobs/JobQueue.h"

namespace objectlightlists_tests
{
RenderNode MakeNode(const Vector3f& center, uint16_t lightmap = 0xFFFF)
{
    RenderNode n;
    std::memset(static_cast<void*>(&n), 0, sizeof(n));
    n.worldAABB = AABB(center, Vector3f(0.5f, 0.5f, 0.5f));
    n.rendererData.lightmapIndex = lightmap;
    return n;
}

ObjectLightSource Directional(bool baked, bool shadows = false)
{
    ObjectLightSource l;
    l.type = 1;
    l.baked = baked;
    l.castsShadows = shadows;
    l.bounds = AABB(Vector3f(0, 0, 0), Vector3f(1e6f, 1e6f, 1e6f));
    return l;
}

ObjectLightSource Point(const Vector3f& p, float range)
{
    ObjectLightSource l;
    l.type = 2;
    l.position = p;
    l.range = range;
    l.bounds = AABB(p, Vector3f(range, range, range));
    return l;
}

ObjectLightSource Spot(const Vector3f& p, float range)
{
    ObjectLightSource l = Point(p, range);
    l.type = 0;
    l.worldToLocal.SetTranslate(Vector3f(-p.x, -p.y, -p.z)); // looking along +z
    l.spotProjectionScale = 1.0f;                           // 90 degrees
    return l;
}

class ObjectLightListsTest : public ::testing::Test
{
protected:
    void SetUp() override { CreateJobSystem(); }
    void TearDown() override { DestroyJobSystem(); }
    void Run(const std::vector<RenderNode>& nodes, const std::vector<ObjectLightSource>& lights, const uint32_t runs[5],
             ObjectLightLists& out)
    {
        ObjectLightInput input;
        input.lights = lights.data();
        for (int k = 0; k < 5; ++k)
            input.runEnd[k] = runs[k];
        JobFence fence;
        ASSERT_TRUE(ScheduleObjectLightLists(0, nodes.data(), uint32_t(nodes.size()), input, out, fence));
        SyncFence(fence);
    }
};

TEST_F(ObjectLightListsTest, NothingIsScheduledWithoutLights)
{
    std::vector<RenderNode> nodes = {MakeNode(Vector3f(0, 0, 0))};
    ObjectLightInput none;
    ObjectLightLists out;
    JobFence fence;
    EXPECT_FALSE(ScheduleObjectLightLists(0, nodes.data(), 1, none, out, fence));
    EXPECT_TRUE(out.offsets.empty());
}

TEST_F(ObjectLightListsTest, RunsBakeStateOrderAndTheLateRunBit)
{
    std::vector<RenderNode> nodes = {MakeNode(Vector3f(0, 0, 5)), MakeNode(Vector3f(0, 0, 5), 0),
                                     MakeNode(Vector3f(20, 0, 0)), MakeNode(Vector3f(0, 0, -5))};
    // Runs: two directional (baked, real-time with shadows), one spot, one point, -, one late point.
    std::vector<ObjectLightSource> lights = {Directional(true), Directional(false, true), Spot(Vector3f(0, 0, 0), 10),
                                             Point(Vector3f(0, 0, 4), 3), Point(Vector3f(20, 0, 1), 3)};
    const uint32_t runs[5] = {2, 3, 4, 4, 5};
    ObjectLightLists out;
    Run(nodes, lights, runs, out);
    ASSERT_EQ(out.offsets.size(), 5u);
    auto lightsOf = [&](uint32_t n)
    {
        std::vector<int32_t> r;
        for (uint32_t e = out.Begin(n); e < out.End(n); ++e)
            r.push_back(out.entries[e].lightIndex);
        return r;
    };
    // Node 0: both directionals, the spot (in front) and the point; the shadowed directional first.
    std::vector<int32_t> n0 = lightsOf(0);
    EXPECT_EQ(std::set<int32_t>(n0.begin(), n0.end()), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(n0[0], 1);
    for (size_t i = 1; i < n0.size(); ++i)
        EXPECT_GE(out.entries[out.Begin(0) + i - 1].importance, out.entries[out.Begin(0) + i].importance);
    // Node 1 is lightmapped: the baked directional is left out, the real-time one kept.
    std::vector<int32_t> n1 = lightsOf(1);
    EXPECT_EQ(std::count(n1.begin(), n1.end(), 0), 0);
    EXPECT_EQ(std::count(n1.begin(), n1.end(), 1), 1);
    // Node 2 gets the late point light: bit 31 marks it.
    EXPECT_NE(out.offsets[2] & kObjectLightLateRunsBit, 0u);
    EXPECT_EQ(out.offsets[0] & kObjectLightLateRunsBit, 0u);
    std::vector<int32_t> n2 = lightsOf(2);
    EXPECT_EQ(std::count(n2.begin(), n2.end(), 4), 1);
    // Node 3 is behind the spot light.
    std::vector<int32_t> n3 = lightsOf(3);
    EXPECT_EQ(std::count(n3.begin(), n3.end(), 2), 0);
    EXPECT_EQ(out.offsets[4], uint32_t(out.entries.size()));
}

TEST_F(ObjectLightListsTest, ManyNodesOverManyJobsMatchAPlainLoop)
{
    std::vector<RenderNode> nodes;
    for (int i = 0; i < 1000; ++i)
        nodes.push_back(MakeNode(Vector3f(float(i % 40), float(i / 40), 0.0f)));
    std::vector<ObjectLightSource> lights;
    for (int k = 0; k < 32; ++k)
        lights.push_back(Point(Vector3f(float(k * 1.3f), float(k % 7) * 3.0f, 1.0f), 2.5f));
    const uint32_t runs[5] = {0, 0, 32, 32, 32};
    ObjectLightLists out;
    Run(nodes, lights, runs, out);
    ASSERT_EQ(out.offsets.size(), nodes.size() + 1);
    size_t expectedTotal = 0;
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        std::set<int32_t> expected;
        for (int k = 0; k < 32; ++k)
            if (IntersectAABBAABB(lights[size_t(k)].bounds, nodes[n].worldAABB) &&
                IntersectAABBSphere(nodes[n].worldAABB, Sphere{lights[size_t(k)].position, lights[size_t(k)].range}))
                expected.insert(k);
        std::set<int32_t> got;
        for (uint32_t e = out.Begin(uint32_t(n)); e < out.End(uint32_t(n)); ++e)
            got.insert(out.entries[e].lightIndex);
        ASSERT_EQ(got, expected) << "node " << n;
        expectedTotal += expected.size();
    }
    EXPECT_EQ(out.entries.size(), expectedTotal);
}

// Every node under twelve lights: each job's lists outgrow the room reserved for them (five
// entries a node, cut from one block shared by the jobs) and are still whole and in order.
TEST_F(ObjectLightListsTest, ListsLongerThanTheirReservedRoomStayWhole)
{
    std::vector<RenderNode> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.push_back(MakeNode(Vector3f(float(i % 20) * 0.1f, float(i / 20) * 0.1f, 0.0f)));
    std::vector<ObjectLightSource> lights;
    for (int k = 0; k < 12; ++k)
    {
        lights.push_back(Point(Vector3f(1.0f, 0.75f, 0.5f + 0.1f * float(k)), 50.0f));
        lights.back().importanceBase = 1.0f + float(k % 5);
    }
    const uint32_t runs[5] = {0, 0, 12, 12, 12};
    ObjectLightLists out;
    Run(nodes, lights, runs, out);
    ASSERT_EQ(out.offsets.size(), nodes.size() + 1);
    ASSERT_EQ(out.entries.size(), nodes.size() * 12);
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        ASSERT_EQ(out.Begin(uint32_t(n)), 12 * n) << "node " << n;
        ASSERT_EQ(out.End(uint32_t(n)), 12 * (n + 1)) << "node " << n;
        std::set<int32_t> got;
        for (uint32_t e = out.Begin(uint32_t(n)); e < out.End(uint32_t(n)); ++e)
        {
            got.insert(out.entries[e].lightIndex);
            if (e > out.Begin(uint32_t(n)))
            {
                ASSERT_GE(out.entries[e - 1].importance, out.entries[e].importance) << "node " << n;
            }
        }
        ASSERT_EQ(got.size(), 12u) << "node " << n;
    }
}

// A light whose importance is NaN (a script's NaN colour, an infinite intensity on a black light)
// among many on one node: the list stays whole and in order, the NaN ones last. With the order
// compared as it is, the sort's ordering is broken (undefined; past 16 lights it reads and writes
// before the node's range).
TEST_F(ObjectLightListsTest, LightsOfNaNImportanceRankLastAndTheListStaysWhole)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int lights;
        std::vector<int> nanAt;
    } rows[] = {{4, {0}}, {17, {0}}, {40, {0}}, {40, {39}}, {40, {3, 20, 31}}, {64, {0, 1, 2, 3, 4, 5, 6, 7}}, {40, {}}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.lights) + " lights, " + std::to_string(row.nanAt.size()) + " NaN");
        std::vector<RenderNode> nodes;
        for (int i = 0; i < 8; ++i)
            nodes.push_back(MakeNode(Vector3f(float(i) * 0.1f, 0.0f, 0.0f)));
        std::vector<ObjectLightSource> lights;
        for (int k = 0; k < row.lights; ++k)
        {
            lights.push_back(Point(Vector3f(1.0f, 0.5f, 0.1f * float(k)), 100.0f));
            lights.back().importanceBase = 1.0f + float((k * 7) % 13);
        }
        for (int k : row.nanAt)
            lights[size_t(k)].importanceBase = nan;
        const uint32_t count = uint32_t(row.lights);
        const uint32_t runs[5] = {0, 0, count, count, count};
        ObjectLightLists out;
        Run(nodes, lights, runs, out);
        ASSERT_EQ(out.entries.size(), nodes.size() * size_t(row.lights));
        for (size_t n = 0; n < nodes.size(); ++n)
        {
            std::set<int32_t> got;
            bool inNaN = false;
            for (uint32_t e = out.Begin(uint32_t(n)); e < out.End(uint32_t(n)); ++e)
            {
                got.insert(out.entries[e].lightIndex);
                const bool isNaN = std::isnan(out.entries[e].importance);
                ASSERT_FALSE(inNaN && !isNaN) << "node " << n << ": a light after a NaN one";
                inNaN = inNaN || isNaN;
                if (e > out.Begin(uint32_t(n)) && !isNaN)
                {
                    ASSERT_GE(out.entries[e - 1].importance, out.entries[e].importance) << "node " << n;
                }
            }
            ASSERT_EQ(got.size(), size_t(row.lights)) << "node " << n;
        }
    }
}

// Which nodes get lists: every node below path 2; on the deferred paths lightmapped nodes with
// few render targets or under the marked directional light, and nodes whose material cannot be
// drawn deferred (here: one without a shader). A node without lists keeps an empty range.
TEST_F(ObjectLightListsTest, DeferredPathsListOnlyNodesTheDeferredShadingLeavesUnlit)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t savedTargets = caps.maxMRTs;
    SharedMaterialData noShader(kMemTempAlloc);
    noShader.shader = nullptr;
    RenderNodeMaterial material{&noShader, -1};
    RenderNode plain = MakeNode(Vector3f(0, 0, 0));
    RenderNode lightmapped = MakeNode(Vector3f(0, 0, 0), 3);
    RenderNode unshaded = MakeNode(Vector3f(0, 0, 0));
    unshaded.materials = &material;
    unshaded.materialCount = 1;
    struct Case
    {
        const RenderNode* node;
        int path;
        int32_t targets;
        bool marked;
        bool expected;
    };
    const Case cases[] = {
        {&plain, 0, 8, false, true},        {&plain, 1, 8, false, true},       {&plain, 3, 8, false, false},
        {&lightmapped, 3, 8, false, false}, {&lightmapped, 3, 4, false, true}, {&lightmapped, 3, 8, true, true},
        {&plain, 3, 4, true, false},        {&unshaded, 2, 8, false, true},    {&unshaded, 3, 8, false, true},
    };
    ObjectLightInput input;
    for (const Case& c : cases)
    {
        caps.maxMRTs = c.targets;
        input.firstLightMarkedDirectional = c.marked;
        EXPECT_EQ(ObjectNeedsLights(*c.node, c.path, input), c.expected)
            << "path " << c.path << " targets " << c.targets << " marked " << c.marked;
    }
    // Through the jobs: on path 3 only the node without a shader gets the directional light.
    caps.maxMRTs = 8;
    std::vector<RenderNode> nodes{plain, unshaded};
    std::vector<ObjectLightSource> lights{Directional(false)};
    input.lights = lights.data();
    input.firstLightMarkedDirectional = false;
    for (int k = 0; k < 5; ++k)
        input.runEnd[k] = 1;
    ObjectLightLists out;
    JobFence fence;
    ASSERT_TRUE(ScheduleObjectLightLists(3, nodes.data(), 2, input, out, fence));
    SyncFence(fence);
    EXPECT_EQ(out.End(0) - out.Begin(0), 0u);
    EXPECT_EQ(out.End(1) - out.Begin(1), 1u);
    caps.maxMRTs = savedTargets;
}
// Boundary cases of the node loop's own box and sphere tests against the geometry layer's: boxes
// meeting exactly at a face, a sphere reaching exactly to a corner, NaN and infinite centres,
// zero extents, layer masks, and spot lights in both spot runs inside, behind and beside the
// frustum. Every node must receive exactly the lights the geometry layer's tests pass.
TEST_F(ObjectLightListsTest, EdgeCasesMatchTheGeometryLayersTests)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<RenderNode> nodes;
    const Vector3f centers[] = {{0, 0, 0},        {4.5f, 0, 0},  {4.4999f, 0, 0}, {3, 3, 0},  {3.4f, 3.4f, 0.5f},
                                {nan, 0, 0},      {0, inf, 0},   {-0.0f, 0, 6},   {0, 0, -3}, {0, 0, 3.9f},
                                {2.5f, 0, 3.0f},  {0, -4.5f, 0}, {1e-30f, 0, 0},  {0, 0, 20}, {6, 6, 6}};
    for (const Vector3f& c : centers)
        nodes.push_back(MakeNode(c));
    nodes[3].worldAABB.extent = Vector3f(0, 0, 0);
    nodes[12].layer = 5;
    std::vector<ObjectLightSource> lights;
    lights.push_back(Directional(false));
    lights.push_back(Spot(Vector3f(0, 0, 0), 4.0f));
    lights.push_back(Point(Vector3f(0, 0, 0), 4.0f));
    lights.push_back(Point(Vector3f(3.5f, 3.5f, 0.5f), 0.0f));
    lights.push_back(Point(Vector3f(nan, 0, 0), 4.0f));
    lights.push_back(Spot(Vector3f(0, 0, 1), 8.0f));
    lights.back().cullingMask = ~(1u << 5);
    lights.push_back(Point(Vector3f(6, 6, 6), 1.0f));
    lights.back().bounds.extent = Vector3f(0.5f, 0.5f, 0.5f);
    const uint32_t runs[5] = {1, 2, 5, 6, 7};
    ObjectLightLists out;
    Run(nodes, lights, runs, out);
    ASSERT_EQ(out.offsets.size(), nodes.size() + 1);
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        const AABB& box = nodes[n].worldAABB;
        const uint32_t layerBit = 1u << nodes[n].layer;
        std::set<int32_t> expected;
        for (uint32_t k = 0; k < runs[4]; ++k)
        {
            const ObjectLightSource& l = lights[k];
            bool touches;
            if (k < runs[0])
                touches = (l.cullingMask & layerBit) != 0;
            else if (k < runs[1] || (k >= runs[2] && k < runs[3]))
                touches = !IsLightCulledForNode(l, box, layerBit, false);
            else
                touches = (l.cullingMask & layerBit) != 0 && IntersectAABBAABB(l.bounds, box) &&
                          IntersectAABBSphere(box, Sphere{l.position, l.range});
            if (touches)
                expected.insert(int32_t(k));
        }
        std::set<int32_t> got;
        for (uint32_t e = out.Begin(uint32_t(n)); e < out.End(uint32_t(n)); ++e)
            got.insert(out.entries[e].lightIndex);
        EXPECT_EQ(got, expected) << "node " << n;
    }
    // The cases reach both sides of the tests: some node gets a spot light, some node misses one.
    size_t spotHits = 0;
    for (uint32_t e = 0; e < out.entries.size(); ++e)
        spotHits += out.entries[e].lightIndex == 1 || out.entries[e].lightIndex == 5 ? 1 : 0;
    EXPECT_GT(spotHits, 0u);
    EXPECT_LT(spotHits, 2 * nodes.size());
}
// A queue held to one processor runs the jobs and the combine step before the call returns
// (its one worker could only take turns with the caller): the lists are there without a wait,
// the fence is done, and they equal those the queue's workers make, spot and late runs included.
TEST_F(ObjectLightListsTest, OneProcessorRunsTheJobsInPlaceWithTheSameLists)
{
    std::vector<RenderNode> nodes;
    for (int i = 0; i < 600; ++i)
        nodes.push_back(MakeNode(Vector3f(float(i % 30), float(i / 30), float(i % 3)), i % 5 == 0 ? 2 : 0xFFFF));
    std::vector<ObjectLightSource> lights = {Directional(true), Directional(false, true)};
    for (int k = 0; k < 24; ++k)
    {
        const Vector3f p(float(k) * 1.25f, float(k % 6) * 3.0f, 1.0f);
        lights.push_back(k % 4 == 0 ? Spot(p, 4.0f) : Point(p, 3.0f));
        if (k % 3 == 1)
        {
            lights.back().importanceBase = 2.5f;
            lights.back().renderModeBonus = 0.25f;
        }
    }
    lights[0].renderModeBonus = 0.5f;
    // Runs: directional, spot, point, a second spot run (empty), a second point run.
    std::stable_partition(lights.begin() + 2, lights.end(), [](const ObjectLightSource& l) { return l.type == 0; });
    const uint32_t spots = uint32_t(std::count_if(lights.begin(), lights.end(),
                                                  [](const ObjectLightSource& l) { return l.type == 0; }));
    const uint32_t runs[5] = {2, 2 + spots, 20, 20, uint32_t(lights.size())};
    ObjectLightInput input;
    input.lights = lights.data();
    for (int k = 0; k < 5; ++k)
        input.runEnd[k] = runs[k];

    ObjectLightLists queued;
    Run(nodes, lights, runs, queued);
    ASSERT_EQ(queued.offsets.size(), nodes.size() + 1);
    ASSERT_GT(queued.entries.size(), nodes.size());

    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved))
        {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    DestroyJobSystem();
    CreateJobSystem();
    ObjectLightLists inPlace;
    JobFence fence;
    const bool scheduled = ScheduleObjectLightLists(0, nodes.data(), uint32_t(nodes.size()), input, inPlace, fence);
    const bool doneAtOnce = IsFenceDone(fence);
    const size_t offsetsAtOnce = inPlace.offsets.size();
    SyncFence(fence);
    DestroyJobSystem();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    CreateJobSystem();
    ASSERT_TRUE(scheduled);
    EXPECT_TRUE(doneAtOnce);
    EXPECT_EQ(offsetsAtOnce, nodes.size() + 1);
    ASSERT_EQ(inPlace.offsets.size(), queued.offsets.size());
    for (size_t n = 0; n < queued.offsets.size(); ++n)
        ASSERT_EQ(inPlace.offsets[n], queued.offsets[n]) << "node " << n;
    ASSERT_EQ(inPlace.entries.size(), queued.entries.size());
    for (size_t e = 0; e < queued.entries.size(); ++e)
    {
        ASSERT_EQ(inPlace.entries[e].lightIndex, queued.entries[e].lightIndex) << "entry " << e;
        ASSERT_EQ(inPlace.entries[e].importance, queued.entries[e].importance) << "entry " << e;
    }
    // Every entry's importance is the one AddLightToNode gives the light for the node's centre.
    for (size_t n = 0; n < nodes.size(); ++n)
        for (uint32_t e = inPlace.Begin(uint32_t(n)); e < inPlace.End(uint32_t(n)); ++e)
        {
            dynamic_array<ObjectLightEntry> one(kMemTempAlloc);
            AddLightToNode(input, nodes[n].worldAABB.center, inPlace.entries[e].lightIndex, one);
            ASSERT_EQ(one.size(), 1u);
            ASSERT_EQ(inPlace.entries[e].importance, one[0].importance) << "node " << n << " entry " << e;
        }
    // The scene reaches the late-run bit and the spot tests.
    EXPECT_TRUE(std::any_of(queued.offsets.begin(), queued.offsets.end() - 1,
                            [](uint32_t o) { return (o & kObjectLightLateRunsBit) != 0; }));
    EXPECT_TRUE(std::any_of(queued.entries.begin(), queued.entries.end(),
                            [&](const ObjectLightEntry& e) { return e.lightIndex >= 2 && uint32_t(e.lightIndex) < 2 + spots; }));
}
} // namespace objectlightlists_tests
