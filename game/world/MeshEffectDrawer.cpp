#include "game/world/MeshEffectDrawer.h"

#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Transform.h"
#include "engine/scripting/api/Vector4.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace mesheffectdrawer_detail
{
using MObj = managed::Object;

// Not saved, kept by the unused-asset sweep.
constexpr int32_t kOwnedHideFlags = 52;
constexpr float kNeverCulledSize = 2000000000.0f;

managed::Ref<managed::String> Str(const char* text) { return managed::String::NewUTF8(text); }
int32_t Id(const char* name) { return WorldCalls::PropertyToID(name); }

void Keyword(MObj* m, const char* keyword, bool on)
{
    static managed::InternalCall<void (*)(MObj*, managed::String*)> enable("QuarnEngine.Material::EnableKeyword");
    static managed::InternalCall<void (*)(MObj*, managed::String*)> disable("QuarnEngine.Material::DisableKeyword");
    managed::Ref<managed::String> s = Str(keyword);
    (on ? enable : disable)(m, s.Get());
}

MObj* MaterialShader(MObj* m)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Material::get_shader");
    return call(m);
}

void DestroyNow(MObj* o)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Object::DestroyImmediate");
    call(o, false);
}

bool Alive(MObj* o) { return WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(o)); }
} // namespace mesheffectdrawer_detail

const char* const MeshEffectNames::kMainTexture = "_MainTex";
const char* const MeshEffectNames::kIntValue = "_EffectInt";
const char* const MeshEffectNames::kFloatA = "_EffectFloatA";
const char* const MeshEffectNames::kFloatB = "_EffectFloatB";
const char* const MeshEffectNames::kColor = "_EffectColor";
const char* const MeshEffectNames::kExtraKeyword = "MESH_EFFECT_EXTRA_ON";
const char* const MeshEffectNames::kExtraColor = "_EffectExtraColor";
const char* const MeshEffectNames::kExtraFloatA = "_EffectExtraFloatA";
const char* const MeshEffectNames::kExtraFloatB = "_EffectExtraFloatB";
const char* const MeshEffectNames::kLightDirection = "_EffectLightDir";

bool MeshEffectDrawer::Setup() { return EnsureMesh() && EnsureMaterial() && ApplyProperties(); }

bool MeshEffectDrawer::EnsureMesh()
{
    namespace d = mesheffectdrawer_detail;
    if (d::Alive(mesh.Get()))
        return true;
    if (!WorldCalls::IsAlive(meshSource.Get()))
        return false;
    managed::Ref<QuarnEngine::MeshFilter> filter = QuarnEngine::GameObjectLookups::GetComponent<QuarnEngine::MeshFilter>(
        static_cast<QuarnEngine::GameObject*>(meshSource.Get()));
    if (!d::Alive(filter.Get()))
        return false;
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> sharedMesh(
        "QuarnEngine.MeshFilter::get_sharedMesh");
    managed::Object* found = sharedMesh(filter.Get());
    if (!d::Alive(found))
        return false;
    mesh = managed::Ref<QuarnEngine::Mesh>(static_cast<QuarnEngine::Mesh*>(found));
    // The shared mesh asset itself is widened: the effect is drawn wherever the camera looks.
    const QuarnEngine::Bounds huge(QuarnEngine::Vector3{0, 0, 0},
                                   QuarnEngine::Vector3{d::kNeverCulledSize, d::kNeverCulledSize, d::kNeverCulledSize});
    static managed::InternalCall<void (*)(managed::Object*, const QuarnEngine::Bounds*)> setBounds(
        "QuarnEngine.Mesh::INTERNAL_set_bounds");
    setBounds(mesh.Get(), &huge);
    return true;
}

bool MeshEffectDrawer::EnsureMaterial()
{
    namespace d = mesheffectdrawer_detail;
    if (d::Alive(material.Get()))
        return true;
    if (!d::Alive(shader.Get()) || !d::Alive(mainTexture.Get()))
        return false;
    material = QuarnEngine::MaterialMembers::ConstructWithShader(shader.Get());
    managed::Ref<managed::String> name = d::Str(MeshEffectNames::kMainTexture);
    QuarnEngine::MaterialMembers::SetTexture(material.Get(), name.Get(), mainTexture.Get());
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> hide("QuarnEngine.Object::set_hideFlags");
    hide(material.Get(), d::kOwnedHideFlags);
    return true;
}

