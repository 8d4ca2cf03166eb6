// Process entry of the client: the application shell (QuarnAppController.h) runs the engine
// from the application folder's player data under the platform layer's application.
#include "Classes/PlayerPrefs.h"
#include "Classes/QuarnAppController.h"
#include "platform/pal/EndSignals.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/effects/CameraOverlays.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioEffectHost.h"
#include "engine/audio/AudioModule.h"
#include "engine/animation/animator/Animator.h"
#include "engine/animation/animator/bindings/AnimatorBindings.h"
#include "engine/animation/module/RuntimeAnimatorController.h"
#include "engine/animation/module/AnimatedPropertyEvaluator.h"
#include "engine/animation/module/KinemoAnimation.h"
#include "engine/animation/module/SkinPoseJob.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/animation/rorarur/AnimatorAssetClasses.h"
#include "engine/animation/director/Playable.h"
#include "engine/graphics/renderer/BlendshapePropertyBinding.h"
#include "engine/particles/ParticleSystemPropertyBinding.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/animation/director/DirectorManager.h"
#include "engine/animation/director/component/PlayableDirector.h"
#include "engine/animation/managed/AudioPlayableValues.h"
#include "engine/animation/timeline/tracks/TimelineTracks.h"
#include "engine/animation/director/component/PlayableDirectorModule.h"
#include "engine/animation/director/component/bindings/PlayableDirectorBindings.h"
#include "engine/animation/managed/AnimationPlayableBindings.h"
#include "engine/animation/managed/AnimationPlayableValues.h"
#include "engine/animation/timeline/SequencePlayable.h"
#include "engine/animation/director/bindings/PlayableScriptingClasses.h"
#include "engine/startup/NativePlugins.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/text/bindings/FontBindings.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"
#include "engine/navigation/settings/NavigationModule.h"
#include "engine/graphics/procedural/ProceduralModule.h"
#include "engine/video/player/VideoManager.h"
#include "engine/video/platform/PixelBufferBlitter.h"
#include "Classes/Quarn/DisplayManager.h"
#include "engine/text/bindings/TextGeneratorBindings.h"
#include "engine/text/layout/TextComponents.h"
#include "engine/text/layout/TextRenderingModule.h"
#include "Classes/Quarn/SystemFont.h"
#include "Classes/UI/KeyboardOnScreen.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/json/managed/JSONSerializeModule.h"
#include "engine/cloth/ClothModule.h"
#include "engine/vehicles/VehiclesModule.h"
#include "engine/vr/VRModule.h"
#include "engine/physics/PhysicsModule.h"
#include "engine/physics2d/Physics2DHooks.h"
#include "engine/physics/PhysicsQuery.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/physics2d/Rigidbody2D.h"
#include "engine/physics/PhysicsQueries.h"
#include "engine/lighting/LightingModule.h"
#include "engine/terrain/TerrainModule.h"
#include "engine/network/NetworkManager.h"
#include "engine/connect/QuarnConnectSettings.h"
#include "engine/social/GameCenterBridge.h"
#include "engine/lighting/bindings/LightBindings.h"
#include "engine/particles/ParticleModule.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/meshshape/ParticleMeshShapeProvider.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/legacy/LegacyParticles.h"
#include "engine/physics/Rigidbody.h"
#include "engine/object/ClassTypes.h"
#include "engine/animation/legacy/Animation.h"
#include "engine/animation/legacy/LegacyCurveTargets.h"
#include "engine/animation/legacy/scripting/AnimationScriptingClasses.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/sprites/SpriteModule.h"
#include "engine/imgui/IMGUIModule.h"
#include "engine/graphics/camera/ScreenCapture.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/lighting/LightingServices.h"
#include "engine/graphics/billboards/BillboardRenderer.h"
#include "engine/graphics/commandbuffers/CameraCommandBuffers.h"
#include "engine/graphics/commandbuffers/bindings/CommandBufferBindings.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/sprites/Sprite.h"
#include "engine/graphics/shadows/ShadowMapRendering.h"
#include "engine/graphics/shadows/ShadowsModule.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/web/scripting/WebRequestScripting.h"
#include "engine/webrequest/QuarnWebRequestManager.h"
#include "framework/native/NativeChannelAgent.h"
#include "game/GameBootstrap.h"
#include "lua/bind/native/generated/LuaNativeBinder.h"
#include "platform/managed/Class.h"
#include "platform/managed/Format.h"
#include "game/GameNames.h"

