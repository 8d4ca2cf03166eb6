#pragma once
// Static batching at run time: the meshes of qualifying static objects packed, in material
// and lightmap order, into shared meshes of at most 64000 vertices; every batched renderer is
// rebound to its range of sub-meshes of the combined mesh. Objects that do not qualify, and a
// batch that would hold one object, are left as they are.
#include <cstdint>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"

class GameObject;
class Transform;
class Material;

struct StaticBatchMeshContainer
{
    GameObject* gameObject = nullptr;
    MeshCombineVertexInput instance{};
    std::vector<MeshCombineIndexInput> subMeshInstances;
};

// Orders game objects by their renderer's first material's instance id, then lightmap index;
// an object without a usable mesh filter or renderer counts as material 0, lightmap -1.
struct BatchOrderComparer
{
    static int Compare(GameObject* a, GameObject* b);
    bool operator()(GameObject* a, GameObject* b) const { return Compare(a, b) < 0; }
};

class StaticBatchCombiner
{
public:
    static const int kMaxVerticesInBatch = 64000;

    // Every game object (under `root`'s transform when given; only static-batchable ones when
    // asked), combined.
    static void Combine(GameObject* root, bool onlyStaticBatchable = false, bool editorPostprocess = false);
    // Sorts `gameObjects` in place (no stability promised), then batches them; editor
    // post-processing accepts unreadable meshes.
    static void CombineGameObjects(GameObject** gameObjects, int count, GameObject* root, bool editorPostprocess);
    static void MakeBatch(std::vector<StaticBatchMeshContainer>& containers, Transform* root, int batchIndex);
    static bool MaterialDisablesBatching(Material* material);
    // The combined mesh's name of a batch.
    static core::string BatchName(Transform* root, int batchIndex);
};
