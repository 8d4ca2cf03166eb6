#include "game/ui/UI3DDisplayLayerSync.h"

#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace ui3dlayersync_detail
{
typedef managed::Object MObj;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

int32_t ChildCount(QuarnEngine::Transform* t)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Transform::get_childCount");
    return call(t);
}

managed::Ref<QuarnEngine::Transform> Child(QuarnEngine::Transform* t, int32_t index)
{
    static managed::InternalCall<MObj* (*)(MObj*, int32_t)> call("QuarnEngine.Transform::GetChild");
    return managed::Ref<QuarnEngine::Transform>(dynamic_cast<QuarnEngine::Transform*>(call(t, index)));
}

bool IsChildOf(QuarnEngine::Transform* t, QuarnEngine::Transform* parent)
{
    static managed::InternalCall<bool (*)(MObj*, MObj*)> call("QuarnEngine.Transform::IsChildOf");
    return call(t, parent);
}

managed::Ref<QuarnEngine::GameObject> OwnerObject(QuarnEngine::Component* c)
{
    return UIObjectCalls::GameObjectOf(c);
}

managed::Ref<QuarnEngine::Renderer> RendererOn(QuarnEngine::Transform* t)
{
    managed::Ref<QuarnEngine::GameObject> go = OwnerObject(t);
    if (!go)
        return nullptr;
    managed::Ref<managed::Object> r = UIObjectCalls::GetComponent(go.Get(), QuarnEngine::Renderer::StaticClass());
    return managed::Ref<QuarnEngine::Renderer>(dynamic_cast<QuarnEngine::Renderer*>(r.Get()));
}

managed::Ref<VelmoraGame::UI3DDisplayRendererState> StateOn(QuarnEngine::GameObject* go)
{
    managed::Ref<managed::Object> s = UIObjectCalls::GetComponent(go, VelmoraGame::UI3DDisplayRendererState::StaticClass());
    return managed::Ref<VelmoraGame::UI3DDisplayRendererState>(dynamic_cast<VelmoraGame::UI3DDisplayRendererState*>(s.Get()));
}

bool RendererEnabled(QuarnEngine::Renderer* r)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Renderer::get_enabled");
    return call(r);
}

void SetRendererEnabled(QuarnEngine::Renderer* r, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Renderer::set_enabled");
    call(r, on);
}

// The main texture of the renderer's shared material (Material.mainTexture), or null.
managed::Ref<QuarnEngine::Texture> MainTexture(QuarnEngine::Renderer* r)
{
    static managed::InternalCall<MObj* (*)(MObj*)> shared("QuarnEngine.Renderer::get_sharedMaterial");
    managed::Ref<MObj> material(shared(r));
    if (!Alive(material.Get()))
        return nullptr;
    managed::Ref<managed::String> name = managed::String::NewUTF8("_MainTex");
    if (!QuarnEngine::MaterialMembers::HasProperty(material.Get(), name.Get()))
        return nullptr;
    managed::Ref<MObj> texture(QuarnEngine::MaterialMembers::GetTexture(material.Get(), name.Get()));
    return managed::Ref<QuarnEngine::Texture>(dynamic_cast<QuarnEngine::Texture*>(texture.Get()));
}

float MipBias(QuarnEngine::Texture* t)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Texture::get_mipMapBias");
    return call(t);
}

void SetMipBias(QuarnEngine::Texture* t, float bias)
{
    static managed::InternalCall<void (*)(MObj*, float)> call("QuarnEngine.Texture::set_mipMapBias");
    call(t, bias);
}
} // namespace ui3dlayersync_detail

