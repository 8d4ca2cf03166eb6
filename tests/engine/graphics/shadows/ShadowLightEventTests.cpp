// A light's shadow-map events whose command buffers change the light's lists from their own
// callbacks while the event runs: what runs, against a model of the list, and the buffers'
// references, against a count model fed by the light's and the event's retain and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shadows/ShadowMapRendering.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"

namespace shadowlightevent_tests
{
enum class Change
{
    RemoveSelf,
    RemoveLater,
    RemoveEarlier,
    ClearEvent,
    ClearAll,
    AddNew,
    AddSelfAgain,
    AddToTheNextEvent, // a new one to the light's next event of the frame
    DestroyLight, // its light object destroyed (rows through the light object only)
};
struct Row
{
    const char* name;
    int actor;
    Change change;
};
const int kEvent = 2;

struct Walk
{
    SharedLightData* light = nullptr;
    // The light object a script changes (null: the data is changed in place); the event then runs
    // on the copy of its data the renderer holds, as shadows draw.
    Light* owner = nullptr;
    GameObject* ownerObject = nullptr;
    Row row{};
    bool done = false;
    std::vector<int> ran;
    std::map<int, int> counts; // the references each tag holds
    int ranUncounted = 0;      // runs of a tag whose count had reached 0 (a freed buffer)
};
Walk* g_Walk = nullptr;

void* Tag(int id)
{
    return reinterpret_cast<void*>(uintptr_t(0x1000 + id));
}
int Id(void* tag)
{
    return int(reinterpret_cast<uintptr_t>(tag) - 0x1000);
}
void Retain(void* tag)
{
    ++g_Walk->counts[Id(tag)];
}
void Release(void* tag)
{
    --g_Walk->counts[Id(tag)];
}

// The light object's calls under the names of its data's lists, so one switch drives both.
struct LightObjectEvents
{
    Light& light;
    void Remove(int event, void* buffer) { light.RemoveCommandBuffer(event, buffer); }
    void Clear(int event) { light.RemoveCommandBuffers(event); }
    void ClearAll() { light.RemoveAllCommandBuffers(); }
    void Add(int event, void* buffer, uint32_t mask) { light.AddCommandBuffer(event, buffer, mask); }
};
template <class Events>
void ApplyChange(Events& events, const Row& row)
{
    const int a = row.actor;
    switch (row.change)
    {
    case Change::RemoveSelf: events.Remove(kEvent, Tag(a)); break;
    case Change::RemoveLater: events.Remove(kEvent, Tag(a + 1)); break;
    case Change::RemoveEarlier: events.Remove(kEvent, Tag(a - 1)); break;
    case Change::ClearEvent: events.Clear(kEvent); break;
    case Change::ClearAll: events.ClearAll(); break;
    case Change::AddNew: events.Add(kEvent, Tag(3), ~0u); break;
    case Change::AddSelfAgain: events.Add(kEvent, Tag(a), ~0u); break;
    case Change::AddToTheNextEvent: events.Add(kEvent + 1, Tag(3), ~0u); break;
    case Change::DestroyLight: break;
    }
}
void ApplyToLight(Walk& walk)
{
    if (walk.owner != nullptr && walk.row.change == Change::DestroyLight)
    {
        DestroyObjectImmediate(walk.ownerObject, true);
        walk.owner = nullptr;
        walk.ownerObject = nullptr;
        return;
    }
    if (walk.owner != nullptr)
    {
        LightObjectEvents events{*walk.owner};
        ApplyChange(events, walk.row);
        return;
    }
    ApplyChange(walk.light->renderEvents, walk.row);
}
void ApplyToModel(std::vector<int>& list, const Row& row)
{
    auto erase = [&](int id) { list.erase(std::remove(list.begin(), list.end(), id), list.end()); };
    switch (row.change)
    {
    case Change::RemoveSelf: erase(row.actor); break;
    case Change::RemoveLater: erase(row.actor + 1); break;
    case Change::RemoveEarlier: erase(row.actor - 1); break;
    case Change::ClearEvent:
    case Change::ClearAll:
    case Change::DestroyLight: list.clear(); break;
    case Change::AddNew: list.push_back(3); break;
    case Change::AddSelfAgain: list.push_back(row.actor); break;
    case Change::AddToTheNextEvent: break;
    }
}

void Execute(void* tag, GlobalShaderState&)
{
    Walk& walk = *g_Walk;
    const int id = Id(tag);
    walk.ran.push_back(id);
    if (walk.counts[id] <= 0)
        ++walk.ranUncounted;
    if (id == walk.row.actor && !walk.done)
    {
        walk.done = true;
        ApplyToLight(walk);
    }
    // The buffer's stream goes on after its callback: it must still be held.
    if (walk.counts[id] <= 0)
        ++walk.ranUncounted;
}

// The rule of the camera's events: the event runs the buffers it began with that are still
// attached at their turn; one attached meanwhile waits for the next event; the running one is
// held until it ends.
TEST(ShadowLightEvent, ACallbackChangingTheLightsListsWhileTheEventRunsRunsTheModelsBuffers)
{
    const Row rows[] = {
        {"the first removes itself", 0, Change::RemoveSelf},
        {"the middle one removes itself", 1, Change::RemoveSelf},
        {"the last removes itself", 2, Change::RemoveSelf},
        {"the first removes the next", 0, Change::RemoveLater},
        {"the middle one removes the first", 1, Change::RemoveEarlier},
        {"the first clears the event", 0, Change::ClearEvent},
        {"the middle one clears every event", 1, Change::ClearAll},
        {"the first adds a new one", 0, Change::AddNew},
        {"the last adds itself again", 2, Change::AddSelfAgain},
        {"the first adds a new one to the next event", 0, Change::AddToTheNextEvent},
        {"the first destroys its light", 0, Change::DestroyLight},
        {"the middle one destroys its light", 1, Change::DestroyLight},
    };
    LightingServices& services = GetLightingServices();
    ShadowRenderHooks& hooks = GetShadowRenderHooks();
    const LightingServices savedServices = services;
    const ShadowRenderHooks savedHooks = hooks;
    services.retainCommandBuffer = &Retain;
    services.releaseCommandBuffer = &Release;
    hooks.executeCommandBuffer = &Execute;
    hooks.retainCommandBuffer = &Retain;
    hooks.releaseCommandBuffer = &Release;
    GlobalShaderState context;
    context.m_Properties = nullptr;
    context.m_FlagA = 0;
    for (const bool throughLight : {false, true})
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(throughLight ? "a script changes the light object" : "the light's data is changed in place");
        if (!throughLight && row.change == Change::DestroyLight)
            continue;
        Walk walk;
        walk.row = row;
        g_Walk = &walk;
        if (throughLight)
        {
            GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
            ASSERT_NE(go, nullptr);
            go->Reset();
            walk.owner = static_cast<Light*>(Object::Produce(&TypeStorage::Light, 0, kMemBaseObject, kCreateObjectDefault));
            ASSERT_NE(walk.owner, nullptr);
            walk.owner->Reset();
            go->AddComponentInternal(walk.owner);
            go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
            walk.ownerObject = go;
            for (int i = 0; i < 3; ++i)
                walk.owner->AddCommandBuffer(kEvent, Tag(i), ~0u);
            walk.owner->AddCommandBuffer(kEvent + 1, Tag(2), ~0u);
            walk.light = const_cast<SharedLightData*>(walk.owner->AcquireLightData());
        }
        else
        {
            walk.light = SharedLightData::Create(kMemDefault);
            for (int i = 0; i < 3; ++i)
                walk.light->renderEvents.Add(kEvent, Tag(i), ~0u);
            walk.light->renderEvents.Add(kEvent + 1, Tag(2), ~0u);
        }
        std::vector<int> list{0, 1, 2}, expected;
        for (int id : std::vector<int>(list))
        {
            if (std::find(list.begin(), list.end(), id) == list.end())
                continue;
            expected.push_back(id);
            if (id == row.actor)
                ApplyToModel(list, row);
        }
        FireShadowLightEvent(*walk.light, kEvent, 1u, context);
        EXPECT_EQ(walk.ran, expected) << "the event";
        EXPECT_EQ(walk.ranUncounted, 0) << "a buffer ran after its last reference was dropped";
        EXPECT_EQ(context.m_FlagA, 0);
        // The light's next event of the same frame, from the same held copy.
        std::vector<int> other{2};
        if (row.change == Change::ClearAll || row.change == Change::DestroyLight)
            other.clear();
        if (row.change == Change::AddToTheNextEvent)
            other.push_back(3);
        walk.ran.clear();
        FireShadowLightEvent(*walk.light, kEvent + 1, 1u, context);
        EXPECT_EQ(walk.ran, other) << "the frame's next event";
        walk.ran.clear();
        if (throughLight)
        {
            // The next frame draws from a fresh copy of what the light holds then (none once the
            // light is gone).
            walk.light->Release();
            walk.light = walk.owner != nullptr ? const_cast<SharedLightData*>(walk.owner->AcquireLightData()) : nullptr;
        }
        if (walk.light != nullptr)
            FireShadowLightEvent(*walk.light, kEvent, 1u, context);
        EXPECT_EQ(walk.ran, walk.light != nullptr ? list : std::vector<int>{}) << "the next event";
        if (walk.light != nullptr && throughLight)
        {
            walk.light->Release();
            walk.light = nullptr;
        }
        // Nothing held past the events: each tag's count is its entries in the light's lists.
        for (int i = 0; i < 4; ++i)
        {
            const int entries =
                int(std::count(list.begin(), list.end(), i) + std::count(other.begin(), other.end(), i));
            EXPECT_EQ(walk.counts[i], entries) << "tag " << i;
        }
        if (walk.light != nullptr)
            walk.light->Release();
        if (walk.ownerObject != nullptr)
            DestroyObjectImmediate(walk.ownerObject, true);
        g_Walk = nullptr;
    }
    services = savedServices;
    hooks = savedHooks;
}
} // namespace shadowlightevent_tests
