// The object model started once for the terrain tests, with the terrain data class registered and
// what tree prefabs are made of: game objects with transforms, meshes, mesh and billboard
// renderers, LOD groups, shaders and materials.
#include <gtest/gtest.h>
#include "engine/graphics/billboards/BillboardAsset.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/terrain/Terrain.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/terrain/TerrainData.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/WindModule.h"

namespace terraintestenvironment
{
class TerrainEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        TerrainData::RegisterClassImplementation();
        Terrain::RegisterClass();
        RegisterWindClasses();
        Tree::RegisterClass();
        RegisterParticleSystemClasses();
        RegisterCameraClass();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterMeshClass();
        RegisterLODGroupClass();
        RegisterBillboardAssetClass();
        RegisterBillboardRendererClass();
        RegisterLightmapSettingsClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetTypeRegistry()->PostInitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallNamedObjectTransfers();
        InstallTransformTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
        if (GetShaderTagCount() == 0)
            InitShaderTags();
    }
    void TearDown() override
    {
        UnregisterParticleSystemClasses();
        GetTypeRegistry()->CleanupAllClasses();
        DestroyTransformDispatches();
        CleanupObjectModelRuntime();
    }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TerrainEnvironment);
} // namespace terraintestenvironment
