#pragma once
// Collision meshes from engine meshes: extraction (welded positions, triangle-list indices and
// the source-vertex remap, validated), the in-memory stream the kit cooks into and reads from,
// and the two cooking entry points of the physics module.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/memory/MemoryLabels.h"
#include "platform/physkit/PhysKit.h"

class Mesh;
class Matrix4x4f;

struct CollisionMeshData
{
    dynamic_array<Vector3f> positions{kMemTempAlloc};
    // 32-bit indices: meshes with more than 65,535 welded vertices keep correct triangles.
    dynamic_array<uint32_t> indices = dynamic_array<uint32_t>(kMemTempAlloc);
    dynamic_array<uint32_t> remap = dynamic_array<uint32_t>(kMemTempAlloc);
};

// False (with the error naming the mesh, except for a mesh without vertices) when the mesh
// cannot give a collision mesh.
bool ExtractCollisionMesh(Mesh& mesh, CollisionMeshData& out);
// The mesh's identification for cooking messages (scene hierarchy path, asset path, name).
void AppendMeshIdentification(const Mesh& mesh, core::string& out);

class MemoryStream : public physx::PxOutputStream, public physx::PxInputStream
{
public:
    // A null buffer allocates `size` bytes with the label and owns them; a buffer is wrapped.
    MemoryStream(uint8_t* buffer, uint32_t size, MemLabelId label);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    physx::PxU32 write(const void* source, physx::PxU32 count) override;
    physx::PxU32 read(void* destination, physx::PxU32 count) override;
    // Reads stop at the written size instead of the capacity (a stream the kit just wrote).
    void LimitReadsToWritten() { m_ReadLimit = m_Written; }
    const uint8_t* Data() const { return m_Buffer; }
    uint32_t WrittenSize() const { return m_Written; }
    uint32_t Capacity() const { return m_Capacity; }

private:
    uint8_t* m_Buffer;
    bool m_Owned;
    MemLabelId m_Label;
    uint32_t m_ReadPosition = 0;
    uint32_t m_Written = 0;
    uint32_t m_Capacity;
    uint32_t m_ReadLimit;
};

// Kit meshes travel as void* holding a physx::PxBase*.
// A kit convex mesh (convex) or triangle mesh cooked from the mesh, the positions transformed
// by `transform` when `transformType` is not 0; null on failure. `skinWidth` is the inflation.
void* CreateKitMeshFromMesh(Mesh& mesh, bool convex, bool inflate, const Matrix4x4f& transform, int transformType,
                            float skinWidth);
// The cooked bytes of the mesh (no transform); the array is emptied on failure.
bool CookMeshToBytes(Mesh& mesh, bool convex, bool inflate, bool targetPlatform, dynamic_array<uint8_t>& out);
// A kit mesh from stored cooked bytes; null when the bytes are absent or not the kit's format.
void* CreateKitMeshFromBytes(bool convex, const void* bytes, uint32_t size);
void ReleaseKitMesh(void* mesh);
physx::PxTriangleMesh* AsTriangleMesh(void* mesh);
physx::PxConvexMesh* AsConvexMesh(void* mesh);

// The module's cooking object (made with the kit, released at clean-up).
physx::PxCooking* GetKitCooking();
void ReleaseKitCooking();
// Fills the mesh module's hooks: baked and stored collision meshes come from here.
void InstallMeshCollisionHooks();