namespace VelmoraGame
{
namespace uls = ui3dlayersync_detail;

// ---- UI3DDisplayRendererState

void UI3DDisplayRendererState::Setup(QuarnEngine::Renderer* r, UI3DDisplayLayerSync* o)
{
    renderer = managed::Ref<QuarnEngine::Renderer>(r);
    owner = managed::Ref<UI3DDisplayLayerSync>(o);
    managed::Ref<QuarnEngine::GameObject> go = uls::OwnerObject(this);
    savedLayer = go ? uls::UIObjectCalls::GetLayer(go.Get()) : 0;
    savedEnabled = uls::RendererEnabled(r);
    texture = uls::MainTexture(r);
    if (texture)
    {
        savedMipMapBias = uls::MipBias(texture.Get());
        uls::SetMipBias(texture.Get(), kDisplayMipBias);
    }
}

void UI3DDisplayRendererState::Restore()
{
    if (uls::Alive(renderer.Get()))
    {
        uls::SetRendererEnabled(renderer.Get(), savedEnabled);
        managed::Ref<QuarnEngine::GameObject> go = uls::OwnerObject(renderer.Get());
        if (go)
            uls::UIObjectCalls::SetLayer(go.Get(), savedLayer);
        if (uls::Alive(texture.Get()))
            uls::SetMipBias(texture.Get(), savedMipMapBias);
    }
    renderer = nullptr;
    texture = nullptr;
}

bool UI3DDisplayRendererState::CheckPlace()
{
    // The sync lives on the display camera, which is not above the displayed object: the place
    // that counts is the sync's current target and what is below it.
    bool inPlace = false;
    UI3DDisplayLayerSync* sync = owner.Get();
    if (uls::Alive(sync) && uls::Alive(sync->target.Get()))
    {
        managed::Ref<QuarnEngine::Transform> mine = uls::UIObjectCalls::TransformOf(uls::OwnerObject(this).Get());
        managed::Ref<QuarnEngine::Transform> root = uls::UIObjectCalls::TransformOf(sync->target.Get());
        inPlace = mine && root && uls::IsChildOf(mine.Get(), root.Get());
    }
    if (inPlace)
        return false;
    Restore();
    owner = nullptr;
    uls::UIObjectCalls::Destroy(this);
    return true;
}

void UI3DDisplayRendererState::Update() { CheckPlace(); }

void UI3DDisplayRendererState::OnDestroy()
{
    Restore();
    owner = nullptr;
}

// ---- UI3DDisplayLayerSync

void UI3DDisplayLayerSync::SetTarget(QuarnEngine::GameObject* next)
{
    if (target.Get() == next)
        return;
    if (target)
    {
        if (uls::Alive(target.Get()))
        {
            managed::Ref<QuarnEngine::Transform> t = uls::UIObjectCalls::TransformOf(target.Get());
            RestoreHierarchy(t.Get());
            ForgetHierarchy(t.Get());
        }
        // Whatever could not be reached (a destroyed target) is dropped with it.
        entries.clear();
    }
    target = managed::Ref<QuarnEngine::GameObject>(next);
}

void UI3DDisplayLayerSync::OnPreCull()
{
    if (!uls::Alive(target.Get()))
        return;
    for (auto& item : entries)
        item.second.visited = false;
    managed::Ref<QuarnEngine::Transform> root = uls::UIObjectCalls::TransformOf(target.Get());
    Walk(root.Get());
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.visited ? std::next(it) : entries.erase(it);
    for (auto& item : entries)
    {
        Entry& e = item.second;
        if (!uls::Alive(e.renderer.Get()) || !uls::Alive(e.state.Get()))
            continue;
        managed::Ref<QuarnEngine::GameObject> go = uls::OwnerObject(e.renderer.Get());
        if (go)
            uls::UIObjectCalls::SetLayer(go.Get(), layer);
    }
}

void UI3DDisplayLayerSync::Walk(QuarnEngine::Transform* t)
{
    auto found = entries.find(t);
    if (found != entries.end())
    {
        Entry& e = found->second;
        if (uls::Alive(e.renderer.Get()) && !uls::Alive(e.state.Get()))
            e.state = Attach(t, e.renderer.Get());
        e.visited = true;
    }
    else
    {
        Entry e;
        e.transform = managed::Ref<QuarnEngine::Transform>(t);
        managed::Ref<QuarnEngine::Renderer> r = uls::RendererOn(t);
        // A renderer disabled when first met stays untracked while the entry lives.
        if (r && uls::RendererEnabled(r.Get()))
        {
            e.renderer = r;
            e.state = Attach(t, r.Get());
        }
        e.visited = true;
        entries.emplace(t, std::move(e));
    }
    const int32_t n = uls::ChildCount(t);
    std::vector<managed::Ref<QuarnEngine::Transform>> children;
    children.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        children.push_back(uls::Child(t, i));
    for (const managed::Ref<QuarnEngine::Transform>& c : children)
    {
        managed::Ref<QuarnEngine::GameObject> go = uls::OwnerObject(c.Get());
        if (go && uls::UIObjectCalls::GetActiveSelf(go.Get()))
            Walk(c.Get());
    }
}

managed::Ref<UI3DDisplayRendererState> UI3DDisplayLayerSync::Attach(QuarnEngine::Transform* t, QuarnEngine::Renderer* r)
{
    managed::Ref<QuarnEngine::GameObject> go = uls::OwnerObject(t);
    if (!go)
        return nullptr;
    if (managed::Ref<UI3DDisplayRendererState> existing = uls::StateOn(go.Get()))
        return existing;
    managed::Ref<QuarnEngine::GameObject> rendererObject = uls::OwnerObject(r);
    managed::Ref<managed::Object> added =
        uls::UIObjectCalls::AddComponent(rendererObject.Get(), UI3DDisplayRendererState::StaticClass());
    managed::Ref<UI3DDisplayRendererState> state(dynamic_cast<UI3DDisplayRendererState*>(added.Get()));
    if (!state)
        return nullptr;
    uls::UIObjectCalls::SetHideFlags(state.Get(), UI3DDisplayRendererState::kHideFlags);
    state->Setup(r, this);
    uls::UIObjectCalls::SetLayer(rendererObject.Get(), layer);
    return state;
}

void UI3DDisplayLayerSync::RestoreHierarchy(QuarnEngine::Transform* t)
{
    if (t == nullptr)
        return;
    // In the reverse of the walk's order (children last to first, then the object itself): the
    // first state attached to a texture shared by several renderers holds its unsynced bias,
    // the later ones the display's, so the first must be the last restored.
    for (int32_t i = uls::ChildCount(t); i-- > 0;)
        RestoreHierarchy(uls::Child(t, i).Get());
    if (uls::RendererOn(t))
    {
        managed::Ref<QuarnEngine::GameObject> go = uls::OwnerObject(t);
        if (managed::Ref<UI3DDisplayRendererState> state = go ? uls::StateOn(go.Get()) : nullptr)
        {
            state->Restore();
            state->owner = nullptr;
            // At once, not at the frame's end: a display of the same object again in this frame
            // must not find a restored state that is about to go.
            uls::UIObjectCalls::DestroyImmediate(state.Get());
        }
        auto found = entries.find(t);
        if (found != entries.end())
            found->second.state = nullptr;
    }
}

void UI3DDisplayLayerSync::ForgetHierarchy(QuarnEngine::Transform* t)
{
    if (t == nullptr)
        return;
    entries.erase(t);
    const int32_t n = uls::ChildCount(t);
    for (int32_t i = 0; i < n; ++i)
        ForgetHierarchy(uls::Child(t, i).Get());
}

void UI3DDisplayLayerSync::OnDestroy()
{
    if (uls::Alive(target.Get()))
        RestoreHierarchy(uls::UIObjectCalls::TransformOf(target.Get()).Get());
    entries.clear();
    target = nullptr;
}

void RegisterUI3DDisplayLayerSyncClasses(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<UI3DDisplayRendererState>(image, gamenames::kGameNamespace, "UI3DDisplayRendererState")
        .Parent(behaviour)
        .Method("Update", &UI3DDisplayRendererState::Update)
        .Method("OnDestroy", &UI3DDisplayRendererState::OnDestroy);
    managed::ClassBuilder<UI3DDisplayLayerSync>(image, gamenames::kGameNamespace, "UI3DDisplayLayerSync")
        .Parent(behaviour)
        .Method("OnPreCull", &UI3DDisplayLayerSync::OnPreCull)
        .Method("OnDestroy", &UI3DDisplayLayerSync::OnDestroy);
}
} // namespace VelmoraGame
