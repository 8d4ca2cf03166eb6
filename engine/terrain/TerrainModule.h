#pragma once
// The terrain module's start-up data: the shader property ids its renderers set, the two
// module-wide objects made at start-up (the node-renderer pool and the terrain data's table of 16
// small records), the gradient noise terrain code calls, and the module's registration.
#include <cstdint>
#include "engine/graphics/shaders/FastPropertyName.h"

struct ModuleCallbacks;
class MemoryPool;

namespace terrainids
{
// Detail prototypes and the detail renderer.
extern FastPropertyName kDetailPrototypeMainTex;
extern FastPropertyName kDetailCutoff;
extern FastPropertyName kDetailMainTex;
extern FastPropertyName kDetailMaxDistanceSqr;
extern FastPropertyName kDetailCameraPosition;
extern FastPropertyName kDetailWaveAndDistance;
extern FastPropertyName kDetailWavingTint;
extern FastPropertyName kDetailCameraRight;
extern FastPropertyName kDetailCameraUp;
// Splat material; element i of each table is layer i of a four-layer pass.
extern FastPropertyName kSplatControl;
extern FastPropertyName kSplatSpecColor;
extern FastPropertyName kSplatShininess;
extern FastPropertyName kSplatSpecularTex;
extern FastPropertyName kSplatMetallicTex;
extern FastPropertyName kSplat[4];
extern FastPropertyName kSplatNormal[4];
extern FastPropertyName kSplatSpecular[4];
extern FastPropertyName kSplatMetallic[4];
extern FastPropertyName kSplatSmoothness[4];
// The id record the terrain manager hands out, shared with the splat material.
extern FastPropertyName kSharedMainTex;
// Tree component.
extern FastPropertyName kTreeWind;
extern FastPropertyName kTreeWindQuality;
// Tree drawing per camera.
extern FastPropertyName kTerrainTreeLightDirections;
extern FastPropertyName kTerrainTreeLightColors;
extern FastPropertyName kTreeBillboardCameraRight;
extern FastPropertyName kTreeBillboardCameraUp;
extern FastPropertyName kTreeBillboardCameraFront;
extern FastPropertyName kTreeBillboardCameraPos;
extern FastPropertyName kTreeBillboardDistances;
extern FastPropertyName kTerrainEngineBendTree;
extern FastPropertyName kTreeInstanceColor;
extern FastPropertyName kTreeInstanceScale;
extern FastPropertyName kSquashPlaneNormal;
extern FastPropertyName kSquashAmount;
} // namespace terrainids

// The error of a terrain whose detail or tree shaders are missing (logged before a fallback).
constexpr const char* kTerrainShadersMissingMessage =
    "Unable to find shaders used for the terrain engine. Please include Nature/Terrain/Diffuse shader in Graphics "
    "settings.";

// One block of the node-renderer pool; the node renderer's class must fit it.
constexpr int kQuadTreeNodeRendererBlockSize = 512;
// The pool of quadtree node renderers (thread-safe, "QuadTreeNodeRenderer", label Terrain, bubbles
// of 3600 bytes), null before start-up and after shutdown.
MemoryPool* GetQuadTreeNodeRendererPool();
// Counts the pools made: objects kept from a pool that has gone (its generation passed) are
// forgotten, never touched.
uint32_t GetQuadTreeNodeRendererPoolGeneration();

struct TerrainSmallRecord
{
    int32_t value;
    void* data;
};
constexpr int kTerrainSmallRecordCount = 16;
// Record i of the table, null before start-up and after shutdown.
TerrainSmallRecord* GetTerrainSmallRecord(int index);

// Terrain code takes its gradient noise from QuarnEngine::ImprovedPerlinNoise2D
// (engine/scripting/api/Mathf.h).

// The start-up and shutdown pairs registered before main (orders -1 and 0).
namespace terrainmodule_detail
{
void CreateNodeRendererPool(void*);
void DestroyNodeRendererPool(void*);
void CreateTerrainManager(void*);
void DestroyTerrainManager(void*);
void CreateSmallRecords(void*);
void DestroySmallRecords(void*);
void RegisterTerrainClassesStep(void*);
} // namespace terrainmodule_detail

// The module's class implementations (terrain data, terrain, collider, wind zone, wind asset,
// tree): set by a runtime initialiser, before the engine numbers its classes.
void RegisterTerrainClassImplementations();
// The class implementations and the scripting calls.
void RegisterTerrainClasses();
void RegisterTerrainModule(ModuleCallbacks& callbacks);
