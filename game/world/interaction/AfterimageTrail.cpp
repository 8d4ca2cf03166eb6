#include "game/world/interaction/AfterimageTrail.h"

#include <algorithm>
#include <string>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace afterimagetrail_detail
{
bool Alive(managed::Object* o) { return WorldCalls::IsAlive(static_cast<QuarnEngine::Object*>(o)); }

void SetFade(managed::Object* material, int32_t id, float value)
{
    if (Alive(material))
        QuarnEngine::MaterialMembers::SetFloat(material, id, value);
}

managed::Ref<managed::Object> SharedMesh(managed::Object* filter)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.MeshFilter::get_sharedMesh");
    return managed::Ref<managed::Object>(call(filter));
}
void SetSharedMesh(managed::Object* filter, managed::Object* mesh)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call("QuarnEngine.MeshFilter::set_sharedMesh");
    call(filter, mesh);
}
void ClearMesh(managed::Object* mesh)
{
    static managed::InternalCall<void (*)(managed::Object*, bool)> call("QuarnEngine.Mesh::Clear");
    call(mesh, true);
}
void NoShadows(managed::Object* renderer)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t)> cast("QuarnEngine.Renderer::set_shadowCastingMode");
    static managed::InternalCall<void (*)(managed::Object*, bool)> receive("QuarnEngine.Renderer::set_receiveShadows");
    cast(renderer, 0);
    receive(renderer, false);
}
void SetSharedMaterial(managed::Object* renderer, managed::Object* material)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.Renderer::set_sharedMaterial");
    call(renderer, material);
}
void PlaceAt(QuarnEngine::Object* gameObject, QuarnEngine::Transform* source)
{
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::GameObjectTransform(gameObject);
    WorldCalls::SetPositionAndRotation(t.Get(), source->get_position(), source->get_rotation());
}
} // namespace afterimagetrail_detail
namespace atd = afterimagetrail_detail;

const char* const AfterimageTrail::kFadeProperty = "_GhostFade";
const char* const AfterimageTrail::kGhostPrefix = "Afterimage ";
const char* const AfterimageTrail::kIdTooHighFormat = "AfterimageTrail: the action id is above the highest, {0} < {1}";

void AfterimageTrail::SetGhostMaterial(managed::Object* material)
{
    if (material != ghostMaterial.Get())
        ghostMaterial = managed::Ref<managed::Object>(material);
}

void AfterimageTrail::SetSource(QuarnEngine::Component* renderer)
{
    source = managed::Ref<QuarnEngine::Component>(renderer);
    sourceTransform = WorldCalls::TransformOf(renderer);
    ClearPools();
}

void AfterimageTrail::PlayAfterimage(int32_t id, int32_t count, int32_t spare, float seconds)
{
    if (maxId < id)
    {
        std::string text(kIdTooHighFormat);
        text.replace(text.find("{0}"), 3, std::to_string(maxId));
        text.replace(text.find("{1}"), 3, std::to_string(id));
        InteractionCalls::LogError(text);
        return;
    }
    HideActive();
    active = &pools[id];
    spawned = 0;
    activeId = id;
    ghostCount = count;
    spareCount = spare;
    spareValue = 0;
    lastSpawnTime = 0;
    interval = seconds;
    endTime = float(count + 1) * seconds + WorldCalls::RealtimeSinceStartup();
}

void AfterimageTrail::StopAfter(float seconds)
{
    if (activeId == -1 || active == nullptr)
        return;
    endTime = std::min(endTime, WorldCalls::RealtimeSinceStartup() + seconds);
}

void AfterimageTrail::HideActive()
{
    if (active != nullptr)
        for (const GhostItem& g : *active)
            if (WorldCalls::IsAlive(g.gameObject.Get()))
                InteractionCalls::SetActive(g.gameObject.Get(), false);
    active = nullptr;
}

void AfterimageTrail::ClearPools()
{
    for (auto& entry : pools)
        for (const GhostItem& g : entry.second)
        {
            if (!WorldCalls::IsAlive(g.gameObject.Get()))
                continue;
            managed::Ref<managed::Object> filter =
                InteractionCalls::GetComponent(g.gameObject.Get(), QuarnEngine::MeshFilter::StaticClass());
            if (atd::Alive(filter.Get()))
            {
                managed::Ref<managed::Object> mesh = atd::SharedMesh(filter.Get());
                if (atd::Alive(mesh.Get()))
                    InteractionCalls::Destroy(static_cast<QuarnEngine::Object*>(mesh.Get()));
            }
            InteractionCalls::Destroy(g.gameObject.Get());
        }
    pools.clear();
    active = nullptr;
}

