#pragma once
// What a renderer needs to draw a sprite: the textures, the sprite's place inside them, its
// packing, its mesh (shared copy-on-write between copies) and the mesh's device buffers. Two
// flags say whether the texture coordinates and the device buffers must be rebuilt.
#include <atomic>
#include <cstdint>
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/object/Object.h"

class GfxBuffer;
class Texture2D;
class VertexFormat;
class VertexDeclaration;
struct SharedMeshData;
struct DrawBuffersRange;
struct VertexStreamSource;

// The device buffers of one sprite mesh, counted and shared between render-data copies.
struct SpriteDeviceMesh
{
    MemLabelId label;
    std::atomic<int32_t> refCount;
    GfxBuffer* indexBuffer;
    struct Stream
    {
        GfxBuffer* buffer;
        uint32_t stride;
    } vertexBuffers[4];
    VertexFormat* vertexFormat;

    static SpriteDeviceMesh* Create(MemLabelId label);
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference frees the record (with its buffers).
    void Release();
    // Deletes the device buffers (kept null afterwards); the vertex format stays.
    void ReleaseBuffers();
    bool HasBuffers() const;
};

// What an instanced or direct draw of a sprite's device mesh binds.
struct SpriteDrawBuffers
{
    GfxBuffer* indexBuffer;
    VertexStreamSource* streams; // room for 6 entries
    int streamCount;
    VertexDeclaration* vertexDeclaration;
};

// settingsRaw bit fields.
enum SpritePackingBits : uint32_t
{
    kSpritePackedBit = 1u << 0,
    kSpritePackingModeRectangleBit = 1u << 1,
    kSpritePackingRotationShift = 2,
    kSpritePackingRotationMask = 0xFu << 2,
};

class SpriteRenderData
{
public:
    SpriteRenderData();
    // Copies share the mesh data and the device mesh until one side writes.
    SpriteRenderData(const SpriteRenderData& other);
    SpriteRenderData& operator=(const SpriteRenderData& other);
    ~SpriteRenderData();

    // Releases the device buffers and this copy's references; both pointers become null.
    void Release();
    // One reference raised; the caller releases it.
    SharedMeshData* AcquireMeshData() const;
    SharedMeshData* AcquireWritableMeshData();
    void MakeMeshDataUnique();
    void MakeDeviceMeshUnique();
    // After another module rewrote the mesh: the device mesh made private, its buffers released,
    // both flags set.
    void MarkMeshChanged();
    // After a writer that also wrote the texture coordinates (the sliced and tiled meshes): the
    // device buffers go and are rebuilt at the next upload; the geometry counts as current.
    void ReleaseGPUBuffers();
    void SetBothFlags()
    {
        m_GeometryStale = true;
        m_DeviceMeshStale = true;
    }

    // Regenerates the texture coordinates from the positions (geometry flag or force), when the
    // texture resolves.
    void RefreshGeometry(bool force, const Vector2f& pivot, const Rectf& rect);
    // Rebuilds the device buffers when the device-mesh flag is set.
    void UploadDeviceMesh();
    // The mesh's vertices become `count` vertices of positions and first texture coordinates
    // only (kept values copied over, other channels dropped); the default stream layout.
    void ResizeVertices(uint32_t count);
    // The index array holds `count` 16-bit indices (count taken modulo 2^31).
    void ResizeIndices(uint32_t count);
    // The draw description of a device mesh for a pass's channels; false when it cannot draw.
    static bool GetDrawBuffers(const SharedMeshData* meshData, const SpriteDeviceMesh* deviceMesh, uint32_t channelMask,
                               SpriteDrawBuffers& out, DrawBuffersRange& range, int declarationVariant = 0);

    uint32_t GetPackingRotation() const { return (settingsRaw & kSpritePackingRotationMask) >> kSpritePackingRotationShift; }
    bool IsGeometryStale() const { return m_GeometryStale; }
    bool IsDeviceMeshStale() const { return m_DeviceMeshStale; }
    SharedMeshData* GetMeshDataPtr() const { return m_MeshData; }
    SpriteDeviceMesh* GetDeviceMesh() const { return m_DeviceMesh; }

    // The serialized form (version 2 and the legacy version 1 of the type-tree reader).
    static const char* GetTypeString() { return "SpriteRenderData"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);

    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect;
    Vector2f textureRectOffset;
    Vector2f atlasRectOffset;
    Vector4f uvTransform;
    float downscaleMultiplier;
    uint32_t settingsRaw;

private:
    SharedMeshData* m_MeshData;
    SpriteDeviceMesh* m_DeviceMesh;
    bool m_GeometryStale;
    bool m_DeviceMeshStale;
};

// Texture coordinates of every vertex from its position: u = (x * t.x + t.y) / width,
// v = (y * t.z + t.w) / height, mirrored inside the packed rectangle for rotations 1 to 3,
// times the multiplier; rotation 4 or more leaves the coordinates as they are.
void RefreshSpriteTextureCoordinates(uint8_t* uv, uint32_t uvStride, const uint8_t* positions, uint32_t positionStride,
                                     uint32_t vertexCount, float textureWidth, float textureHeight,
                                     const Vector4f& uvTransform, const Rectf& textureRect, float multiplier,
                                     uint32_t rotation);
