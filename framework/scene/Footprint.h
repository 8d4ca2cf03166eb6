#pragma once
// Footprints: small quads laid on the ground where a foot lands, faded out by the material's
// shader from per-vertex expiry data in the second texture channel (expiry in seconds of level
// time, fade-out length). `Footprint` is the data asset of one kind; `FootprintManager` keeps
// one `FootprintMesh` per material, a ring of 64 quads drawn as one mesh. Main thread only.
//
// Callers (the game's footstep trigger) use:
//   VelmoraRuntime::FootprintManager::Instance()->Add(footprint, hitPoint, footForward, footRight);
#include <cstdint>
#include <unordered_map>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Material;
class Mesh;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class Footprint : public QuarnEngine::ScriptableObject
{
    MANAGED_OBJECT(Footprint)
public:
    managed::Ref<QuarnEngine::Material> material;
    QuarnEngine::Vector2 uv1{0, 0};
    QuarnEngine::Vector2 uv2{1, 0};
    QuarnEngine::Vector2 uv3{0, 1};
    QuarnEngine::Vector2 uv4{1, 1};
    QuarnEngine::Vector2 size{0.15f, 0.5f};
    float duration = 5.0f;
    float fadeOut = 1.0f;
    float offset = 0.02f;

    QuarnEngine::Material* GetMaterial() const { return material.Get(); }
    QuarnEngine::Vector2 GetUV1() const { return uv1; }
    QuarnEngine::Vector2 GetUV2() const { return uv2; }
    QuarnEngine::Vector2 GetUV3() const { return uv3; }
    QuarnEngine::Vector2 GetUV4() const { return uv4; }
    QuarnEngine::Vector2 GetSize() const { return size; }
    float GetDuration() const { return duration; }
    float GetFadeOut() const { return fadeOut; }
    float GetOffset() const { return offset; }
};

class FootprintMesh : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(FootprintMesh)
public:
    static const char* const kMeshName;

    // Stores the capacity, gives the renderer the material, allocates the arrays and, when
    // there is none yet, a mesh for the filter.
    void Init(int32_t capacity, QuarnEngine::Material* material);
    // One quad into ring slot `next` (the oldest is overwritten once the ring is full), then
    // the whole arrays are uploaded.
    void Add(Footprint* footprint, const QuarnEngine::Vector3& position, const QuarnEngine::Vector3& forward,
             const QuarnEngine::Vector3& right);

    int32_t GetCapacity() const { return capacity; }
    int32_t GetNext() const { return next; }
    QuarnEngine::Mesh* GetMesh() const { return mesh.Get(); }
    managed::Array* GetVertices() const { return vertices.Get(); }
    managed::Array* GetFadeData() const { return fadeData.Get(); }

    int32_t capacity = 64;
    int32_t next = 0;
    managed::Ref<QuarnEngine::Mesh> mesh;
    managed::Ref<managed::Array> vertices;
    managed::Ref<managed::Array> normals;
    managed::Ref<managed::Array> uvs;
    managed::Ref<managed::Array> fadeData;
    managed::Ref<managed::Array> triangles;
};

class FootprintManager
{
public:
    // The mesh game objects' name prefix; the ring's size.
    static const char* const kNamePrefix;
    static constexpr int32_t kCapacity = 64;

    // The one instance, made on first use.
    static FootprintManager* Instance();
    // Finds or makes the mesh of the footprint's material and adds one quad. A footprint
    // without a material, or null, adds nothing.
    void Add(Footprint* footprint, const QuarnEngine::Vector3& position, const QuarnEngine::Vector3& forward,
             const QuarnEngine::Vector3& right);
    // The mesh of a material (null when none or its object is gone).
    FootprintMesh* Find(QuarnEngine::Material* material) const;

private:
    struct Entry
    {
        managed::Ref<QuarnEngine::Material> material;
        managed::Ref<FootprintMesh> mesh;
    };
    std::unordered_map<QuarnEngine::Material*, Entry> meshes;
};

// Registers "VelmoraRuntime.Footprint" (a script object, asset menu "Velmora/Render/Footprint",
// file name "Footprint") and "VelmoraRuntime.FootprintMesh" in "VelmoraRuntime.dll" (once).
managed::Class* RegisterFootprintClasses();
} // namespace VelmoraRuntime
