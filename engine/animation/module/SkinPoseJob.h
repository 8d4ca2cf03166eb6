#pragma once
// The skin pose job: turns an Animator's global skeleton pose into the skin matrices of a skinned
// mesh renderer on a job worker. Matrices are 16 floats in four columns (x, y, z basis, then the
// translation), 64 bytes each. The animator's pose and the mesh's bind poses come through hooks
// (the Animator and the mesh data live in other modules).
#include <cstdint>

class Animator;
struct SharedMeshData;

struct SkinPoseJobData
{
    Animator* animator = nullptr;
    const uint16_t* boneIndices = nullptr; // one skeleton node per renderer bone
    int32_t rootIndex = 0;                 // the renderer's root bone node
    int32_t boneCount = 0;                 // 0 or less writes nothing
    SharedMeshData* sharedMesh = nullptr;  // a held reference: its bind poses are applied
    uint8_t useGlobalPose = 0;             // the skeleton's global matrices unchanged
    uint8_t ownsRecord = 0;                // the job releases the mesh and frees the record
    float* output = nullptr;               // boneCount matrices, 16-byte aligned
};

struct SkinPoseHooks
{
    // The animator's global pose for skinning: node matrices and the root's global rotation
    // (x, y, z, w); false when there is none. `releasePose` gets the token back afterwards.
    bool (*acquirePose)(Animator& animator, const float** matrices, int32_t* nodeCount, float rootRotation[4],
                        void** token) = nullptr;
    void (*releasePose)(void* token) = nullptr;
    // The mesh's bind poses (count matrices) and the release of the record's reference.
    const float* (*bindPoses)(SharedMeshData* mesh, int32_t* count) = nullptr;
    void (*releaseSharedMesh)(SharedMeshData* mesh) = nullptr;
};
SkinPoseHooks& GetSkinPoseHooks();

typedef void (*SkinPoseJobFunction)(SkinPoseJobData* data);
// Null while the animation module is not running: skinned mesh renderers then schedule nothing.
SkinPoseJobFunction GetSkinPoseJobFunction();
void SetSkinPoseJobFunction(SkinPoseJobFunction function);

void SkinPoseJob(SkinPoseJobData* data);
