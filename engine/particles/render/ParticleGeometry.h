#pragma once
// Particle geometry of one camera batch: PrepareParticleBatch (the will-render callback of
// renderer type 7) completes each system's update, fills one build record per drawn system,
// lays every system's vertices into one range of the device's dynamic buffers and runs one
// geometry job per system; the jobs prepare the draw (sorting, colours, axes) and write the
// vertices through the billboard writers or, in mesh mode, the mesh generators.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/particles/render/ParticleSystemRenderer.h"

class BaseRenderer;
class Camera;
class Mesh;
class ParticleBuffer;
class ParticleSystem;
class ParticleSystemModules;

struct ParticleBuildRecord
{
    Matrix4x4f worldToCamera;
    Matrix4x4f cameraToWorld;
    Matrix4x4f simulationToWorld;
    Matrix4x4f simulationToCamera;
    Matrix4x4f systemRotation;
    Vector3f cameraVelocity;
    uint32_t uvLayout;
    float viewDepthRow[4];
    float perspectiveSizeLimit[2];
    float orthographicSizeLimit[2];
    float frameCount;
    float inverseTilesX;
    float inverseTilesY;
    Vector3f billboardAxisX;
    Vector3f billboardAxisY;
    float normalSpread;
    Vector3f normalBias;
    Vector3f systemScale;
    ParticleMeshTable meshTable;
    ParticleRenderSettings renderSettings;
    ParticleBuffer* particles; // one reference held for the job
    ParticleSystemModules* modules;
};

// One job's scratch block: colours, texture-sheet positions and the draw order, each padded to
// a multiple of 4 particles.
struct ParticleSortEntry
{
    uint32_t index;
    float key;
};
// The drawing-order sort over [first, last) by the keys' bit patterns (ParticleSort.cpp); count
// is the partition budget, normally the number of pairs.
void SortParticlePairsDescending(ParticleSortEntry* first, ParticleSortEntry* last, size_t count);
void SortParticlePairsAscending(ParticleSortEntry* first, ParticleSortEntry* last, size_t count);

struct ParticleScratchArrays
{
    ColorRGBA32* colors;
    float* frames;
    ParticleSortEntry* sortedOrder;
};

ParticleScratchArrays AllocateParticleScratch(size_t particleCount, bool withFrames, bool withSort);
void FreeParticleScratch(ParticleScratchArrays& scratch);

// One entry of the texture-sheet module's sprite table.
struct SpriteFrame;
using ParticleSheetSprite = SpriteFrame;

// What the texture-sheet animation module provides, when installed. Absent: no
// sheet positions are written (they stay 0) and the sprite table is empty.
struct ParticleTextureSheetHooks
{
    // Writes each particle's sheet position (0..1) into frames[0 .. count rounded up to 4).
    void (*evaluateFrames)(const ParticleSystemModules& modules, const ParticleBuffer& particles,
                           float* frames) = nullptr;
    // Refreshes the sprite table for a renderer (rendering thread).
    void (*refreshSprites)(ParticleSystemModules& modules, ParticleSystemRenderer& renderer) = nullptr;
    // The table (read by jobs): entries and their count.
    const ParticleSheetSprite* (*getSprites)(const ParticleSystemModules& modules, uint32_t& count) = nullptr;
};
ParticleTextureSheetHooks& GetParticleTextureSheetHooks();
// Test seam: called on a geometry job's thread just before the job reads a system's particles and
// meshes (null: nothing), so that a test can hold a running job.
using ParticleBuildJobStartHook = void (*)();
void SetParticleBuildJobStartHook(ParticleBuildJobStartHook hook);
// Fills the hooks with the texture-sheet module's frames and sprite table (ParticleTextureSheet.cpp).
void InstallParticleTextureSheetHooks();


// The prepared draw of one job: camera velocity, sorting, colours, sheet and axis values.
void PrepareParticleDraw(const ParticleSystemModules& modules, ParticleScratchArrays& scratch,
                         const ParticleBuffer& particles, ParticleBuildRecord& record,
                         const ParticleRenderSettings& settings);
void SortParticles(const Matrix4x4f& simulationToCamera, const Matrix4x4f& cameraToSimulation,
                   const ParticleBuffer& particles, int sortMode, ParticleScratchArrays& scratch);
void ComputeParticleColors(const ParticleSystemModules& modules, const ParticleBuffer& particles,
                           ParticleScratchArrays& scratch);

// The view-dependent values of one record, and the settings copy (rendering thread).
void PrepareBuildViewValues(ParticleSystemRenderer& renderer, ParticleSystem& system, Camera* camera,
                            const Matrix4x4f& worldToCamera, ParticleBuildRecord& record, float farPlaneWidth);
void CopyRenderSettings(ParticleRenderSettings& out, const ParticleRenderSettings& in);

// What a camera's view gives the batch: its far clip, whether it is orthographic, its velocity and
// the world width of its viewport at the far clip. Filled from a camera, or by tests.
struct ParticleBatchCamera
{
    float farClip = 1000.0f;
    bool orthographic = false;
    Vector3f velocity{0, 0, 0};
    float farPlaneWidth = 0.0f;
};
ParticleBatchCamera DescribeParticleBatchCamera(Camera& camera);