managed::Ref<AfterimageTrail> AfterimageTrail::GetOrAdd(QuarnEngine::Object* gameObject)
{
    managed::Ref<managed::Object> found = InteractionCalls::GetComponent(gameObject, StaticClass());
    if (!atd::Alive(found.Get()))
        found = InteractionCalls::AddComponent(gameObject, StaticClass());
    return managed::Ref<AfterimageTrail>(dynamic_cast<AfterimageTrail*>(found.Get()));
}

void AfterimageTrail::Awake()
{
    managed::Ref<managed::Object> found = InteractionCalls::GetComponentInChildren(
        WorldCalls::GameObjectOf(this).Get(), QuarnEngine::SkinnedMeshRenderer::StaticClass());
    source = managed::Ref<QuarnEngine::Component>(static_cast<QuarnEngine::Component*>(found.Get()));
    if (!atd::Alive(source.Get()))
        managed::ThrowNullReference();
    sourceTransform = WorldCalls::TransformOf(source.Get());
    selfTransform = WorldCalls::TransformOf(this);
    fadePropertyId = WorldCalls::PropertyToID(kFadeProperty);
}

GhostItem AfterimageTrail::MakeGhost(float now)
{
    const std::string name = kGhostPrefix + std::to_string(spawned);
    managed::Ref<QuarnEngine::Transform> t = WorldCalls::NewGameObjectTransform(name.c_str());
    if (WorldCalls::IsAlive(ghostParent.Get()))
        InteractionCalls::SetParent(t.Get(), ghostParent.Get(), true);
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(t.Get());
    managed::Ref<managed::Object> filter = InteractionCalls::AddComponent(go.Get(), QuarnEngine::MeshFilter::StaticClass());
    managed::Ref<managed::Object> renderer =
        InteractionCalls::AddComponent(go.Get(), QuarnEngine::MeshRenderer::StaticClass());
    atd::NoShadows(renderer.Get());
    managed::Ref<QuarnEngine::Mesh> mesh = QuarnEngine::Mesh::Construct();
    atd::ClearMesh(mesh.Get());
    // Without a source the bake fails as the scripts see it: a null reference.
    InteractionCalls::BakeMesh(source.Get(), mesh.Get());
    atd::SetSharedMesh(filter.Get(), mesh.Get());
    managed::Ref<managed::Object> material(QuarnEngine::MaterialMembers::ConstructWithMaterial(ghostMaterial.Get()).Get());
    atd::SetSharedMaterial(renderer.Get(), material.Get());
    atd::PlaceAt(go.Get(), sourceTransform.Get());
    return GhostItem{go, material, now};
}

void AfterimageTrail::Update()
{
    if (activeId == -1 || active == nullptr)
        return;
    const float now = WorldCalls::RealtimeSinceStartup();
    if (now >= endTime)
    {
        activeId = -1;
        HideActive();
        return;
    }
    if (spawned < ghostCount && now - lastSpawnTime >= interval)
    {
        lastSpawnTime = now;
        if (int32_t(active->size()) > spawned)
        {
            // A slot used before for this action: its baked pose shows again.
            GhostItem& g = (*active)[size_t(spawned)];
            atd::SetFade(g.material.Get(), fadePropertyId, 1.0f);
            g.spawnTime = now;
            InteractionCalls::SetActive(g.gameObject.Get(), true);
            atd::PlaceAt(g.gameObject.Get(), sourceTransform.Get());
        }
        else
        {
            GhostItem g = MakeGhost(now);
            active->push_back(g);
        }
        ++spawned;
    }
    for (int32_t i = 0; i < spawned && size_t(i) < active->size(); ++i)
    {
        const GhostItem& g = (*active)[size_t(i)];
        const float fade = std::clamp(1.0f - (now - g.spawnTime) * fadeSpeed, 0.0f, 1.0f);
        atd::SetFade(g.material.Get(), fadePropertyId, fade);
    }
}

void RegisterAfterimageTrailClasses(managed::Image& image)
{
    if (AfterimageTrail::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<AfterimageTrail>(image, gamenames::kGameNamespace, "AfterimageTrail")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("maxId", &AfterimageTrail::maxId)
        .Field("fadeSpeed", &AfterimageTrail::fadeSpeed)
        .Field("ghostParent", &AfterimageTrail::ghostParent)
        .Method("Awake", &AfterimageTrail::Awake)
        .Method("Update", &AfterimageTrail::Update)
        .Method("OnDestroy", &AfterimageTrail::OnDestroy);
}
} // namespace VelmoraGame
