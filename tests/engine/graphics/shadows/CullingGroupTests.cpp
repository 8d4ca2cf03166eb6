// Culling groups: registration with swap-remove, the job modes, distance bands, the two event
// batches through the managed callback, and the script-facing limits.
#include <gtest/gtest.h>
#include <vector>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/shadows/CullingGroup.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace cullinggrouptests
{
struct Batch
{
    void* group;
    std::vector<CullingGroupEvent> events;
};
std::vector<Batch>& Batches()
{
    static std::vector<Batch> b;
    return b;
}
void Record(void* group, const CullingGroupEvent* events, int32_t count)
{
    Batches().push_back({group, std::vector<CullingGroupEvent>(events, events + count)});
}

// Planes of a camera at the origin looking down -z (60 degrees, near 0.3, far 100).
struct CameraPlanes
{
    Plane planes[6];
    CameraPlanes()
    {
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        ExtractProjectionPlanes(projection, planes);
    }
};

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateCullingGroupList();
        Batches().clear();
        GetCullingGroupHooks().sendEvents = &Record;
        CreateJobQueue("Culling groups", "Worker", 2);
    }
    void TearDown() override
    {
        DestroyJobQueue();
        GetCullingGroupHooks() = CullingGroupHooks();
        DestroyCullingGroupList();
    }
    void Cull(int32_t camera)
    {
        CullingGroupCameraInput input;
        input.planes = planes.planes;
        input.planeCount = 6;
        CullingGroupManager::CullAndSendEvents(input, camera, JobFence());
    }
    CameraPlanes planes;
};
} // namespace cullinggrouptests

using CullingGroupTest = cullinggrouptests::Fixture;

TEST_F(CullingGroupTest, DisablingAGroupInTheMiddleMovesTheLastIntoItsIndex)
{
    CullingGroup a, b, c;
    a.SetEnabled(true);
    b.SetEnabled(true);
    c.SetEnabled(true);
    b.SetEnabled(true);
    EXPECT_EQ(GetCullingGroupCount(), 3);
    b.SetEnabled(false);
    EXPECT_EQ(GetCullingGroupCount(), 2);
    EXPECT_EQ(b.GetIndex(), -1);
    EXPECT_EQ(c.GetIndex(), 1);
    EXPECT_EQ(GetCullingGroup(1), &c);
    c.SetEnabled(false);
    EXPECT_EQ(GetCullingGroupCount(), 1);
    EXPECT_EQ(GetCullingGroup(0), &a);
}

TEST_F(CullingGroupTest, VisibilityForTheTargetCameraAndNoneForOthers)
{
    const CullingGroupSphere spheres[3] = {{Vector3f(0, 0, -10), 1.0f}, {Vector3f(0, 0, 10), 1.0f},
                                           {Vector3f(30, 0, -10), 1.0f}};
    CullingGroup mine(reinterpret_cast<void*>(0x10)), other(reinterpret_cast<void*>(0x20));
    mine.SetBoundingSpheres(spheres, 3);
    other.SetBoundingSpheres(spheres, 3);
    mine.SetTargetCamera(7);
    other.SetTargetCamera(8);
    mine.SetEnabled(true);
    other.SetEnabled(true);
    Cull(7);
    EXPECT_TRUE(mine.IsVisible(0));
    EXPECT_FALSE(mine.IsVisible(1));
    EXPECT_FALSE(mine.IsVisible(2));
    // A group targeting another camera with no bands gets all its spheres marked invisible.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(other.IsVisible(i)) << i;
    EXPECT_EQ(CullingGroupManager::GetMode(other, 7), kCullingGroupModeNone);
    // Only the target camera's group hears: two batches, the second empty.
    ASSERT_EQ(cullinggrouptests::Batches().size(), 2u);
    EXPECT_EQ(cullinggrouptests::Batches()[0].group, reinterpret_cast<void*>(0x10));
    ASSERT_EQ(cullinggrouptests::Batches()[0].events.size(), 1u);
    EXPECT_EQ(cullinggrouptests::Batches()[0].events[0].index, 0);
    EXPECT_EQ(cullinggrouptests::Batches()[0].events[0].currentState, kCullingGroupVisibleBit);
    EXPECT_EQ(cullinggrouptests::Batches()[1].events.size(), 0u);
}

