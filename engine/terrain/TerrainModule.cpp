#include "engine/terrain/TerrainModule.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainManager.h"
#include "engine/terrain/TerrainRenderer.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/Messages.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/terrain/TerrainCollider.h"
#include "engine/terrain/TerrainData.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/bindings/TerrainBindings.h"
#include "engine/terrain/wind/WindModule.h"

namespace terrainids
{
FastPropertyName kDetailPrototypeMainTex;
FastPropertyName kDetailCutoff;
FastPropertyName kDetailMainTex;
FastPropertyName kDetailMaxDistanceSqr;
FastPropertyName kDetailCameraPosition;
FastPropertyName kDetailWaveAndDistance;
FastPropertyName kDetailWavingTint;
FastPropertyName kDetailCameraRight;
FastPropertyName kDetailCameraUp;
FastPropertyName kSplatControl;
FastPropertyName kSplatSpecColor;
FastPropertyName kSplatShininess;
FastPropertyName kSplatSpecularTex;
FastPropertyName kSplatMetallicTex;
FastPropertyName kSplat[4];
FastPropertyName kSplatNormal[4];
FastPropertyName kSplatSpecular[4];
FastPropertyName kSplatMetallic[4];
FastPropertyName kSplatSmoothness[4];
FastPropertyName kSharedMainTex;
FastPropertyName kTreeWind;
FastPropertyName kTreeWindQuality;
FastPropertyName kTerrainTreeLightDirections;
FastPropertyName kTerrainTreeLightColors;
FastPropertyName kTreeBillboardCameraRight;
FastPropertyName kTreeBillboardCameraUp;
FastPropertyName kTreeBillboardCameraFront;
FastPropertyName kTreeBillboardCameraPos;
FastPropertyName kTreeBillboardDistances;
FastPropertyName kTerrainEngineBendTree;
FastPropertyName kTreeInstanceColor;
FastPropertyName kTreeInstanceScale;
FastPropertyName kSquashPlaneNormal;
FastPropertyName kSquashAmount;
} // namespace terrainids

