#pragma once
// The mesh shapes' view of a mesh: vertex channels, sub-mesh index lists and an optional bone
// skin, handed over by whoever resolves the shape's mesh (the graphics side), so that the
// particle module reads meshes without depending on the mesh classes. Also the area-sorted
// triangle table and the samplers that place particles on vertices, edges and triangles.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class ParticleBuffer;
class ParticleSystem;
class ShapeModule;
struct XorShift128x4;

enum ParticleMeshTopology
{
    kParticleMeshTriangles = 0,
    kParticleMeshTriangleStrip = 1,
    kParticleMeshOther = 2,
};

struct ParticleMeshSubMesh
{
    const uint16_t* indices16 = nullptr; // one of the two is set
    const uint32_t* indices32 = nullptr;
    size_t indexCount = 0;
    int topology = kParticleMeshTriangles;
    bool readable = true;
};

struct ParticleMeshSkin
{
    // Column-major 4x4 matrices, one per bone.
    const float* boneMatrices = nullptr;
    uint32_t boneCount = 0;
    // 0, 1, 2 or 4; 1: one bone index per vertex; 2: {w0, w1, b0, b1}; 4: {w0..w3, b0..b3}.
    int bonesPerVertex = 0;
    const void* influences = nullptr;
};

struct ParticleMeshSource
{
    const uint8_t* positions = nullptr;
    size_t positionStride = 12;
    const uint8_t* normals = nullptr; // null: zero normals
    size_t normalStride = 12;
    const uint8_t* colors = nullptr; // null: no mesh colours
    size_t colorStride = 4;
    bool floatColors = false;
    uint32_t vertexCount = 0;
    const ParticleMeshSubMesh* subMeshes = nullptr;
    size_t subMeshCount = 0;
    const ParticleMeshSkin* skin = nullptr;
    // The renderer's material colour per sub-mesh (RGBA bytes, r low), or null: white.
    const uint32_t* subMeshColors = nullptr;
};

struct ParticleTriangleRecord
{
    float area;
    uint16_t index[3];
    uint16_t subMesh;
};

// The shape's membership of its mesh's user list, through which the mesh's change and delete
// notifications reach the system. The node belongs to the graphics side, which makes, relinks and
// drops it on the main thread. A copy is no member of any list.
struct ParticleMeshUserLink
{
    void* node = nullptr;
    void (*drop)(void* node) = nullptr;

    ParticleMeshUserLink() = default;
    ParticleMeshUserLink(const ParticleMeshUserLink&) {}
    ParticleMeshUserLink& operator=(const ParticleMeshUserLink&) { return *this; }
    ~ParticleMeshUserLink() { Drop(); }
    void Drop()
    {
        if (node != nullptr && drop != nullptr)
            drop(node);
        node = nullptr;
    }
};

// What the shape module keeps of its mesh between changes.
struct ParticleMeshShapeTables
{
    ParticleMeshUserLink meshUser;
    dynamic_array<ParticleTriangleRecord> triangles{kMemParticles};
    // Running sums of the areas in table order (empty when the table was filled by hand: the
    // choice then walks the table).
    dynamic_array<float> cumulativeArea{kMemParticles};
    dynamic_array<uint32_t> materialColors{kMemParticles}; // RGBA bytes, r in the low byte
    float totalArea = 0.0f;
    // Kept for the mesh service between acquire and release: its hold on the mesh data and the
    // sub-mesh views it handed over.
    void* held = nullptr;
    dynamic_array<ParticleMeshSubMesh> subMeshViews{kMemParticles};
    // Colour per sub-mesh from the renderer's materials, gathered on the main thread.
    dynamic_array<uint32_t> rendererColors{kMemParticles};
    // Set when the main thread took the hold before the update: the update's batches read this
    // description and never touch the mesh object, which the main thread may delete meanwhile
    // (the hold keeps its data alive). Given back at the update's end.
    bool prepared = false;
    ParticleMeshSource preparedSource;
    // A skinned renderer's baked skin for the same span, and the view of it the samplers read.
    void* heldSkin = nullptr;
    ParticleMeshSkin skin;
    // Positions and normals with the renderer's blend shapes applied, and their packed input.
    dynamic_array<float> blendInput{kMemParticles};
    dynamic_array<float> blendedVertices{kMemParticles};
};

// Rebuilds the tables from the mesh: every sub-mesh (or only `materialIndex` when useMaterialIndex),
// triangles and strips; any other topology or an unreadable sub-mesh empties the tables and
// answers false (the mesh is not used). Triangles with an index at or past the vertex count are
// left out. Sorted by area, largest first.
bool BuildParticleTriangleTable(const ParticleMeshSource& mesh, bool useMaterialIndex, int32_t materialIndex,
                                bool useMeshColors, ParticleMeshShapeTables& tables);

// Largest area first with an introspective sort (median of three, of nine above 64 records,
// three-way partitions, insertion sort for 31 records or fewer, heap sort once the depth budget,
// the record count times 3/4 per level, is spent). Its order among equal areas is the table's.
void SortParticleTriangleRecords(ParticleTriangleRecord* records, size_t count);
// The same with a given starting budget (0: heap sort at once).
void SortParticleTriangleRecords(ParticleTriangleRecord* records, size_t count, ptrdiff_t depthBudget);

// One colour per used sub-mesh: the material colours when mesh colours are used, else white.
void FillParticleMaterialColors(const ParticleMeshSource& mesh, bool useMaterialIndex, int32_t materialIndex,
                                bool useMeshColors, ParticleMeshShapeTables& tables);

// Samplers for one group of four: positions, (unnormalised) normals and RGBA byte colours.
struct ParticleMeshSample
{
    float position[3][4];
    float normal[3][4];
    uint32_t color[4];
};
void SampleMeshVertex(const ParticleMeshSource& mesh, const ParticleMeshShapeTables& tables, float normalOffset,
                      XorShift128x4& random, ParticleMeshSample& out);
void SampleMeshEdge(const ParticleMeshSource& mesh, const ParticleMeshShapeTables& tables, float normalOffset,
                    XorShift128x4& random, ParticleMeshSample& out);
void SampleMeshTriangle(const ParticleMeshSource& mesh, const ParticleMeshShapeTables& tables, float normalOffset,
                        XorShift128x4& random, ParticleMeshSample& out);

// Resolves the shape's mesh for a batch of births (absent: the mesh shapes emit nothing).
struct ParticleMeshShapeServices
{
    // Fills `out` for the shape's current type and references; false when there is no mesh.
    // The data stays valid until release.
    bool (*acquire)(ParticleSystem& system, ParticleMeshSource& out) = nullptr;
    void (*release)(ParticleSystem& system) = nullptr;
    // Main thread, before the update's job: what may only be read there (material colours, the
    // mesh object) and the hold on the mesh data for the update.
    void (*prepare)(ParticleSystem& system) = nullptr;
    // The end of the update (any thread): gives back the hold prepare took.
    void (*endUpdate)(ParticleSystem& system) = nullptr;
};
ParticleMeshShapeServices& GetParticleMeshShapeServices();
