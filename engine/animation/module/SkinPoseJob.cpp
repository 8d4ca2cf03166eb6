#include "engine/animation/module/SkinPoseJob.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"

namespace skinposejob_detail
{
SkinPoseHooks g_Hooks;
SkinPoseJobFunction g_JobFunction = nullptr;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// r = R * v for the 3x3 rotation R (rows).
void Rotate(const float R[3][3], const float* v, float* r)
{
    for (int i = 0; i < 3; ++i)
        r[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
}

// The node's matrix, or the identity for a node outside the pose.
const float* NodeMatrix(const float* pose, int32_t nodeCount, int32_t node)
{
    return node >= 0 && node < nodeCount ? pose + size_t(node) * 16 : kIdentity;
}

void Finish(SkinPoseJobData* data)
{
    if (!data->ownsRecord)
        return;
    if (data->sharedMesh != nullptr && g_Hooks.releaseSharedMesh != nullptr)
        g_Hooks.releaseSharedMesh(data->sharedMesh);
    QUARN_FREE(kMemTempJobAlloc, data);
}
} // namespace skinposejob_detail

SkinPoseHooks& GetSkinPoseHooks()
{
    return skinposejob_detail::g_Hooks;
}

SkinPoseJobFunction GetSkinPoseJobFunction()
{
    return skinposejob_detail::g_JobFunction;
}

void SetSkinPoseJobFunction(SkinPoseJobFunction function)
{
    skinposejob_detail::g_JobFunction = function;
}

void SkinPoseJob(SkinPoseJobData* data)
{
    namespace d = skinposejob_detail;
    if (data == nullptr)
        return;
    const int32_t count = data->boneCount > 0 && data->output != nullptr ? data->boneCount : 0;
    const float* pose = nullptr;
    int32_t nodeCount = 0;
    float root[4] = {0, 0, 0, 1};
    void* token = nullptr;
    const bool havePose = data->animator != nullptr && d::g_Hooks.acquirePose != nullptr &&
                          d::g_Hooks.acquirePose(*data->animator, &pose, &nodeCount, root, &token) && pose != nullptr;
    if (!havePose)
    {
        // A pose acquired but empty is still given back.
        if (token != nullptr && d::g_Hooks.releasePose != nullptr)
            d::g_Hooks.releasePose(token);
        ErrorString("no animated pose. thread failure.");
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(data->output + size_t(i) * 16, d::kIdentity, sizeof(d::kIdentity));
        d::Finish(data);
        return;
    }
    const float* bindPoses = nullptr;
    int32_t bindPoseCount = 0;
    if (data->sharedMesh != nullptr && d::g_Hooks.bindPoses != nullptr)
        bindPoses = d::g_Hooks.bindPoses(data->sharedMesh, &bindPoseCount);

    // The inverse of the root's rotation and position: R = rotation of the conjugate quaternion.
    const float x = -root[0], y = -root[1], z = -root[2], w = root[3];
    const float R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const float* rootMatrix = d::NodeMatrix(pose, nodeCount, data->rootIndex);
    const float negated[3] = {-rootMatrix[12], -rootMatrix[13], -rootMatrix[14]};
    float T[3];
    d::Rotate(R, negated, T);

    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t node = data->boneIndices != nullptr ? int32_t(data->boneIndices[i]) : -1;
        const float* M = d::NodeMatrix(pose, nodeCount, node);
        float* out = data->output + size_t(i) * 16;
        if (data->useGlobalPose)
        {
            std::memcpy(out, M, 16 * sizeof(float));
            out[3] = out[7] = out[11] = 0.0f;
            out[15] = 1.0f;
            continue;
        }
        float relative[16];
        for (int c = 0; c < 4; ++c)
            d::Rotate(R, M + c * 4, relative + c * 4);
        for (int r = 0; r < 3; ++r)
            relative[12 + r] += T[r];
        relative[3] = relative[7] = relative[11] = 0.0f;
        relative[15] = 1.0f;
        if (bindPoses == nullptr || i >= bindPoseCount)
        {
            std::memcpy(out, relative, sizeof(relative));
            continue;
        }
        // relative x bind pose, the bind pose's fourth row taken as (0, 0, 0, 1).
        const float* B = bindPoses + size_t(i) * 16;
        for (int c = 0; c < 4; ++c)
        {
            for (int r = 0; r < 3; ++r)
                out[c * 4 + r] = relative[r] * B[c * 4 + 0] + relative[4 + r] * B[c * 4 + 1] +
                                 relative[8 + r] * B[c * 4 + 2] + (c == 3 ? relative[12 + r] : 0.0f);
            out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
        }
    }
    if (d::g_Hooks.releasePose != nullptr)
        d::g_Hooks.releasePose(token);
    d::Finish(data);
}