// The engine modules linked into the client, in the order their start-up and clean-up run.
// A SIGTERM that comes while the libraries load and the statics are made waits for the watcher
// (QuarnMain starts it) and gets the orderly end, instead of killing the client without it.
PAL_HOLD_END_SIGNALS_FROM_THE_START();

static const ModuleRegistrationFunction kClientModules[] = {
    &RegisterJSONSerializeModule,
    &RegisterWebRequestModule,
    &RegisterAudioModule,
    &RegisterClothModule,
    &RegisterVehiclesModule,
    &RegisterPhysicsModule,
    &RegisterLightingModule,
    &RegisterGIModule,
    &RegisterUIModule,
    &RegisterParticlesModule,
    &RegisterLegacyParticlesModule,
    &RegisterDirectorModule,
    &RegisterAnimationModule,
    &RegisterAnimatorModule,
    &RegisterPlayableDirectorModule,
    &TextRendering::RegisterTextRenderingModule,
    &RegisterCommandBufferModule,
    &RegisterShadowsModule,
    &RegisterSpritesModule,
    &RegisterPhysics2DModule,
    &RegisterScreenCaptureModule,
    &RegisterIMGUIModule,
    &RegisterNavigationModule,
    &RegisterVideoModuleCallbacks,
    &RegisterTerrainModule,
    &RegisterVRModule,
    &RegisterNetworkModule,
    &RegisterConnectModule,
    &RegisterProceduralMaterialsModule,
    &RegisterSocialModule,
};

// The native bridge's wrapped classes and delegate types, bound with the game's others.
static void BindNativeWrappers(VelmoraLua::LuaState* state)
{
    LuaNativeBinder::Bind(state);
    LuaNativeBinder::InitDelegates();
}

// The crash-reporting client's channel: the native bridge's channel identifier.
static std::string NativeChannelId()
{
    managed::Ref<managed::String> id = VelmoraNative::NativeChannelAgent::GetChannelID();
    return id ? managed::Utf8Of(managed::ViewOf(id.Get())) : std::string();
}

// The quality level's preference, kept in the player preferences.
static int32_t GetQualityPreference(const char* key, int32_t defaultValue)
{
    return PlayerPrefs::GetInt(core::string(key), defaultValue);
}
static void SetQualityPreference(const char* key, int32_t value)
{
    PlayerPrefs::SetInt(core::string(key), value);
}

// The font system's questions about installed fonts, answered by the platform layer.
static TextRendering::PlatformFontMatch FindPlatformFontFile(const core::string& family, bool bold, bool italic)
{
    QuarnSystemFontMatch match = QuarnFindSystemFont(family, bold, italic ? 1 : 0);
    TextRendering::PlatformFontMatch result;
    result.name = match.name;
    result.family = match.family;
    result.style = match.style;
    result.path = match.path;
    result.bold = match.bold != 0;
    result.italic = match.italic != 0;
    return result;
}
static const char* const* PlatformFallbackFontNames()
{
    return QuarnPlatformFallbackFontNames(); // null-terminated
}

