#include "tests/game/world/WorldTestSupport.h"

#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/TagManager.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Gradient.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/behaviour/ManagedBehaviour.h"
#include "game/ui/FlyToTarget.h"
#include "game/world/DistanceCulling.h"
#include "game/world/DistanceScaler.h"
#include "game/world/GameCamera.h"
#include "game/world/GameWorld.h"
#include "game/world/GradientSkybox.h"
#include "game/world/GroundMover.h"
#include "game/world/MeshEffectDrawer.h"
#include "game/world/OrbitCamera.h"
#include "game/world/RendererGroup.h"
#include "game/world/TransformFollowers.h"
#include "game/world/VerticalFog.h"
#include "game/world/interaction/InteractionRegistration.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "game/GameNames.h"

void RegisterObjectBindings();
void RegisterTransformBindings();
void RegisterRuntimeBindings();
void RegisterCameraClass();
void RegisterShaderScriptingCalls();

namespace worldtestsupport
{
std::vector<GroundPatch>& Ground()
{
    static std::vector<GroundPatch> ground;
    return ground;
}
FakeSceneFog& SceneFogState()
{
    static FakeSceneFog fog;
    return fog;
}

std::vector<MeshDraw>& MeshDraws()
{
    static std::vector<MeshDraw>* draws = new std::vector<MeshDraw>();
    return *draws;
}

FakeRenderSettings& RenderSettingsState()
{
    static FakeRenderSettings* settings = new FakeRenderSettings();
    return *settings;
}
int& UnloadedAssets()
{
    static int count = 0;
    return count;
}
int& RaycastCount()
{
    static int count = 0;
    return count;
}

namespace worldtestsupport_detail
{
using QuarnEngine::RaycastHit;
using QuarnEngine::Vector3;

// Downward rays only (what the world components cast): every patch under the origin on a
// layer of the mask, nearest first.
int Hits(const Vector3& origin, const Vector3& direction, float maxDistance, int32_t mask, RaycastHit* out, int room)
{
    ++RaycastCount();
    if (direction.y >= 0.0f)
        return 0;
    std::vector<GroundPatch> found;
    for (const GroundPatch& p : Ground())
        if ((uint32_t(mask) & (1u << (uint32_t(p.layer) & 31u))) != 0 && origin.x >= p.x0 && origin.x <= p.x1 &&
            origin.z >= p.z0 && origin.z <= p.z1 && p.y <= origin.y && origin.y - p.y <= maxDistance)
            found.push_back(p);
    std::sort(found.begin(), found.end(), [](const GroundPatch& a, const GroundPatch& b) { return a.y > b.y; });
    int n = 0;
    for (const GroundPatch& p : found)
    {
        if (n == room)
            break;
        RaycastHit h{};
        h.m_Point = Vector3{origin.x, p.y, origin.z};
        h.m_Normal = Vector3{0, 1, 0};
        h.m_Distance = origin.y - p.y;
        out[n++] = h;
    }
    return n;
}

int32_t RaycastNonAlloc(const Vector3* origin, const Vector3* direction, managed::Array* results, float maxDistance,
                        int32_t mask, int32_t)
{
    return Hits(*origin, *direction, maxDistance, mask, results->Data<RaycastHit>(), int(results->GetLength()));
}

bool Raycast(const Vector3* origin, const Vector3* direction, RaycastHit* hit, float maxDistance, int32_t mask, int32_t)
{
    return Hits(*origin, *direction, maxDistance, mask, hit, 1) == 1;
}

void GetFogColor(QuarnEngine::Color* out) { *out = SceneFogState().color; }
void SetFogColor(const QuarnEngine::Color* c) { SceneFogState().color = *c; }
int32_t GetFogMode() { return SceneFogState().mode; }
void SetFogMode(int32_t m) { SceneFogState().mode = m; }
float GetFogStart() { return SceneFogState().start; }
void SetFogStart(float d) { SceneFogState().start = d; }
float GetFogEnd() { return SceneFogState().end; }
void SetFogEnd(float d) { SceneFogState().end = d; }

void UnloadAsset(managed::Object*) { ++UnloadedAssets(); }

void DrawMeshMatrix(QuarnEngine::Internal_DrawMeshMatrixArguments* arguments, managed::Object* block,
                    managed::Object* material, managed::Object* mesh, managed::Object* camera)
{
    MeshDraws().push_back(MeshDraw{*arguments, managed::Ref<managed::Object>(mesh), managed::Ref<managed::Object>(material),
                                   block == nullptr && camera == nullptr});
}

void SetSkybox(managed::Object* m) { RenderSettingsState().skybox = managed::Ref<managed::Object>(m); }
void SetAmbientMode(int32_t m) { RenderSettingsState().ambientMode = m; }
void SetAmbientIntensity(float v) { RenderSettingsState().ambientIntensity = v; }
void SetAmbientLight(const QuarnEngine::Color* c) { RenderSettingsState().ambientLight = *c; }
void SetAmbientSky(const QuarnEngine::Color* c) { RenderSettingsState().ambientSky = *c; }
void SetAmbientEquator(const QuarnEngine::Color* c) { RenderSettingsState().ambientEquator = *c; }
void SetAmbientGround(const QuarnEngine::Color* c) { RenderSettingsState().ambientGround = *c; }
void SetCustomReflection(managed::Object* o) { RenderSettingsState().customReflection = managed::Ref<managed::Object>(o); }
void SetFogOn(bool on) { RenderSettingsState().fog = on; }

void Start()
{
    static bool started = [] {
        RegisterCameraClass();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterProjectGraphicsManagerClasses();
        RegisterMeshClass();
        RegisterRendererClasses();
        RegisterMeshRendererClasses();
        RegisterSkinnedMeshRendererClass();
        behaviourtest::EnsureStarted();
        SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::MeshRenderer::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::SkinnedMeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::SkinnedMeshRenderer::StaticClass());
        RegisterMeshRendererScriptingCalls();
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        QuarnEngine::RegisterMathBindings();
        QuarnEngine::RegisterAnimationCurveBindings();
        QuarnEngine::RegisterGradientBindings();
        if (QuarnEngine::Gradient::StaticClass() == nullptr)
            QuarnEngine::RegisterGradient(*managed::GetOrCreateImage("QuarnEngine.dll"));
        SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
        CameraManager::Create();
        RegisterGraphicsScriptingCalls();
        RegisterShaderScriptingCalls();
        SetScriptingClassForRuntimeType(TypeOf<::Shader>()->GetRuntimeTypeIndex(), QuarnEngine::Shader::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Material>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Material::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Texture2D>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Texture2D::StaticClass());
        RegisterTextureScriptingCalls();
        SetScriptingClassForRuntimeType(TypeOf<::Mesh>()->GetRuntimeTypeIndex(), QuarnEngine::Mesh::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::MeshFilter>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::MeshFilter::StaticClass());
        RegisterMeshScriptingCalls();
        // Drawn meshes are recorded, not queued to a camera.
        managed::RegisterTypedInternalCall("QuarnEngine.Graphics::Internal_DrawMeshMatrix", &DrawMeshMatrix);
        // The property names, the keywords and the global shader state the fog publishes into.
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        InitializeShaderModule();
        GlobalShaderState::Create();
        // The scene fog as the render settings keep it (the lighting module is not linked).
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_get_fogColor", &GetFogColor);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_fogColor", &SetFogColor);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_fogMode", &GetFogMode);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_fogMode", &SetFogMode);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_fogStartDistance", &GetFogStart);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_fogStartDistance", &SetFogStart);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_fogEndDistance", &GetFogEnd);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_fogEndDistance", &SetFogEnd);
        managed::RegisterTypedInternalCall("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc", &RaycastNonAlloc);
        managed::RegisterTypedInternalCall("QuarnEngine.Resources::UnloadAsset", &UnloadAsset);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_skybox", &SetSkybox);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_ambientMode", &SetAmbientMode);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_ambientIntensity", &SetAmbientIntensity);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_ambientLight", &SetAmbientLight);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_ambientSkyColor", &SetAmbientSky);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_ambientEquatorColor",
                                           &SetAmbientEquator);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_ambientGroundColor",
                                           &SetAmbientGround);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_customReflection", &SetCustomReflection);
        managed::RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_fog", &SetFogOn);
        managed::RegisterTypedInternalCall("QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast", &Raycast);
        TagManager* tags = QUARN_NEW(TagManager, kMemBaseObject)(kMemBaseObject);
        tags->Reset();
        tags->RegisterDefaultLayer(gamenames::kGroundLayerIndex, gamenames::kGroundLayerName);
        tags->RegisterDefaultLayer(gamenames::kClickableLayerIndex, gamenames::kClickableLayerName);
        tags->RegisterDefaultLayer(gamenames::kHighlightLayerIndex, gamenames::kHighlightLayerName);
        tags->RegisterDefaultLayer(gamenames::kPlayerLayerIndex, gamenames::kPlayerLayerName);
        tags->RegisterDefaultLayer(gamenames::kZoneLayerIndex, gamenames::kZoneLayerName);
        tags->RegisterDefaultLayer(gamenames::kUpperGroundLayerIndex, gamenames::kUpperGroundLayerName);
        SetManagerPtr(kTagManagerSlot, tags);
        managed::Image& image = *managed::GetOrCreateImage(gamenames::kGameAssembly);
        VelmoraGame::RegisterGameWorldClasses(image);
        VelmoraGame::RegisterFlyToTargetClasses(image);
        managed::OpenAssembly(gamenames::kGameAssembly);
        for (managed::Class* klass :
             {VelmoraGame::GroundMover::StaticClass(), VelmoraGame::GameCamera::StaticClass(),
              VelmoraGame::OrbitCamera::StaticClass(), VelmoraGame::AttachFollower::StaticClass(),
              VelmoraGame::OffsetFollower::StaticClass(), VelmoraGame::CurveMotion::StaticClass(),
              VelmoraGame::RandomShake::StaticClass(), VelmoraGame::DistanceScaler::StaticClass(),
              VelmoraGame::PlanarShake::StaticClass(), VelmoraGame::RendererGroup::StaticClass(),
              VelmoraGame::AdditiveSceneLoader::StaticClass(), VelmoraGame::VerticalFog::StaticClass(),
              VelmoraGame::FogZone::StaticClass(), VelmoraGame::FogOverride::StaticClass(),
              VelmoraGame::DistanceCulling::StaticClass(), VelmoraGame::DistanceRendererSwitch::StaticClass(),
              VelmoraGame::DistanceBillboard::StaticClass(), VelmoraGame::GradientSkybox::StaticClass(),
              VelmoraGame::RenderSettingsPresetSwitch::StaticClass(), VelmoraGame::MeshEffectDrawer::StaticClass(),
              VelmoraGame::FlyToTarget::StaticClass(), VelmoraGame::FlyGroup::StaticClass()})
            CreateManagedScriptForClass(klass);
        for (managed::Class* klass : VelmoraGame::InteractionClasses())
            CreateManagedScriptForClass(klass);
        return true;
    }();
    (void)started;
}
} // namespace worldtestsupport_detail

