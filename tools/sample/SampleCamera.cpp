#include "tools/sample/SampleCamera.h"

#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleNavAgents.h"
#include "tools/sample/SampleBlitShaders.h"
#include "tools/sample/SampleEffects.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleFonts.h"
#include "tools/sample/SampleClothAndCart.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleTerrain.h"
#include "tools/sample/SampleVideoShaders.h"
#include "tools/sample/SampleGIDebugShaders.h"
#include "engine/object/serialize/PersistentManager.h"

namespace samplecontent
{
namespace samplecamera_detail
{
const uint32_t kMainCameraTag = 5;
} // namespace samplecamera_detail

bool AddMainCamera(MadeObjects& level, SerializedFileWriter& writer)
{
    GameObject* go = static_cast<GameObject*>(level.Make(&TypeStorage::GameObject, kMainCameraObjectLocalID));
    Transform* transform = static_cast<Transform*>(level.Make(&TypeStorage::Transform, kMainCameraTransformLocalID));
    Camera* camera = static_cast<Camera*>(level.Make(&TypeStorage::Camera, kMainCameraLocalID));
    if (go == nullptr || transform == nullptr || camera == nullptr)
        return false;
    go->SetName("Main Camera");
    go->SetTag(samplecamera_detail::kMainCameraTag);
    go->SetSelfActive(true);
    go->AddComponentInternal(transform);
    transform->SetLocalPosition(Vector3f(0.0f, 1.0f, -10.0f));
    go->AddComponentInternal(camera);
    camera->SetDepth(-1.0f);
    // The physics showcase's layer is drawn by its own screen only.
    camera->SetCullingMask(~((1u << kSamplePhysicsLayer) | (1u << kSampleNavigationLayer) | (1u << kSampleTerrainLayer)));
    camera->SetFov(kMainCameraFieldOfView);
    camera->SetClearFlags(kCameraClearSolidColor);
    camera->SetBackgroundColor(ColorRGBAf(kMainCameraBackground[0], kMainCameraBackground[1], kMainCameraBackground[2],
                                          kMainCameraBackground[3]));
    writer.AddObject(kMainCameraObjectLocalID, *go);
    writer.AddObject(kMainCameraTransformLocalID, *transform);
    writer.AddObject(kMainCameraLocalID, *camera);
    return true;
}

void FillGraphicsManager(int slot, Object& manager)
{
    if (slot == kQualitySettingsSlot)
    {
        QualitySettings& quality = static_cast<QualitySettings&>(manager);
        quality.SetCurrentIndexRaw(kSampleQualityLevel);
        // The sample's realtime reflection probe (SampleReflection.h) refreshes at this level too.
        quality.GetCurrent().realtimeReflectionProbes = true;
    }
    // Every tier draws the forward path (a reset leaves the tiers at 0, the vertex-lit path);
    // the other graphics settings keep the values of their reset.
    if (slot == kGraphicsSettingsSlot)
    {
        GraphicsSettings& graphics = static_cast<GraphicsSettings&>(manager);
        for (int tier = 0; tier < 3; ++tier)
        {
            graphics.GetTierSettingsForWrite(tier).renderingPath = 1;
            // The sample's probe volume cubes (SampleReflection.h).
            graphics.GetTierSettingsForWrite(tier).enableLPPV = true;
        }
        // The screen-space shadow shader of the built-in resources.
        BuiltinShaderSettings& screenSpace = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinScreenSpaceShadows);
        screenSpace.m_Mode = 1;
        screenSpace.m_Shader.instanceID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(
            kSampleBuiltinResourcesStream, kSampleScreenSpaceShadowsLocalID);
        // The deferred shading path's light and final passes, in the sample's shaders file.
        BuiltinShaderSettings& deferred = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinDeferred);
        deferred.m_Mode = 1;
        deferred.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleDeferredShadingLocalID);
        // The deferred shading path's reflections, in the sample's shaders file.
        BuiltinShaderSettings& reflections = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinDeferredReflections);
        reflections.m_Mode = 1;
        reflections.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleDeferredReflectionsLocalID);
        // The legacy deferred lighting path's light passes, in the sample's shaders file.
        BuiltinShaderSettings& legacy = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinLegacyDeferred);
        legacy.m_Mode = 1;
        legacy.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSamplePrePassLightingLocalID);
        // The motion-vector passes, in the sample's shaders file.
        BuiltinShaderSettings& motion = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinMotionVectors);
        motion.m_Mode = 1;
        motion.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleMotionVectorsLocalID);
        // The depth-normals replacement shader, in the sample's shaders file.
        BuiltinShaderSettings& depthNormals = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinDepthNormals);
        depthNormals.m_Mode = 1;
        depthNormals.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, kSampleDepthNormalsLocalID);
        // The lights' halos and the lens flares, in the sample's effects file.
        BuiltinShaderSettings& halo = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinLightHalo);
        halo.m_Mode = 1;
        halo.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleEffectsFile, kSampleLightHaloLocalID);
        BuiltinShaderSettings& flare = graphics.GetBuiltinShaderSettingsForWrite(kBuiltinLensFlare);
        flare.m_Mode = 1;
        flare.m_Shader.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleEffectsFile, kSampleLensFlareLocalID);
        // The render steps' built-in shaders found by name (copies, volume marking, the deferred
        // depth-normals) are always included.
        for (long long id : {kSampleBlitCopyLocalID, kSampleBlitCopyDepthLocalID, kSampleBlitCopyFromArrayLocalID,
                             kSampleStencilWriteLocalID, kSampleCombineDepthNormalsLocalID})
        {
            ShaderRef included;
            included.instanceID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleShadersFile, id);
            graphics.GetAlwaysIncludedShaders().push_back(included);
        }
        // The terrain shaders, found by name by the terrain's splat materials.
        for (const SampleShader& shader : SampleTerrainShaders())
        {
            ShaderRef included;
            included.instanceID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleTerrainFile, shader.localID);
            graphics.GetAlwaysIncludedShaders().push_back(included);
        }
        // The video decode shader, found by name when a video plays.
        {
            ShaderRef included;
            included.instanceID =
                GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleVideoFile, kSampleVideoDecodeShaderLocalID);
            graphics.GetAlwaysIncludedShaders().push_back(included);
        }
        // The GI debug view's shaders, found by name when the view draws.
        for (const SampleShader& shader : SampleGIDebugShaders())
        {
            ShaderRef included;
            included.instanceID = GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleGIDebugFile, shader.localID);
            graphics.GetAlwaysIncludedShaders().push_back(included);
        }
        // The sample's variant collection is warmed up during the graphics start-up.
        VariantCollectionRef collection;
        collection.instanceID =
            GetPersistentManager().GetInstanceIDFromPathAndLocalID(kSampleMaterialsFile, kSampleWarmupCollectionLocalID);
        graphics.GetPreloadedShaders().push_back(collection);
    }
}
} // namespace samplecontent
