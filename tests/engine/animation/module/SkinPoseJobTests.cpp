#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/SkinPoseJob.h"
#include "engine/core/memory/MemoryMacros.h"
#include "tests/engine/animation/ClipTestSupport.h"

namespace SkinPoseJobTests
{
// Three nodes: the root at (1, 0, 0) turned 90 degrees about y, a bone 2 up from the origin, a
// bone turned 90 degrees about z at (0, 0, 3).
struct FakePose
{
    float matrices[3][16] = {
        {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1},
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1},
        {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1},
    };
    float rootRotation[4] = {0, 0.70710678f, 0, 0.70710678f};
    bool available = true;
    int released = 0;
    int meshReleases = 0;
};
FakePose g_Pose;
float g_BindPoses[2][16];

bool Acquire(Animator&, const float** matrices, int32_t* count, float root[4], void** token)
{
    if (!g_Pose.available)
        return false;
    *matrices = &g_Pose.matrices[0][0];
    *count = 3;
    std::memcpy(root, g_Pose.rootRotation, sizeof(g_Pose.rootRotation));
    *token = &g_Pose;
    return true;
}
void Release(void* token)
{
    static_cast<FakePose*>(token)->released++;
}
const float* BindPoses(SharedMeshData*, int32_t* count)
{
    *count = 2;
    return &g_BindPoses[0][0];
}
void ReleaseMesh(SharedMeshData*)
{
    g_Pose.meshReleases++;
}

class SkinPoseJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Pose = FakePose();
        SkinPoseHooks& hooks = GetSkinPoseHooks();
        hooks.acquirePose = Acquire;
        hooks.releasePose = Release;
        hooks.bindPoses = BindPoses;
        hooks.releaseSharedMesh = ReleaseMesh;
        const float bind0[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1};
        const float bind1[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
        std::memcpy(g_BindPoses[0], bind0, sizeof(bind0));
        std::memcpy(g_BindPoses[1], bind1, sizeof(bind1));
    }
    void TearDown() override { GetSkinPoseHooks() = SkinPoseHooks(); }
    // Any non-null animator: the hooks never look at it.
    Animator* animator = reinterpret_cast<Animator*>(&g_Pose);
    alignas(16) float output[3][16] = {};
    uint16_t bones[3] = {1, 2, 0};
};

void ExpectMatrix(const float* actual, const float (&expected)[16])
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
}

TEST_F(SkinPoseJobTest, GlobalPoseIsCopiedAndTheRootIgnored)
{
    SkinPoseJobData data;
    data.animator = animator;
    data.boneIndices = bones;
    data.rootIndex = 77; // not used with the global pose
    data.boneCount = 2;
    data.useGlobalPose = 1;
    data.output = &output[0][0];
    SkinPoseJob(&data);
    ExpectMatrix(output[0], g_Pose.matrices[1]);
    ExpectMatrix(output[1], g_Pose.matrices[2]);
    EXPECT_EQ(g_Pose.released, 1);
}

TEST_F(SkinPoseJobTest, BonesRelativeToTheRootAndThroughTheBindPoses)
{
    SkinPoseJobData data;
    data.animator = animator;
    data.boneIndices = bones;
    data.rootIndex = 0;
    data.boneCount = 3;
    data.output = &output[0][0];
    SkinPoseJob(&data);
    // Bone 1 at (0, 2, 0): relative to the root at (1, 0, 0) turned +90 about y it sits at
    // (0, 2, -1) turned back by -90 about y: (1, 2, 0) rotated... computed: R(-90 y) * (-1, 2, 0).
    const float bone1[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 2, -1, 1};
    ExpectMatrix(output[0], bone1);
    // The root itself comes out as the identity.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(output[2], identity);

    // With bind poses: bone 1 times a bind pose moving it 2 down.
    alignas(16) float skinned[2][16] = {};
    SkinPoseJobData bound = data;
    bound.boneCount = 2;
    bound.sharedMesh = reinterpret_cast<SharedMeshData*>(&g_BindPoses);
    bound.output = &skinned[0][0];
    SkinPoseJob(&bound);
    const float bone1Bound[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -1, 1};
    ExpectMatrix(skinned[0], bone1Bound);
    // Bone 2 (relative basis times 2, translation plus the bind x offset in the rotated basis).
    float expected[16];
    for (int i = 0; i < 12; ++i)
        expected[i] = output[1][i] * 2.0f;
    for (int r = 0; r < 3; ++r)
        expected[12 + r] = output[1][12 + r] + output[1][r];
    expected[15] = 1.0f;
    ExpectMatrix(skinned[1], expected);
    EXPECT_EQ(g_Pose.meshReleases, 0); // the caller keeps the record
}

TEST_F(SkinPoseJobTest, NoPoseWritesIdentitiesAndOwnedRecordsAreReleased)
{
    g_Pose.available = false;
    SkinPoseJobData* data = static_cast<SkinPoseJobData*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(SkinPoseJobData)));
    new (data) SkinPoseJobData();
    data->animator = animator;
    data->boneIndices = bones;
    data->boneCount = 2;
    data->sharedMesh = reinterpret_cast<SharedMeshData*>(&g_BindPoses);
    data->ownsRecord = 1;
    data->output = &output[0][0];
    output[0][0] = 9.0f;
    {
        cliptest::LogCapture log;
        SkinPoseJob(data); // frees the record
        EXPECT_EQ(log.Count("no animated pose. thread failure."), 1);
    }
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(output[0], identity);
    ExpectMatrix(output[1], identity);
    EXPECT_EQ(g_Pose.meshReleases, 1);

    // A job with no bones writes nothing and still frees its owned record.
    g_Pose.available = true;
    SkinPoseJobData* empty = static_cast<SkinPoseJobData*>(QUARN_MALLOC(kMemTempJobAlloc, sizeof(SkinPoseJobData)));
    new (empty) SkinPoseJobData();
    empty->animator = animator;
    empty->ownsRecord = 1;
    empty->output = &output[2][0];
    output[2][0] = 5.0f;
    SkinPoseJob(empty);
    EXPECT_EQ(output[2][0], 5.0f);
}

TEST(SkinPoseJobFunction, PublishedWhileTheModuleRuns)
{
    EXPECT_EQ(GetSkinPoseJobFunction(), nullptr);
    AnimationModuleStartup();
    EXPECT_EQ(GetSkinPoseJobFunction(), &SkinPoseJob);
    AnimationModuleCleanup();
    EXPECT_EQ(GetSkinPoseJobFunction(), nullptr);
}
} // namespace SkinPoseJobTests