bool MeshEffectDrawer::ApplyProperties()
{
    namespace d = mesheffectdrawer_detail;
    using N = MeshEffectNames;
    using QuarnEngine::MaterialMembers;
    if (!d::Alive(material.Get()))
        return false;
    managed::Object* m = material.Get();
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t)> setInt("QuarnEngine.Material::SetIntImpl");
    setInt(m, d::Id(N::kIntValue), intValue);
    MaterialMembers::SetFloat(m, d::Id(N::kFloatA), floatA);
    MaterialMembers::SetFloat(m, d::Id(N::kFloatB), floatB);
    MaterialMembers::SetColor(m, d::Id(N::kColor), color);
    if (!extraEnabled)
    {
        d::Keyword(m, N::kExtraKeyword, false);
        return true;
    }
    d::Keyword(m, N::kExtraKeyword, true);
    MaterialMembers::SetColor(m, d::Id(N::kExtraColor), extraColor);
    MaterialMembers::SetFloat(m, d::Id(N::kExtraFloatA), extraFloatA);
    MaterialMembers::SetFloat(m, d::Id(N::kExtraFloatB), extraFloatB);
    if (WorldCalls::IsAlive(light.Get()))
    {
        const QuarnEngine::Vector3 forward = WorldCalls::Rotate(light->get_rotation(), QuarnEngine::Vector3{0, 0, 1});
        MaterialMembers::SetVector(m, d::Id(N::kLightDirection),
                                   QuarnEngine::Vector4{-forward.x, -forward.y, -forward.z, 0.0f});
    }
    return true;
}

void MeshEffectDrawer::DropMaterial()
{
    namespace d = mesheffectdrawer_detail;
    if (d::Alive(material.Get()))
        d::DestroyNow(material.Get());
    material = nullptr;
}

void MeshEffectDrawer::OnValidate()
{
    namespace d = mesheffectdrawer_detail;
    static managed::InternalCall<bool (*)(managed::Object*)> enabled("QuarnEngine.Behaviour::get_enabled");
    if (!enabled(this))
        return;
    if (d::Alive(material.Get()))
    {
        managed::Ref<managed::String> name = d::Str(MeshEffectNames::kMainTexture);
        if (d::MaterialShader(material.Get()) != shader.Get() ||
            QuarnEngine::MaterialMembers::GetTexture(material.Get(), name.Get()) != mainTexture.Get())
            DropMaterial();
    }
    Setup();
}

void MeshEffectDrawer::OnEnable() { Setup(); }

void MeshEffectDrawer::Update()
{
    namespace d = mesheffectdrawer_detail;
    if (!d::Alive(mesh.Get()) || !d::Alive(material.Get()))
        return;
    ApplyProperties();
    QuarnEngine::Graphics::DrawMeshFull(mesh.Get(), QuarnEngine::Matrix4x4::TRS(QuarnEngine::Vector3{0, 0, 0},
                                                                                 QuarnEngine::Quaternion{0, 0, 0, 1},
                                                                                 QuarnEngine::Vector3{1, 1, 1}),
                                        material.Get(), 0, nullptr, 0, nullptr, 0, false, nullptr, true);
}

void MeshEffectDrawer::OnDisable() { DropMaterial(); }

void RegisterMeshEffectDrawerClasses(managed::Image& image)
{
    if (MeshEffectDrawer::StaticClass() != nullptr)
        return;
    using D = MeshEffectDrawer;
    managed::ClassBuilder<D>(image, gamenames::kGameNamespace, "MeshEffectDrawer")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("meshSource", &D::meshSource)
        .Field("shader", &D::shader, WorldCalls::EngineFieldType("Shader"), managed::kFieldPublic)
        .Field("mainTexture", &D::mainTexture, WorldCalls::EngineFieldType("Texture"), managed::kFieldPublic)
        .Field("intValue", &D::intValue)
        .Field("floatA", &D::floatA)
        .Field("floatB", &D::floatB)
        .Field("color", &D::color)
        .Field("extraEnabled", &D::extraEnabled)
        .Field("extraColor", &D::extraColor)
        .Field("extraFloatA", &D::extraFloatA)
        .Field("extraFloatB", &D::extraFloatB)
        .Field("light", &D::light)
        .Field("mesh", &D::mesh)
        .Field("material", &D::material)
        .Method("OnValidate", &D::OnValidate)
        .Method("OnEnable", &D::OnEnable)
        .Method("Update", &D::Update)
        .Method("OnDisable", &D::OnDisable);
}
} // namespace VelmoraGame
