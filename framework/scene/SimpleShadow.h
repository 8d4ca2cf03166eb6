#pragma once
// Blob shadows: `SimpleShadow` lays a textured quad on the ground under its object (one
// downward ray cast per frame into a shared buffer of 8 hits, the highest hit taken); all
// shadows of one material are drawn as one mesh by the `ShadowBatch` on a game object of its
// own (kept across scene loads), which `ShadowRegistry` makes on the material's first shadow.
// A shadow can hide itself while real-time shadows are drawn for its renderer. The shadow
// updates in Update and the batch rebuilds in LateUpdate, so a change reaches the mesh in the
// same frame. Main thread only.
#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "framework/pools/Singleton.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Material;
class Mesh;
class MeshRenderer;
class Renderer;
class Transform;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class ShadowBatch;
class SimpleShadow;

typedef std::list<managed::Ref<SimpleShadow>> ShadowList;
typedef ShadowList::iterator ShadowNode;

// The batch and the shadow's node in the batch's list. Valid when the batch is a live engine
// object and the node is present.
struct ShadowHandle
{
    managed::Ref<ShadowBatch> batch;
    std::optional<ShadowNode> node;
    bool IsValid() const;
    void Clear()
    {
        batch = nullptr;
        node.reset();
    }
};

class SimpleShadow : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(SimpleShadow)
public:
    // Serialized fields, in this order.
    managed::Ref<QuarnEngine::Material> material;
    QuarnEngine::Vector2 size{0.5f, 0.5f};
    int32_t raycastMask = -1;
    float heightOffset = 0.01f;
    float distanceScale = 1.0f;
    bool staticEnvironment = false;
    bool checkRealtimeShadow = true;
    managed::Ref<QuarnEngine::Renderer> relativeRenderer;

    QuarnEngine::Material* GetMaterial() const { return material.Get(); }
    // Nothing when it is the current one; otherwise stored and the shadow moves to the new
    // material's batch (unregistered and registered again).
    void SetMaterial(QuarnEngine::Material* value);
    // Stored without moving the shadow; it moves at its next registration.
    void SetMaterialField(QuarnEngine::Material* value) { material = value; }
    QuarnEngine::Vector2 GetSize() const { return size; }
    void SetSize(QuarnEngine::Vector2 value) { size = value; }
    int32_t GetRaycastMask() const { return raycastMask; }
    void SetRaycastMask(int32_t value) { raycastMask = value; }
    float GetHeightOffset() const { return heightOffset; }
    void SetHeightOffset(float value) { heightOffset = value; }
    float GetDistanceScale() const { return distanceScale; }
    void SetDistanceScale(float value) { distanceScale = value; }
    bool GetDirty() const { return dirty; }
    void SetDirty(bool value) { dirty = value; }
    bool GetVisible() const { return visible; }
    void SetVisible(bool value) { visible = value; }
    QuarnEngine::Vector3 GetGroundPoint() const { return groundPoint; }
    const ShadowHandle& GetHandle() const { return handle; }

    // The four corners and texture coordinates at index x 4 (past the arrays: an index error).
    void FillQuad(managed::Array* vertices, managed::Array* uvs, int32_t index);

    void OnEnable();
    void OnDisable();
    void Update();

    ShadowHandle handle;
    QuarnEngine::Vector3 groundPoint{0, 0, 0};
    QuarnEngine::Vector3 lastPosition{0, 0, 0};
    // Zero, not identity, so the first update always counts as a move.
    QuarnEngine::Quaternion lastRotation{0, 0, 0, 0};
    bool dirty = false;
    bool visible = false;

private:
    void Register();
    void Unregister();
    QuarnEngine::Transform* OwnTransform();
    managed::Ref<QuarnEngine::Transform> transform;
};

class ShadowBatch : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ShadowBatch)
public:
    // The batch game object's name prefix and the mesh's name.
    static const char* const kNamePrefix;
    static const char* const kMeshName;
    static constexpr int32_t kInitialCapacity = 32;

    void Awake();
    void LateUpdate();
    void SetMaterial(QuarnEngine::Material* value);
    ShadowNode Add(SimpleShadow* shadow);
    void Remove(ShadowNode node);
    // Raises the capacity to n: max(capacity x 2, n); new arrays of capacity x 4 (not kept).
    void EnsureCapacity(int32_t n);

    int32_t GetCapacity() const { return capacity; }
    bool IsDirty() const { return dirty; }
    const ShadowList& Shadows() const { return shadows; }
    QuarnEngine::Mesh* GetMesh() const { return mesh.Get(); }
    managed::Array* GetTriangles() const { return triangles.Get(); }
    managed::Array* GetVertices() const { return vertices.Get(); }

    managed::Ref<QuarnEngine::MeshRenderer> renderer;
    managed::Ref<QuarnEngine::Material> material;
    managed::Ref<QuarnEngine::Mesh> mesh;
    managed::Ref<managed::Array> vertices;
    managed::Ref<managed::Array> uvs;
    managed::Ref<managed::Array> triangles;
    ShadowList shadows;
    int32_t capacity = 0;
    bool dirty = false;

    // The rebuild of the per-frame update (its first half: capacity and the dirty test).
    void Rebuild();
};

// The material -> batch map, one process-wide instance made on first use.
class ShadowRegistry
{
public:
    // The one instance (Singleton), made on first use.
    static ShadowRegistry* Instance() { return Singleton<ShadowRegistry>::Instance(); }
    ShadowHandle Register(SimpleShadow* shadow);
    void Unregister(ShadowBatch* batch, ShadowNode node);
    // The batch of a material, or null.
    ShadowBatch* Find(QuarnEngine::Material* material) const;
    size_t Count() const { return batches.size(); }

private:
    struct Entry
    {
        managed::Ref<QuarnEngine::Material> material;
        managed::Ref<ShadowBatch> batch;
    };
    std::unordered_map<QuarnEngine::Material*, Entry> batches;
};

// Registers the classes (script behaviours, the shadow with menu "Velmora/Render/SimpleShadow")
// in "VelmoraRuntime.dll" (once).
managed::Class* RegisterSimpleShadowClasses();
} // namespace VelmoraRuntime