bool WorldFixture::StartOnce()
{
    worldtestsupport_detail::Start();
    return true;
}

WorldFixture::WorldFixture()
{
    Ground().clear();
    RaycastCount() = 0;
    DG::Tweening::DOTween::KillAll();
    // The world's constructor cleared the player loop's slots.
    VelmoraGame::InstallTweenFrameStep();
}

WorldFixture::~WorldFixture() { DG::Tweening::DOTween::KillAll(); }

GameObject* WorldFixture::Make(const char* name, const Vector3f& position, GameObject* parent)
{
    GameObject* go = world.MakeGameObject(name, true);
    if (parent != nullptr)
        go->GetTransform().SetParent(&parent->GetTransform(), WorldPositionStays);
    go->GetTransform().SetPosition(position);
    go->Activate();
    return go;
}

void* WorldFixture::AddClass(GameObject* go, managed::Class* klass)
{
    ::ManagedBehaviour* b = world.AddScript(*go, klass);
    return b->GetInstance();
}

::Camera* WorldFixture::AddCamera(GameObject* go, bool main)
{
    ::Camera* camera =
        static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    if (main)
        go->SetTag(5);
    return camera;
}

::MeshRenderer* WorldFixture::AddRenderer(GameObject* go)
{
    ::MeshRenderer* renderer =
        static_cast<::MeshRenderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    renderer->Reset();
    renderer->ResetToContext();
    go->AddComponentInternal(renderer);
    return renderer;
}

Vector3f WorldFixture::Position(GameObject* go) { return go->GetTransform().GetPosition(); }
Vector3f WorldFixture::LocalPosition(GameObject* go) { return go->GetTransform().GetLocalPosition(); }
Vector3f WorldFixture::LocalScale(GameObject* go) { return go->GetTransform().GetLocalScale(); }
::Shader* MakeTestShader(const char* name, const char* textureProperty)
{
    ::Shader* shader = static_cast<::Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
    SerializedShader& form = *shader->GetParsedForm();
    form.m_Name = name;
    if (textureProperty != nullptr)
    {
        SerializedProperty texture;
        texture.m_Name = textureProperty;
        texture.m_Type = 4;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    SerializedPass pass;
    pass.m_ProgramMask = 6;
    pass.m_Programs[1].m_SubPrograms.resize(1);
    pass.m_Programs[2].m_SubPrograms.resize(1);
    SerializedSubShader sub;
    sub.m_Passes.push_back(pass);
    form.m_SubShaders.push_back(sub);
    shader->PostLoad(0);
    return shader;
}
} // namespace worldtestsupport