int main(int argc, const char** argv)
{
    SetModuleRegistrationList(kClientModules, int(sizeof(kClientModules) / sizeof(kClientModules[0])));
    // The platform player's frames become textures of the main display's share group.
    SetPixelBufferGLContextProvider(&GetMainDisplayGLESContext);
    // Modules that register themselves when the runtime starts are only linked when the program
    // names them: the scripting side of web requests (its calls now, its classes when the
    // engine assembly opens).
    RegisterWebRequestScriptingCalls();
    // The cameras' and the graphics settings' calls, and the quality level's preference.
    RegisterGraphicsScriptingCalls();
    // The platform layer answers the pointer and the buttons: the mouse messages reach the
    // objects under the pointer once a frame.
    {
        CoreFrameHooks frameHooks = GetCoreFrameHooks();
        frameHooks.sendMouseEvents = &PlayerSendMouseEvents;
        SetCoreFrameHooks(frameHooks);
    }
    // The playable graph, handle and output calls (their value classes when the assembly opens).
    RegisterPlayableScriptingCalls();
    // The director component and its script calls (its class when the assembly opens).
    RegisterPlayableDirectorClass();
    RegisterPlayableDirectorScriptingCalls();
    // The animation playables' script calls and value classes.
    RegisterAnimationPlayableScriptingCalls();
    managed::AddAssemblyRegistration("QuarnEngine.dll", [](managed::Image&) {
        QuarnEngine::Animations::RegisterAnimationPlayableValueClasses();
    });
    // The timeline module's classes and its track kinds, made when their assembly opens; the
    // managed AudioSettings (the audio module raises its configuration event by name).
    QuarnEngine::Timeline::RegisterTimelineTrackKinds();
    QuarnEngine::RegisterAudioSettingsClass();
    // A camera's RaycastTry asks the 3D physics module's scene query (no 2D physics is linked).
    GetCameraRaycastHooks().raycast = &RaycastFirstGameObject;
    // Lens flares are hidden by colliders on the rays to them (asked from the visibility jobs).
    GetCameraEffectHooks().raycastAny = [](const Vector3f& origin, const Vector3f& direction, float distance,
                                           uint32_t layerMask) -> bool {
        PhysicsQuery* query = GetPhysicsQuery();
        return query != nullptr && distance > 0.0f &&
               query->RaycastTest(PhysicsRay{origin, direction}, distance, layerMask, 0);
    };
    // Lights keep their command buffers as counted handles of the command-buffer module.
    GetLightingServices().retainCommandBuffer = &RetainCommandBuffer;
    GetLightingServices().releaseCommandBuffer = &ReleaseCommandBuffer;
    // Shadow rendering runs the lights' shadow-map events with its own shader state.
    GetShadowRenderHooks().executeCommandBuffer = &ExecuteCommandBuffer;
    GetShadowRenderHooks().retainCommandBuffer = &RetainCommandBuffer;
    GetShadowRenderHooks().releaseCommandBuffer = &ReleaseCommandBuffer;
    // Shadow passes draw billboards facing the light; the camera's values come back afterwards.
    GetShadowRenderHooks().saveBillboardState = &SaveBillboardCameraStateForShadows;
    GetShadowRenderHooks().setBillboardParameters = &SetShadowBillboardCameraParams;
    GetShadowRenderHooks().restoreBillboardState = &RestoreBillboardCameraStateAfterShadows;
    GetLightBindingHooks().commandBufferOf = [](managed::Object* wrapper) -> void* { return CommandBufferOfWrapper(wrapper); };
    GetLightBindingHooks().wrapCommandBuffer = &WrapCommandBuffer;
    // Particle emitters inherit the velocity of the rigid body they ride on (their own or a
    // parent's; 3D first, then 2D; a kinematic body does not count).
    GetParticleModuleServices().findRigidbody = [](ParticleSystem& system, Vector3f& velocity,
                                                   Vector3f& position) -> bool {
        IPhysics* physics = GetIPhysics();
        IPhysics2D* physics2D = GetIPhysics2D();
        GameObject* go = system.GetGameObjectPtr();
        if ((physics == nullptr && physics2D == nullptr) || go == nullptr)
            return false;
        for (Transform* t = go->QueryTransform(); t != nullptr; t = t->GetParent())
        {
            GameObject* owner = t->GetGameObjectPtr();
            if (owner == nullptr)
                continue;
            Component* c = physics != nullptr ? owner->QueryComponentByType(&TypeStorage::Rigidbody) : nullptr;
            if (c != nullptr)
            {
                Rigidbody& body = static_cast<Rigidbody&>(*c);
                if (physics->IsBodyKinematic(body))
                    return false;
                float v[3];
                physics->GetBodyVelocity(body, v);
                velocity = Vector3f(v[0], v[1], v[2]);
                position = t->GetLocalToWorldMatrix().GetPosition();
                return true;
            }
            Component* c2 = physics2D != nullptr ? owner->QueryComponentByType(&TypeStorage::Rigidbody2D) : nullptr;
            if (c2 != nullptr)
            {
                Rigidbody2D& body = static_cast<Rigidbody2D&>(*c2);
                if (physics2D->IsRigidbodyKinematic(body))
                    return false;
                float v[2];
                physics2D->GetRigidbodyVelocity(body, v);
                velocity = Vector3f(v[0], v[1], 0.0f);
                position = t->GetLocalToWorldMatrix().GetPosition();
                return true;
            }
        }
        return false;
    };
    // Mesh shapes of particle systems emit from meshes of the mesh classes.
    InstallParticleMeshShapeProvider();
    // Particle world collision shares the current quality level's raycast budget.
    GetParticleModuleServices().particleRaycastBudget = []() -> int32_t {
        QualitySettings* quality = GetQualitySettingsPtr();
        return quality != nullptr ? quality->GetCurrent().particleRaycastBudget : 0;
    };
    // The audio clip and component classes' factories go in before the engine numbers its
    // classes; quitting the player stops every audio source.
    RegisterAudioClipClasses();
    RegisterAudioComponentClasses();
    PlayerStartupHooks startupHooks = GetPlayerStartupHooks();
    startupHooks.stopAllAudio = &StopAllAudioSources;
    SetPlayerStartupHooks(startupHooks);
    // The native plug-ins' audio effects reach the effect registry.
    AudioPluginLibraryList audioPlugins;
    audioPlugins.count = &GetNativePluginCount;
    audioPlugins.definitions = &GetNativePluginAudioEffectDefinitions;
    SetAudioPluginLibraryList(audioPlugins);
    // The animation clip and its base classes, so that clips in the player's data load.
    RegisterAnimationClipClasses();
    // The animator assets (controllers, overrides, avatars, masks), and the animation module's
    // interface before the classes start: renderers, sprites, particles, lights and behaviours
    // register their animation binders at their own start-up.
    RegisterAnimatorAssetClasses();
    RegisterAnimatorClass();
    AnimationModuleStartup();
    // The legacy Animation component (its class start-up opens the module's update lists, the clip
    // hook and the network provider), its scripting side, and what it needs of renderers and materials.
    RegisterLegacyAnimationClasses();
    RegisterLegacyAnimationScripting();
    GetLegacyRendererHooks().materialCount = [](Object& renderer) {
        return static_cast<Renderer&>(renderer).GetMaterialCount();
    };
    GetLegacyRendererHooks().materialInstance = [](Object& renderer, int index) -> Object* {
        return PPtr<Material>(static_cast<Renderer&>(renderer).GetMaterialInstance(index, 0)).Dereference();
    };
    GetLegacyRendererHooks().isVisibleInScene = [](Object& renderer) {
        return static_cast<Renderer&>(renderer).IsVisibleInScene();
    };
    GetLegacyMaterialHooks().setFloat = [](Object& material, int32_t id, float value) {
        static_cast<Material&>(material).SetFloat(id, value);
    };
    GetLegacyMaterialHooks().setColorComponent = [](Object& material, int32_t id, int component, float value) {
        static_cast<Material&>(material).SetColorIndexed(id, component, value);
    };
    GetLegacyMaterialHooks().setTextureScaleOffsetComponent = [](Object& material, int32_t id, int component,
                                                                 float value) {
        static_cast<Material&>(material).SetTextureScaleOffsetComponent(id, component, value);
    };
    GetRendererAnimationHooks().registerBinding = &RegisterCustomAnimationBinding;
    GetRendererAnimationHooks().unregisterBinding = &UnregisterCustomAnimationBinding;
    GetSpriteRendererAnimationHooks().registerBinding = &RegisterCustomAnimationBinding;
    GetSpriteRendererAnimationHooks().unregisterBinding = &UnregisterCustomAnimationBinding;
    {
        // The 2D colliders fit themselves to the object's renderer and follow sliced and tiled
        // sprites through the sprite module.
        Physics2DRendererHooks hooks = GetPhysics2DRendererHooks();
        hooks.getSpriteTilingProperty = &GetSpriteRendererTilingProperty;
        hooks.getSpriteRendererBounds = &GetSpriteRendererSpriteBounds;
        hooks.getSpritePhysicsOutline = &GetSpriteRendererPhysicsOutline;
        hooks.getRendererLocalBounds = [](GameObject& go, Vector3f& center, Vector3f& extents) {
            AABB bounds;
            if (!CalculateLocalBoundsFromRenderer(go, bounds))
                return false;
            center = bounds.center;
            extents = bounds.extent;
            return true;
        };
        hooks.generateTiledColliderOutlines = &GenerateTiledColliderOutlinesNow;
        hooks.generateTiledColliderBox = &GenerateTiledColliderBoxNow;
        SetPhysics2DRendererHooks(hooks);
    }
    GetParticleBindingHooks().registerBinding = &RegisterCustomAnimationBinding;
    GetParticleBindingHooks().unregisterBinding = &UnregisterCustomAnimationBinding;
    GetBlendshapeBindingHooks().registerBinding = &RegisterCustomAnimationBinding;
    GetBlendshapeBindingHooks().unregisterBinding = &UnregisterCustomAnimationBinding;
    GetLightingServices().registerAnimationBinding = [](const Type* type, IAnimationBinding* binding) {
        RegisterCustomAnimationBinding(type, kLightCustomBindingType, binding);
    };
    GetLightingServices().unregisterAnimationBinding = [](const Type* type) { UnregisterCustomAnimationBinding(type, kLightCustomBindingType); };
    {
        ManagedBehaviourModuleHooks behaviourHooks = GetManagedBehaviourModuleHooks();
        behaviourHooks.registerAnimationBinding = &RegisterCustomAnimationBinding;
        behaviourHooks.unregisterAnimationBinding = &UnregisterCustomAnimationBinding;
        SetManagedBehaviourModuleHooks(behaviourHooks);
    }
    // The skin pose job reads a skinned mesh's bind poses and drops the reference it was given.
    GetSkinPoseHooks().bindPoses = [](SharedMeshData* mesh, int32_t* count) -> const float* {
        *count = int32_t(mesh->bindPose.size());
        return mesh->bindPose.empty() ? nullptr : mesh->bindPose.data()->m_Data;
    };
    GetSkinPoseHooks().releaseSharedMesh = [](SharedMeshData* mesh) { mesh->Release(); };
    // Script playables animate their own fields from a clip through the module's evaluators.
    // Straight to the module's functions: evaluators made before its clean-up are still freed after it.
    GetPlayableAnimationHooks().createEvaluator = [](AnimationClip* clip,
                                                     ScriptingObjectPtr instance) -> AnimatedPropertyEvaluator* {
        return ::CreateAnimatedPropertyEvaluator(clip, instance);
    };
    GetPlayableAnimationHooks().evaluate = [](AnimatedPropertyEvaluator* evaluator, ScriptingObjectPtr instance,
                                              float time) { EvaluateAnimatedProperties(evaluator, instance, time); };
    GetPlayableAnimationHooks().destroyEvaluator = [](AnimatedPropertyEvaluator* evaluator) {
        ::DestroyAnimatedPropertyEvaluator(evaluator);
    };
    GetAnimatedPropertyFieldHooks().bindField = [](const char* path, void* instance, int32_t* type,
                                                   int32_t* offset) -> bool {
        const ScriptFieldBinding binding = Playable::BindScriptField(path, static_cast<ScriptingObjectPtr>(instance));
        *type = binding.valueType;
        *offset = binding.offset;
        return binding.valueType != kScriptFieldNone;
    };
    GetAnimatedPropertyFieldHooks().writeField = [](int32_t type, int32_t offset, void* instance, float value) {
        ScriptFieldBinding binding;
        binding.valueType = type;
        binding.offset = offset;
        Playable::WriteScriptField(binding, static_cast<ScriptingObjectPtr>(instance), value);
    };
    // The lights and the render settings (their class start-up makes the light list), and their
    // script calls.
    RegisterLightingClasses();
    RegisterLightingScriptingCalls();
    // The Animator's script calls (its parameters by name and id).
    RegisterAnimatorScriptingCalls();
    // The particle system class, its stored field rename and its script calls.
    RegisterParticleClasses();
    // The particle system renderer: its class, the renderer hooks of the particle system, its
    // geometry batches and drawing.
    RegisterParticleSystemRendererClass();
    // The legacy particle family (emitters, animator, world collider, renderer of type 4).
    RegisterLegacyParticleClasses();
    // The canvas, canvas group and canvas renderer classes (the first scene's overlay canvas)
    // and their script calls, before the engine numbers its classes.
    UI::RegisterUIClasses();
    // The sprite classes before the numbering too: the managers' preload table loads the UI
    // panel's sprites before the modules run.
    RegisterSpriteClasses();
    RegisterSpriteRendererClass();
    RegisterSortingGroupClass();
    RegisterSpriteMaskClass();
    // The navigation settings and data before the numbering: the managers file and the first
    // scene carry them.
    RegisterNavigationClasses();
    // The font class (its class start-up starts FreeType) and the font's script calls.
    TextRendering::RegisterFontClass();
    RegisterFontScriptingCalls();
    // The text rendering module's classes (TextMesh, GUIText) and the UI text generator's calls.
    TextRendering::RegisterTextComponentClasses();
    RegisterTextGeneratorScriptingCalls();
    TextRendering::RegisterTextMeshScriptingCalls();
    TextRendering::GetFontServices().findPlatformFontFile = &FindPlatformFontFile;
    TextRendering::GetFontServices().getPlatformFallbackFontNames = &PlatformFallbackFontNames;
    GetQualitySettingsHooks().getIntPreference = &GetQualityPreference;
    GetQualitySettingsHooks().setIntPreference = &SetQualityPreference;
    // A single scene load hides the on-screen keyboard a script of the old scene opened.
    GetSceneLoadHooks().hideKeyboard = &HideKeyboardOnSceneLoad;
    // The game's classes (the first scene's bootstrap) join the runtime when the scripting
    // manager opens the game's assembly; the framework's and the Lua bridge's script classes
    // (the scheduler, the per-frame looper) with theirs.
    managed::AddAssemblyRegistration(gamenames::kGameAssembly, &VelmoraGame::RegisterGameAssembly);
    managed::AddAssemblyRegistration(gamenames::kFrameworkAssembly, &VelmoraGame::RegisterFrameworkScripts);
    managed::AddAssemblyRegistration(gamenames::kLuaAssembly, &VelmoraGame::RegisterLuaScripts);
    VelmoraGame::SetNativeWrapperBinder(&BindNativeWrappers);
    VelmoraGame::SetNativeChannelIdSource(&NativeChannelId);
    return QuarnMain(argc, argv);
}
