#pragma once
// Registers the internal calls of QuarnEngine.Mesh, and the native side of the static batching
// helper, the texture atlas generator and the immediate mesh and texture draws (registering
// again replaces the same entries).
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include <cstddef>
#include <cstdint>
#include "engine/core/math/Matrix4x4f.h"

class Mesh;
class Material;
class Texture;
class Transform;
class Camera;
class ShaderPropertySheet;
namespace managed
{
class Object;
class Array;
}

void RegisterMeshScriptingCalls();

// One instance of a static-batching combine, as the mesh-combining module reads it (120 bytes).
struct MeshCombineRecord
{
    Mesh* mesh = nullptr;
    Transform* transform = nullptr;
    Matrix4x4f matrix;
    float lightmapScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    float realtimeLightmapScaleOffset[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    int32_t vertexOffset = 0;
    int32_t subMeshIndex = 0;
};
static_assert(sizeof(MeshCombineRecord) == 120, "the combine record is 120 bytes");

// The script's element of "StaticBatchingHelper::InternalCombineVertices" (108 bytes): the
// static batching combiner's mesh instance record. The renderer id is not read.
struct MeshCombineVertexInput
{
    int32_t meshInstanceID;
    int32_t rendererInstanceID;
    int32_t additionalVertexStreamsMeshInstanceID;
    float matrix[16];
    float lightmapScaleOffset[4];
    float realtimeLightmapScaleOffset[4];
};
static_assert(sizeof(MeshCombineVertexInput) == 108, "the vertex combine input is 108 bytes");
static_assert(offsetof(MeshCombineVertexInput, matrix) == 12, "the matrix follows the three ids");
static_assert(offsetof(MeshCombineVertexInput, lightmapScaleOffset) == 76, "scale-offset at 76");

// The script's element of "StaticBatchingHelper::InternalCombineIndices" (80 bytes): the
// combiner's sub-mesh instance record. The game object id is not read.
struct MeshCombineIndexInput
{
    int32_t meshInstanceID;
    int32_t vertexOffset;
    int32_t gameObjectInstanceID;
    int32_t subMeshIndex;
    float matrix[16];
};
static_assert(sizeof(MeshCombineIndexInput) == 80, "the index combine input is 80 bytes");
static_assert(offsetof(MeshCombineIndexInput, matrix) == 16, "the matrix follows the four integers");

// The two halves of static batching on native records: a new mesh of the name holding the
// instances' transformed vertices, then one sub-mesh per record into it (the mesh is left
// unreadable, keeping its indices, and finished loading).
Mesh* CombineMeshVerticesForBatch(const MeshCombineRecord* records, int count, const char* name);
void CombineMeshIndicesForBatch(const MeshCombineRecord* records, int count, Mesh& target);

// What an immediate mesh draw hands to the intermediate renderers.
struct MeshIntermediateDrawRequest
{
    Mesh* mesh = nullptr;
    Matrix4x4f matrix;
    int32_t materialInstanceID = 0;
    int32_t layer = 0;           // kept below 32, else 0
    int32_t castShadows = 0;     // a 2-bit mode
    bool receiveShadows = false;
    int32_t subMeshIndex = 0;    // 0 when outside the mesh's sub-meshes
    Camera* camera = nullptr;
    uint32_t setFlags = 0;       // renderer flag bits to set (14 and 15, 16)
    uint32_t clearFlags = 0;     // renderer flag bits to clear (17)
    int32_t probeAnchorInstanceID = 0;
    ShaderPropertySheet* propertyBlock = nullptr; // hashed before the call
};

// "Graphics::Internal_DrawTexture"'s argument record.
typedef QuarnEngine::Internal_DrawTextureArguments DrawTextureArguments;

// The modules these routines call that land later; null entries take the absent path
// (nothing is combined or drawn; the vertex combine still returns its new, empty mesh).
struct MeshBindingServices
{
    void (*combineVertices)(const MeshCombineRecord* records, int count, const char* name, Mesh& target) = nullptr;
    void (*combineIndices)(const MeshCombineRecord* records, int count, Mesh& target) = nullptr;
    void (*drawMeshIntermediate)(const MeshIntermediateDrawRequest& request) = nullptr;
    void (*drawGUITexture)(const float screenRect[4], Texture* texture, const float sourceRect[4], int left, int right,
                           int top, int bottom, uint32_t color, float scale, float value0, float value1,
                           Material* material, int pass) = nullptr;
    // The native sheet of a managed property block (null: none).
    ShaderPropertySheet* (*propertyBlockSheet)(managed::Object* block) = nullptr;
};
MeshBindingServices& GetMeshBindingServices();

// The atlas packer on script sizes: true only when every rectangle fits one atlas; `rects`
// (a List<Rect>) then holds (x, y, width, height) per size, else it is left alone.
bool GenerateAtlas(managed::Array* sizes, int32_t padding, int32_t atlasSize, managed::Object* rects);
