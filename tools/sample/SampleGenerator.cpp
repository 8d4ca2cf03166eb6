#include "engine/animation/legacy/Animation.h"
#include "tools/sample/SampleGenerator.h"

#include <filesystem>
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/timeline/tracks/TimelineTracks.h"
#include "engine/lighting/LightingModule.h"
#include "tools/sample/SampleGI.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/cloth/Cloth.h"
#include "engine/vehicles/WheelCollider.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioModule.h"
#include "engine/animation/animator/Animator.h"
#include "tools/sample/SampleAnimation.h"
#include "tools/sample/SampleCompute.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "tools/sample/SampleImages.h"
#include "tools/sample/SampleLoadingView.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleSkinning.h"
#include "tools/sample/SampleVideoShaders.h"
#include "tools/sample/SampleGIDebugShaders.h"
#include "tools/sample/SampleStreaming.h"
#include "tools/sample/SampleCardboard.h"
#include "tools/sample/SampleTextureKinds.h"
#include "tools/sample/SampleParticles.h"
#include "tools/sample/SampleNavigation.h"
#include "tools/sample/SampleVideo.h"
#include "tools/sample/SampleProjector.h"
#include "tools/sample/SampleSprites.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteMask.h"
#include "tools/sample/SamplePicture.h"
#include "tools/sample/SampleProcedural.h"
#include "engine/graphics/procedural/ProceduralModule.h"
#include "tools/sample/SampleBillboard.h"
#include "tools/sample/SampleWind.h"
#include "tools/sample/SampleTerrain.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/terrain/Tree.h"
#include "engine/terrain/wind/WindModule.h"
#include "tools/sample/SampleReflection.h"
#include "tools/sample/SampleEffects.h"
#include "tools/sample/SampleSceneHelpers.h"
#include "tools/sample/SampleSplash.h"
#include "tools/sample/SampleDisplayCube.h"
#include "tools/sample/SampleNetwork.h"
#include "engine/network/NetworkManager.h"
#include "tools/sample/SamplePrimitives.h"
#include "tools/sample/SampleTextures.h"
#include "tools/sample/SampleGUISkin.h"
#include "engine/imgui/bindings/IMGUIBindings.h"

#include "engine/navigation/settings/NavigationModule.h"

namespace samplegenerator_detail
{
bool AddBuiltinExtras(const char* streamPath, std::vector<std::pair<long long, Object*>>& owned)
{
    return samplecontent::AddSampleBuiltinPrimitives(streamPath, owned) &&
           samplecontent::AddSampleSplashLogo(streamPath, owned) && samplecontent::AddSampleWatermark(streamPath, owned) &&
           samplecontent::AddSampleGUISkin(streamPath, owned);
}
} // namespace samplegenerator_detail

