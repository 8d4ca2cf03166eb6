#include "tests/framework/scene/world/SceneWorldSupport.h"

#include <algorithm>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/camera/bindings/RenderingUtilityBindings.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/skinning/SkinnedMeshRenderer.h"
#include "engine/graphics/skinning/bindings/SkinnedMeshRendererBindings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntimeGlobals.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/MathBindings.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/Ray.h"
#include "framework/scene/AmbianceAudio.h"
#include "framework/scene/BatchRenderer.h"
#include "framework/scene/Footprint.h"
#include "framework/scene/SceneCalls.h"
#include "engine/scripting/api/Transform.h"
#include "framework/scene/SceneGrid.h"
#include "framework/scene/SimpleShadow.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

void RegisterCameraClass();
void RegisterShaderScriptingCalls();

namespace sceneworld
{
std::vector<GroundPatch>& Ground()
{
    static std::vector<GroundPatch>* ground = new std::vector<GroundPatch>();
    return *ground;
}
int32_t& QualityShadows()
{
    static int32_t shadows = 0;
    return shadows;
}
int& RaycastCount()
{
    static int count = 0;
    return count;
}

namespace sceneworld_detail
{
using QuarnEngine::RaycastHit;
using QuarnEngine::Vector3;

// Downward rays only (what the scene helpers cast): every patch under the origin on a layer of
// the mask within the length, nearest first.
std::vector<RaycastHit> Hits(const Vector3& origin, const Vector3& direction, float maxDistance, int32_t mask)
{
    ++RaycastCount();
    std::vector<RaycastHit> out;
    if (direction.y >= 0.0f)
        return out;
    std::vector<GroundPatch> found;
    for (const GroundPatch& p : Ground())
        if ((uint32_t(mask) & (1u << (uint32_t(p.layer) & 31u))) != 0 && origin.x >= p.x0 && origin.x <= p.x1 &&
            origin.z >= p.z0 && origin.z <= p.z1 && p.y <= origin.y && origin.y - p.y <= maxDistance)
            found.push_back(p);
    std::sort(found.begin(), found.end(), [](const GroundPatch& a, const GroundPatch& b) { return a.y > b.y; });
    for (const GroundPatch& p : found)
    {
        RaycastHit h{};
        h.m_Point = Vector3{origin.x, p.y, origin.z};
        h.m_Normal = Vector3{0, 1, 0};
        h.m_Distance = origin.y - p.y;
        // A stand-in component (the program has no physics colliders): only its transform is read.
        h.m_Collider = reinterpret_cast<QuarnEngine::Collider*>(p.collider);
        out.push_back(h);
    }
    return out;
}

// An array element takes a reference on its collider and gives back the one it held.
void StoreHit(RaycastHit& slot, const RaycastHit& hit)
{
    if (hit.m_Collider != nullptr)
        reinterpret_cast<managed::Object*>(hit.m_Collider)->AddRef();
    if (slot.m_Collider != nullptr)
        reinterpret_cast<managed::Object*>(slot.m_Collider)->Release();
    slot = hit;
}

int32_t RaycastNonAlloc(const Vector3* origin, const Vector3* direction, managed::Array* results, float maxDistance,
                        int32_t mask, int32_t)
{
    const std::vector<RaycastHit> hits = Hits(*origin, *direction, maxDistance, mask);
    const size_t n = std::min(hits.size(), size_t(results->GetLength()));
    for (size_t i = 0; i < n; ++i)
        StoreHit(results->Data<RaycastHit>()[i], hits[i]);
    return int32_t(n);
}

managed::Array* RaycastAll(const Vector3* origin, const Vector3* direction, float maxDistance, int32_t mask, int32_t)
{
    const std::vector<RaycastHit> hits = Hits(*origin, *direction, maxDistance, mask);
    managed::Array* array = ScriptingArrayNew(managed::ClassOf<RaycastHit>(), int(sizeof(RaycastHit)), hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
        StoreHit(array->Data<RaycastHit>()[i], hits[i]);
    return array;
}

void ClosestPointOnBounds(managed::Object* collider, const Vector3* point, Vector3* out)
{
    TestBox* box = dynamic_cast<TestBox*>(collider);
    if (box == nullptr)
        managed::ThrowNullReference();
    const Vector3 c = VelmoraRuntime::SceneCalls::TransformOf(box)->get_position();
    auto clampTo = [](float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); };
    *out = Vector3(clampTo(point->x, c.x - box->size.x * 0.5f, c.x + box->size.x * 0.5f),
                   clampTo(point->y, c.y - box->size.y * 0.5f, c.y + box->size.y * 0.5f),
                   clampTo(point->z, c.z - box->size.z * 0.5f, c.z + box->size.z * 0.5f));
}

int32_t GetShadows()
{
    return QualityShadows();
}
void SetShadows(int32_t v)
{
    QualityShadows() = v;
}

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
        bindingstest::EnsureBindings();
        SetScriptingClassForRuntimeType(TypeOf<::SkinnedMeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::SkinnedMeshRenderer::StaticClass());
        RegisterSkinnedMeshRendererScriptingCalls();
        SetScriptingClassForRuntimeType(TypeOf<::MeshRenderer>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::MeshRenderer::StaticClass());
        RegisterMeshRendererScriptingCalls();
        QuarnEngine::RegisterMathBindings();
        SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
        CameraManager::Create();
        RegisterGraphicsScriptingCalls();
        RegisterRenderingUtilityScriptingCalls();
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
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        InitializeShaderModule();
        GlobalShaderState::Create();
        managed::RegisterTypedInternalCall("QuarnEngine.Physics::INTERNAL_CALL_RaycastNonAlloc", &RaycastNonAlloc);
        managed::RegisterTypedInternalCall("QuarnEngine.Physics::INTERNAL_CALL_RaycastAll", &RaycastAll);
        managed::RegisterTypedInternalCall("QuarnEngine.QualitySettings::get_shadows", &GetShadows);
        managed::RegisterTypedInternalCall("QuarnEngine.QualitySettings::set_shadows", &SetShadows);
        VelmoraRuntime::RegisterSimpleShadowClasses();
        VelmoraRuntime::RegisterFootprintClasses();
        VelmoraRuntime::RegisterSceneGridClasses();
        VelmoraRuntime::RegisterAmbianceAudioClasses();
        VelmoraRuntime::RegisterBatchRendererClass();
        managed::ClassBuilder<TestBox>(*managed::GetOrCreateImage("VelmoraRuntime.dll"), "VelmoraRuntime.Tests", "TestBox")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass());
        managed::RegisterTypedInternalCall("QuarnEngine.Collider::INTERNAL_CALL_ClosestPointOnBounds", &ClosestPointOnBounds);
        managed::ClassBuilder<TestGrid>(*managed::GetOrCreateImage("VelmoraRuntime.dll"), "VelmoraRuntime.Tests", "TestGrid")
            .Parent(VelmoraRuntime::SceneGrid::StaticClass());
        ScriptingAddLoadedImage(managed::GetOrCreateImage("VelmoraRuntime.dll"));
        return true;
    }();
    (void)started;
}
} // namespace sceneworld_detail