TEST_F(CullingGroupTest, DistanceBandsAndTheBeyondLastBandFlag)
{
    // Distances from the reference at the origin, less the radius: 3, 7, 20 and 50.
    const CullingGroupSphere spheres[4] = {{Vector3f(0, 0, -4), 1.0f}, {Vector3f(0, 0, -8), 1.0f},
                                           {Vector3f(0, 0, -21), 1.0f}, {Vector3f(0, 0, -51), 1.0f}};
    CullingGroup group;
    group.SetBoundingSpheres(spheres, 4);
    const float bands[2] = {5.0f, 10.0f};
    ASSERT_TRUE(group.SetBoundingDistances(bands, 2));
    group.SetDistanceReferencePoint(Vector3f(0, 0, 0));
    group.SetTargetCamera(1);
    group.SetEnabled(true);
    EXPECT_EQ(CullingGroupManager::GetMode(group, 1), kCullingGroupModeVisibilityAndDistance);
    EXPECT_EQ(CullingGroupManager::GetMode(group, 2), kCullingGroupModeDistance);
    Cull(1);
    const int32_t expected[4] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(group.GetDistanceBand(i), expected[i]) << i;
        EXPECT_TRUE(group.IsVisible(i)) << i;
    }
    group.SetBeyondLastBandInvisible(true);
    Cull(1);
    EXPECT_TRUE(group.IsVisible(1));
    EXPECT_FALSE(group.IsVisible(2));
    EXPECT_FALSE(group.IsVisible(3));
}

TEST_F(CullingGroupTest, VisibleSphereChangingBandIsInTheFirstBatch)
{
    CullingGroupSphere spheres[2] = {{Vector3f(0, 0, -4), 1.0f}, {Vector3f(0, 0, -30), 1.0f}};
    CullingGroup group(reinterpret_cast<void*>(0x30));
    group.SetBoundingSpheres(spheres, 2);
    const float bands[1] = {10.0f};
    group.SetBoundingDistances(bands, 1);
    group.SetTargetCamera(1);
    group.SetEnabled(true);
    Cull(1);
    cullinggrouptests::Batches().clear();
    // Sphere 0 moves to the far band while staying visible; sphere 1 leaves the view.
    spheres[0].position = Vector3f(0, 0, -20);
    spheres[1].position = Vector3f(0, 0, 30);
    Cull(1);
    ASSERT_EQ(cullinggrouptests::Batches().size(), 2u);
    const std::vector<CullingGroupEvent>& first = cullinggrouptests::Batches()[0].events;
    const std::vector<CullingGroupEvent>& second = cullinggrouptests::Batches()[1].events;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].index, 0);
    EXPECT_EQ(first[0].previousState, kCullingGroupVisibleBit | 0);
    EXPECT_EQ(first[0].currentState, kCullingGroupVisibleBit | 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].index, 1);
    EXPECT_EQ(second[0].currentState, 1);
    EXPECT_EQ(group.GetPreviousState(1), 1) << "sent states become the previous ones";
}