namespace samplecontent
{
bool StartSampleEngine(const char* dataFolder)
{
    // Before the classes are numbered: the sample's clips, listener and sources are written and
    // read back.
    RegisterAnimationClipClasses();
    RegisterLegacyAnimationClasses();
    // The sample's animator controller is written and read back with the animator asset classes.
    RegisterAnimatorAssetClasses();
    // The first scene's animated object carries an Animator.
    RegisterAnimatorClass();
    // The first scene's director plays a timeline written with the timeline's track kinds.
    RegisterPlayableDirectorClass();
    QuarnEngine::Timeline::RegisterTimelineTrackKinds();
    RegisterAudioClipClasses();
    RegisterAudioComponentClasses();
    // The scene's lights and render settings are written with the engine's own classes.
    RegisterLightingClasses();
    // The built-in font is written with the engine's own class.
    TextRendering::RegisterFontClass();
    // The scene's text label is written with the text module's TextMesh.
    TextRendering::RegisterTextComponentClasses();
    // The scene's canvas is written with the UI module's classes.
    UI::RegisterUIClasses();
    // The scene's particle effect is written with the particle module's class and its renderer.
    RegisterParticleClasses();
    RegisterParticleSystemRendererClass();
    RegisterLegacyParticleClasses();
    // The sample's compute shader is written with the engine's own class.
    RegisterComputeShaderClass();
    // The project's 2D physics settings are written with the 2D physics module's class.
    RegisterPhysics2DClasses();
    // The project's navigation settings, the scene's and the baked navigation mesh.
    RegisterNavigationClasses();
    // The sample's sprite sheet and sprites are written with the sprite module's class.
    RegisterSpriteClasses();
    // The cloth flag and the cart's wheels.
    Cloth::RegisterClass();
    WheelCollider::RegisterClass();
    // The 2D body's sorting group and sprite mask.
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    // The procedural package, texture and material.
    RegisterProceduralClasses();
    // The wind zones, the wind asset and the swaying tree.
    RegisterWindClasses();
    Tree::RegisterClass();
    // The terrain data and the terrain component.
    RegisterTerrainClassImplementations();
    // The network manager's settings, the display cube's network view and the network prefab.
    RegisterNetworkClasses();
    PlayerInitRuntime();
    // The built-in resources carry the GUI's default skin, written with the GUI's classes.
    RegisterIMGUIScriptingCalls();
    if (!InitializeScriptingRuntime(dataFolder, dataFolder, 0, nullptr))
        return false;
    if (!InitializeEngineNoGraphics())
        return false;
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    return true;
}

bool GenerateSampleProject(const std::string& root, const ProjectSettings& settings, std::string& error)
{
    namespace fs = std::filesystem;
    const std::string data = root + "/Data";
    const std::string raw = data + "/Raw";
    std::error_code ec;
    // The streaming assets are written whole each time: files of an earlier run (a bundle of an
    // older hash) would otherwise stay and enter the package list.
    fs::remove_all(raw, ec);
    fs::create_directories(raw, ec);
    if (ec)
    {
        error = "cannot create " + raw + ": " + ec.message();
        return false;
    }
    if (!WriteManagersFiles(data, settings))
    {
        error = "writing the managers files failed";
        return false;
    }
    if (!WriteFirstScene(data, settings))
    {
        error = "writing the first scene failed";
        return false;
    }
    for (const ProjectSettings::ExtraScene& scene : settings.extraScenes)
        if (scene.write != nullptr && !scene.write(data, settings))
        {
            error = "writing the scene " + scene.path + " failed";
            return false;
        }
    if (!WriteSampleShaders(data))
    {
        error = "writing the sample shaders failed";
        return false;
    }
    // The built-in resources carry the six primitive meshes GameObject.CreatePrimitive loads and
    // the splash's engine logo and the deferred lights' three volume meshes.
    SetSampleBuiltinResourceExtras(&samplegenerator_detail::AddBuiltinExtras);
    const bool builtinWritten = WriteSampleBuiltinResources(data);
    SetSampleBuiltinResourceExtras(nullptr);
    if (!builtinWritten)
    {
        error = "writing the built-in resources failed";
        return false;
    }
    if (!WriteSampleMaterials(data))
    {
        error = "writing the sample materials failed";
        return false;
    }
    if (!WriteSampleTextures(data))
    {
        error = "writing the sample textures failed";
        return false;
    }
    if (!WriteSampleNavMeshAssets(data))
    {
        error = "writing the sample navigation mesh failed";
        return false;
    }
    if (!WriteSampleVideoResource(data))
    {
        error = "writing the sample video failed";
        return false;
    }
    if (!WriteSampleProjectorAssets(data))
    {
        error = "writing the sample projector's texture and material failed";
        return false;
    }
    if (!WriteSampleParticleAssets(data))
    {
        error = "writing the sample particles' texture and material failed";
        return false;
    }
    if (!WriteSampleSpriteAssets(data))
    {
        error = "writing the sample sprites failed";
        return false;
    }
    if (!WriteSamplePictureAssets(data))
    {
        error = "writing the sample pictures' mesh, textures and materials failed";
        return false;
    }
    if (!WriteSampleProceduralAssets(data))
    {
        error = "writing the sample's procedural package, texture and material failed";
        return false;
    }
    if (!WriteSampleBillboardAssets(data))
    {
        error = "writing the sample billboard's shader, material and asset failed";
        return false;
    }
    if (!WriteSampleWindAssets(data))
    {
        error = "writing the sample wind's shader, material and asset failed";
        return false;
    }
    if (!WriteSampleTerrainAssets(data))
    {
        error = "writing the sample terrain's shaders, textures and terrain data failed";
        return false;
    }
    if (!WriteSampleReflectionAssets(data))
    {
        error = "writing the sample reflection shaders and materials failed";
        return false;
    }
    if (!WriteSampleEffectAssets(data))
    {
        error = "writing the sample effect shaders failed";
        return false;
    }
    if (!WriteSampleVideoShaders(data))
    {
        error = "writing the sample's video decode shader failed";
        return false;
    }
    if (!WriteSampleGIDebugShaders(data))
    {
        error = "writing the sample's GI debug shaders failed";
        return false;
    }
    if (!WriteSampleGIShowcaseAssets(data))
    {
        error = "writing the sample's GI showcase assets failed";
        return false;
    }
    if (!WriteSampleSceneHelperAssets(data))
    {
        error = "writing the sample's shadow and footprint assets failed";
        return false;
    }
    if (!WriteSampleComputeShaders(data))
    {
        error = "writing the sample compute shader failed";
        return false;
    }
    if (!WriteSampleMeshes(data))
    {
        error = "writing the sample meshes failed";
        return false;
    }
    if (!WriteSampleNetwork(data))
    {
        error = "writing the sample network prefab failed";
        return false;
    }
    if (!WriteSampleSkinnedMeshes(data))
    {
        error = "writing the sample skinned mesh failed";
        return false;
    }
    if (!WriteSampleAnimation(data))
    {
        error = "writing the sample animation clips failed";
        return false;
    }
    if (!WriteSampleTextureKinds(data))
    {
        error = "writing the sample sky and texture array failed";
        return false;
    }
    if (!WriteSampleGIData(data))
    {
        error = "writing the first scene's GI data failed";
        return false;
    }
    if (!WriteSampleImages(raw))
    {
        error = "writing the sample images failed";
        return false;
    }
    if (!WriteLoadingViewFiles(raw))
    {
        error = "writing the loading view's background and font failed";
        return false;
    }
    if (!WriteBundleFolder(raw, error))
        return false;
    if (!WriteStreamingAssets(raw, error))
        return false;
    if (!WriteBundleProperties(root, settings, error))
        return false;
    if (!WriteCardboardProfile(root, error))
        return false;
    return true;
}
} // namespace samplecontent