bool SceneWorld::StartOnce()
{
    sceneworld_detail::Start();
    return true;
}

SceneWorld::SceneWorld()
{
    Ground().clear();
    RaycastCount() = 0;
    QualityShadows() = 0;
}

SceneWorld::~SceneWorld()
{
    Ground().clear();
}

GameObject* SceneWorld::Make(const char* name, const Vector3f& position, GameObject* parent)
{
    GameObject* go = world.MakeGameObject(name, true);
    if (parent != nullptr)
        go->GetTransform().SetParent(&parent->GetTransform(), WorldPositionStays);
    go->GetTransform().SetPosition(position);
    go->Activate();
    return go;
}

void* SceneWorld::AddClass(GameObject* go, managed::Class* klass, bool enabled)
{
    ::ManagedBehaviour* b = world.AddScript(*go, klass, enabled);
    return b->GetInstance();
}

::Camera* SceneWorld::AddCamera(GameObject* go, bool main)
{
    ::Camera* camera =
        static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    if (main)
        go->SetTag(5);
    return camera;
}

::MeshRenderer* SceneWorld::AddRenderer(GameObject* go)
{
    ::MeshRenderer* renderer =
        static_cast<::MeshRenderer*>(Object::Produce(&TypeStorage::MeshRenderer, 0, kMemBaseObject, kCreateObjectDefault));
    renderer->Reset();
    renderer->ResetToContext();
    go->AddComponentInternal(renderer);
    return renderer;
}

managed::Object* SceneWorld::Wrap(Object* native)
{
    return bindingstest::WrapperOf(native);
}

Vector3f SceneWorld::Position(GameObject* go)
{
    return go->GetTransform().GetPosition();
}
} // namespace sceneworld