namespace terrainmodule_detail
{
MemoryPool* s_NodeRendererPool = nullptr;
uint32_t s_NodeRendererPoolGeneration = 0;
TerrainSmallRecord* s_SmallRecords[kTerrainSmallRecordCount] = {};

void CreateNodeRendererPool(void*)
{
    s_NodeRendererPool = QUARN_NEW(MemoryPool, kMemTerrain)(kMemTerrain, true, "QuadTreeNodeRenderer",
                                                             kQuadTreeNodeRendererBlockSize, 3600);
    ++s_NodeRendererPoolGeneration;
}
void DestroyNodeRendererPool(void*)
{
    QUARN_DELETE(s_NodeRendererPool, kMemTerrain);
    s_NodeRendererPool = nullptr;
    ++s_NodeRendererPoolGeneration;
}

void CreateTerrainManager(void*)
{
    InitializeTerrainManager();
}
void DestroyTerrainManager(void*)
{
    CleanupTerrainManager();
}

void CreateSmallRecords(void*)
{
    for (TerrainSmallRecord*& record : s_SmallRecords)
    {
        record = QUARN_NEW(TerrainSmallRecord, kMemTerrain);
        record->value = 0;
        record->data = nullptr;
    }
}
void DestroySmallRecords(void*)
{
    // The quadtree renderer's stitched strips live as long as the records.
    ReleasePatchIndices();
    for (TerrainSmallRecord*& record : s_SmallRecords)
    {
        if (record == nullptr)
            continue;
        if (record->data != nullptr)
            QUARN_FREE(kMemTerrain, record->data);
        QUARN_DELETE(record, kMemTerrain);
        record = nullptr;
    }
}

void InitSplatTable(FastPropertyName (&table)[4], const char* const (&names)[4])
{
    for (int i = 0; i < 4; ++i)
        table[i].Init(names[i]);
}

void RegisterTerrainClassesStep(void*)
{
    RegisterTerrainClassImplementations();
}

// Runs once, before main, in this order.
struct TerrainStaticInitializer
{
    TerrainStaticInitializer()
    {
        using namespace terrainids;
        kDetailPrototypeMainTex.Init("_MainTex");
        kDetailCutoff.Init("_Cutoff");
        kDetailMainTex.Init("_MainTex");
        kDetailMaxDistanceSqr.Init("_maxDistanceSqr");
        kDetailCameraPosition.Init("_CameraPosition");
        kDetailWaveAndDistance.Init("_WaveAndDistance");
        kDetailWavingTint.Init("_WavingTint");
        kDetailCameraRight.Init("_CameraRight");
        kDetailCameraUp.Init("_CameraUp");
        RegisterRuntimeInitializeAndCleanup::Register(&CreateNodeRendererPool, &DestroyNodeRendererPool, -1, nullptr);
        kSplatControl.Init("_Control");
        kSplatSpecColor.Init("_SpecColor");
        kSplatShininess.Init("_Shininess");
        kSplatSpecularTex.Init("_SpecularTex");
        kSplatMetallicTex.Init("_MetallicTex");
        InitSplatTable(kSplat, {"_Splat0", "_Splat1", "_Splat2", "_Splat3"});
        InitSplatTable(kSplatNormal, {"_Normal0", "_Normal1", "_Normal2", "_Normal3"});
        InitSplatTable(kSplatSpecular, {"_Specular0", "_Specular1", "_Specular2", "_Specular3"});
        InitSplatTable(kSplatMetallic, {"_Metallic0", "_Metallic1", "_Metallic2", "_Metallic3"});
        InitSplatTable(kSplatSmoothness, {"_Smoothness0", "_Smoothness1", "_Smoothness2", "_Smoothness3"});
        kSharedMainTex.Init("_MainTex");
        // The change message is the object model's kOnTerrainChanged ("OnTerrainChanged", options 1,
        // one "TerrainChangedFlags" int), defined with the other messages.
        (void)&Messages::kOnTerrainChanged;
        RegisterRuntimeInitializeAndCleanup::Register(&CreateSmallRecords, &DestroySmallRecords, 0, nullptr);
        RegisterRuntimeInitializeAndCleanup::Register(&CreateTerrainManager, &DestroyTerrainManager, 0, nullptr);
        kTreeWind.Init("_Wind");
        kTreeWindQuality.Init("_WindQuality");
        kTerrainTreeLightDirections.Init("_TerrainTreeLightDirections");
        kTerrainTreeLightColors.Init("_TerrainTreeLightColors");
        kTreeBillboardCameraRight.Init("_TreeBillboardCameraRight");
        kTreeBillboardCameraUp.Init("_TreeBillboardCameraUp");
        kTreeBillboardCameraFront.Init("_TreeBillboardCameraFront");
        kTreeBillboardCameraPos.Init("_TreeBillboardCameraPos");
        kTreeBillboardDistances.Init("_TreeBillboardDistances");
        kTerrainEngineBendTree.Init("_TerrainEngineBendTree");
        kTreeInstanceColor.Init("_TreeInstanceColor");
        kTreeInstanceScale.Init("_TreeInstanceScale");
        kSquashPlaneNormal.Init("_SquashPlaneNormal");
        kSquashAmount.Init("_SquashAmount");
        InitializeWindStatics();
        // The classes go in with the runtime's initialisation, before the engine numbers them
        // (the module list's registration runs after the numbering).
        RegisterRuntimeInitializeAndCleanup::Register(&RegisterTerrainClassesStep, nullptr, 0, nullptr);
    }
};
} // namespace terrainmodule_detail

// Names are queued until the property registry starts; the literals outlive that.
static terrainmodule_detail::TerrainStaticInitializer s_TerrainStaticInitializer;

MemoryPool* GetQuadTreeNodeRendererPool()
{
    return terrainmodule_detail::s_NodeRendererPool;
}

uint32_t GetQuadTreeNodeRendererPoolGeneration()
{
    return terrainmodule_detail::s_NodeRendererPoolGeneration;
}

TerrainSmallRecord* GetTerrainSmallRecord(int index)
{
    if (index < 0 || index >= kTerrainSmallRecordCount)
        return nullptr;
    return terrainmodule_detail::s_SmallRecords[index];
}

void RegisterTerrainClassImplementations()
{
    TerrainData::RegisterClassImplementation();
    Terrain::RegisterClass();
    TerrainCollider::RegisterClass();
    RegisterWindClasses();
    Tree::RegisterClass();
}

void RegisterTerrainClasses()
{
    RegisterTerrainClassImplementations();
    RegisterTerrainScriptingCalls();
}

namespace terrainmodule_detail
{
void TerrainModuleLateInitialize() {}
} // namespace terrainmodule_detail

void RegisterTerrainModule(ModuleCallbacks& callbacks)
{
    RegisterTerrainClasses();
    callbacks.initializeLate.Register(&terrainmodule_detail::TerrainModuleLateInitialize);
    callbacks.initialize.Register(&CreateTerrainPhysicsModule);
    callbacks.cleanup.Register(&DestroyTerrainPhysicsModule);
}