TEST_F(CullingGroupTest, ScriptLimitsClampCountsAndRefuseTooManyBands)
{
    graphics_tests::GfxLogCapture log;
    const CullingGroupSphere spheres[3] = {{Vector3f(0, 0, -4), 1.0f}, {Vector3f(0, 0, -5), 1.0f},
                                           {Vector3f(0, 0, -6), 1.0f}};
    CullingGroup group;
    group.SetBoundingSpheres(spheres, 3);
    group.SetBoundingSphereCount(1000);
    EXPECT_EQ(group.GetBoundingSphereCount(), 3);
    group.SetBoundingSphereCount(-4);
    EXPECT_EQ(group.GetBoundingSphereCount(), 0);
    group.SetBoundingSphereCount(2);
    std::vector<float> bands(128, 1.0f);
    EXPECT_FALSE(group.SetBoundingDistances(bands.data(), 128));
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_TRUE(group.SetBoundingDistances(bands.data(), 127));
    EXPECT_EQ(group.GetBandCount(), 127);
    group.EraseSwapBack(0);
    EXPECT_EQ(group.GetBoundingSphereCount(), 1);
    EXPECT_EQ(CullingGroupManager::GetJobCount(100, 0), 1);
    EXPECT_EQ(CullingGroupManager::GetJobCount(100, 4), 1);
    EXPECT_EQ(CullingGroupManager::GetJobCount(1000, 4), 4);
    EXPECT_EQ(CullingGroupManager::GetJobCount(100000, 4), 10);
    EXPECT_EQ(CullingGroupManager::GetJobCount(100000, 16), 16);
}

TEST_F(CullingGroupTest, ManySpheresOverSeveralGroupsSplitAcrossJobs)
{
    std::vector<CullingGroupSphere> spheres(1500);
    for (size_t i = 0; i < spheres.size(); ++i)
        spheres[i] = {Vector3f(float(i % 2 == 0 ? 0 : 500), 0, -10), 1.0f};
    CullingGroup groups[3];
    for (CullingGroup& g : groups)
    {
        g.SetBoundingSpheres(spheres.data(), int32_t(spheres.size()));
        g.SetTargetCamera(3);
        g.SetEnabled(true);
    }
    Cull(3);
    for (CullingGroup& g : groups)
        for (int32_t i = 0; i < 1500; ++i)
            ASSERT_EQ(g.IsVisible(i), i % 2 == 0) << i;
}

// A script's callback may dispose its own group and another one while events are sent: the
// disposed groups hear nothing more, every other group of the camera still hears, and the
// groups are deleted once the sending is over.
namespace cullinggrouptests
{
CullingGroup* g_Disposing[2] = {nullptr, nullptr};
void DisposeInCallback(void* group, const CullingGroupEvent* events, int32_t count)
{
    Record(group, events, count);
    if (group == reinterpret_cast<void*>(0x1) && g_Disposing[0] != nullptr)
    {
        CullingGroupManager::DestroyGroup(g_Disposing[0]);
        CullingGroupManager::DestroyGroup(g_Disposing[1]);
        g_Disposing[0] = g_Disposing[1] = nullptr;
    }
}
} // namespace cullinggrouptests

TEST_F(CullingGroupTest, GroupsDisposedByTheirCallbackAreDeletedAfterTheSending)
{
    namespace t = cullinggrouptests;
    GetCullingGroupHooks().sendEvents = &t::DisposeInCallback;
    const CullingGroupSphere spheres[1] = {{Vector3f(0, 0, -10), 1.0f}};
    CullingGroup* groups[3];
    for (int i = 0; i < 3; ++i)
    {
        groups[i] = QUARN_NEW(CullingGroup, kMemCulling)(reinterpret_cast<void*>(uintptr_t(i + 1)));
        groups[i]->SetBoundingSpheres(spheres, 1);
        groups[i]->SetTargetCamera(7);
        groups[i]->SetEnabled(true);
    }
    // The first group's callback disposes itself and the second.
    t::g_Disposing[0] = groups[0];
    t::g_Disposing[1] = groups[1];
    Cull(7);
    EXPECT_EQ(GetCullingGroupCount(), 1);
    EXPECT_EQ(GetCullingGroup(0), groups[2]);
    std::vector<void*> heard;
    for (const t::Batch& b : t::Batches())
        heard.push_back(b.group);
    // The first group's first batch only; nothing of the second; both batches of the third.
    EXPECT_EQ(heard, (std::vector<void*>{reinterpret_cast<void*>(0x1), reinterpret_cast<void*>(0x3),
                                         reinterpret_cast<void*>(0x3)}));
    CullingGroupManager::DestroyGroup(groups[2]);
    EXPECT_EQ(GetCullingGroupCount(), 0);
}