// The batch preparation over renderer nodes (each a ParticleSystemRenderer's render side).
void PrepareParticleBatch(void* userData, BaseRenderer** nodes, int count, Camera* camera,
                          const Matrix4x4f& worldToCamera);
void PrepareParticleBatchWithView(BaseRenderer** nodes, int count, const ParticleBatchCamera& camera,
                                  const Matrix4x4f& worldToCamera);

// Waits until the last batch's geometry jobs are done (the particle update's wait before it
// touches the buffers; installed as the particle system's geometry-job hook).
void WaitForParticleGeometryJobs();

// The writer family for render modes 0 to 3 (ParticleBillboardWriters.cpp).
typedef void (*ParticleBillboardWriter)(uint8_t* out, const ParticleBuildRecord& record,
                                        const ParticleRenderSettings& settings,
                                        const ParticleSystemModules& modules, const ParticleBuffer& particles,
                                        const ParticleScratchArrays& scratch);
ParticleBillboardWriter ChooseBillboardWriter(const ParticleRenderSettings& settings,
                                              const ParticleSystemModules& modules, const ParticleBuffer& particles);
// The same family without the four-wide paths (the reference they are tested against).
ParticleBillboardWriter ChooseScalarBillboardWriter(const ParticleRenderSettings& settings,
                                                    const ParticleSystemModules& modules,
                                                    const ParticleBuffer& particles);
void WriteBillboardVertices(uint8_t* out, const ParticleBuildRecord& record, const ParticleRenderSettings& settings,
                            const ParticleSystemModules& modules, const ParticleBuffer& particles,
                            const ParticleScratchArrays& scratch);
// The polynomial sine and cosine the writers rotate with.
float ParticleApproxSin(float a);
float ParticleApproxCos(float a);

// Mesh particles (ParticleMeshGeometry.cpp). The table: which meshes take part (one reference
// each), their triangle indices and the particles cut into at most 8 chunks below 65535
// vertices. The generators write one mesh copy per particle and the rebased indices, chunk by
// chunk as the table says (one mesh, or the seed's choice among two to four).
void BuildMeshTable(ParticleSystemRenderer& renderer, ParticleMeshTable& table, ParticleSystem& system);
void BuildMeshTable(ParticleSystemRenderer& renderer, ParticleMeshTable& table, const ParticleBuffer& particles);
void GenerateSingleMeshParticles(const ParticleMeshTable& table, const ParticleBuildRecord& record,
                                 const ParticleBuffer& particles, const ParticleScratchArrays& scratch,
                                 const ParticleRenderSettings& settings, const ParticleSystemModules& modules,
                                 uint8_t* vertices, uint16_t* indices);
void GenerateMultiMeshParticles(const ParticleMeshTable& table, const ParticleBuildRecord& record,
                                const ParticleBuffer& particles, const ParticleScratchArrays& scratch,
                                const ParticleRenderSettings& settings, const ParticleSystemModules& modules,
                                uint8_t* vertices, uint16_t* indices);
// A mesh that mesh particles can use: it has vertices with positions.
bool IsUsableParticleMesh(const Mesh* mesh);
// The mesh a particle's seed picks among `meshCount` (the table and the generators agree).
uint32_t ChooseParticleMesh(uint32_t randomSeed, uint32_t meshCount);

// Trails (ParticleTrailGeometry.cpp): one record per system with trails and camera.
struct ParticleTrailBuildRecord
{
    ParticleBuffer* particles; // one reference held for the job
    ParticleSystemModules* modules;
    Matrix4x4f toCamera; // of the stored points: world or simulation space to camera space
    Matrix4x4f cameraToWorld;
    Matrix4x4f emitterToWorld;
    Vector3f systemScale;
    bool sizeAffectsWidth;
    bool inheritParticleColor;
    bool meshMode;
    bool pointsInWorldSpace;
};
// Multiplies the colour over lifetime and colour by speed (when enabled) into one particle's colour.
void ApplyParticleColorModules(const ParticleSystemModules& modules, const ParticleBuffer& particles, size_t index,
                               ColorRGBA32& color);
// Fills a trail record from the system's build record of the same camera.
void FillTrailBuildRecord(ParticleTrailBuildRecord& out, const ParticleBuildRecord& record,
                          const Matrix4x4f& emitterToWorld, const Vector3f& systemScale, int32_t moveWithTransform);
// Writes every ribbon of the record's system as one strip (24- or 52-byte vertices by the trail
// module's lighting data) and returns the vertices written; stops before passing the capacity.
uint64_t WriteParticleTrails(uint8_t* out, uint64_t vertexCapacity, const ParticleTrailBuildRecord& record);

// The quad pattern of the shared index entry: six indices per quad of four vertices.
void WriteParticleQuadIndices(uint16_t* indices, uint32_t indexCount);

// The drawing path (ParticleDrawing.cpp): callbacks by table index (mask interaction, geometry).
RenderNodeDrawFunction GetParticleDrawOneCallback(int tableIndex);
RenderNodeDrawBatchFunction GetParticleDrawBatchCallback(int tableIndex);
// Counts of what the last particle draw-batch call on this thread did (tests).
struct ParticleDrawCounters
{
    uint32_t drawCalls = 0;
    uint32_t ranges = 0;
    uint32_t trailRanges = 0;
};
ParticleDrawCounters& GetParticleDrawCounters();
void CreateMaskInteractionStencilStates();
void ReleaseMaskInteractionStencilStates();
