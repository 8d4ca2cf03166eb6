#include "engine/lighting/gi/GIDebugView.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/LightmapSettings.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/lighting/gi/EnlightenRuntimeManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"

namespace gidebugview_detail
{
GIDebugViewTarget* g_View = nullptr;
} // namespace gidebugview_detail

GIDebugDrawHooks& GetGIDebugDrawHooks()
{
    static GIDebugDrawHooks hooks;
    return hooks;
}

bool HasGIDebugView()
{
    return gidebugview_detail::g_View != nullptr;
}

GIDebugViewTarget& GetGIDebugView()
{
    return *gidebugview_detail::g_View;
}

void CreateGIDebugView()
{
    if (gidebugview_detail::g_View == nullptr)
        gidebugview_detail::g_View = QUARN_NEW(GIDebugViewTarget, kMemGI)();
}

void DestroyGIDebugView()
{
    GIDebugViewTarget*& view = gidebugview_detail::g_View;
    if (view == nullptr)
        return;
    if (view->texture != nullptr)
        DeleteObject(view->texture);
    QUARN_DELETE(view, kMemGI);
    view = nullptr;
}

void CollectGIDebugTargets(dynamic_array<GIDebugTargetEntry>& out)
{
    LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr)
        return;
    const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
    for (size_t i = 0; i < mapping.m_Renderers.size(); ++i)
    {
        const EnlightenRendererInformation& r = mapping.m_Renderers[i];
        if (r.systemId < 0 || size_t(r.systemId) >= mapping.m_Systems.size())
            continue;
        Object* object = FindObjectInInstanceIDMap(r.renderer);
        // A chunked terrain is one entry: the first renderer entry of its first chunk's system.
        if (object != nullptr && object->IsDerivedFrom(&TypeStorage::Terrain))
        {
            int32_t first = -1, x = 0, y = 0;
            if (mapping.GetTerrainChunks(&first, r.renderer, &x, &y) && first >= 0 &&
                mapping.GetFirstRendererOfSystem(first) != &r)
                continue;
        }
        out.push_back(GIDebugTargetEntry{object, mapping.m_Systems[r.systemId].inputSystemHash});
    }
}

void SelectGIDebugTarget(GIDebugViewTarget& record, int32_t step)
{
    dynamic_array<GIDebugTargetEntry> targets(kMemTempAlloc);
    CollectGIDebugTargets(targets);
    const int32_t n = int32_t(targets.size());
    if (n == 0)
        return;
    int32_t index = step % n + record.cycleIndex;
    if (index >= n)
        index -= n;
    if (index < 0)
        index += n;
    index = index < 0 ? 0 : index >= n ? n - 1 : index;
    record.cycleIndex = index;
    if (targets[index].object != nullptr)
    {
        record.target = targets[index].object->GetInstanceID();
        record.systemHash = targets[index].inputSystemHash;
    }
}

void RefreshGIDebugTexture(GIDebugViewTarget& record)
{
    EnlightenRuntimeManager* manager = GetEnlightenRuntimeManager();
    if (manager == nullptr)
        return;
    const Hash128 key = GetDebugTextureHash(*manager, record.systemHash, record.textureKind);
    if (key == record.textureKey)
        return;
    record.textureKey = Hash128();
    if (record.texture != nullptr)
        DeleteObject(record.texture);
    record.texture = BuildDebugTexture(*manager, record.systemHash, record.textureKind);
    record.textureKey = key;
}

void DrawGIDebugView(GIDebugViewTarget& record)
{
    const GIDebugDrawHooks& hooks = GetGIDebugDrawHooks();
    if ((hooks.isPlaying != nullptr && !hooks.isPlaying()) || GetEnlightenRuntimeManager() == nullptr)
        return;
    if (record.cycling != 0 && record.cyclingHeld == 0)
    {
        const double now = hooks.timeSinceStartup != nullptr ? hooks.timeSinceStartup() : 0.0;
        if (now > record.nextCycleTime)
        {
            record.nextCycleTime = now + record.cycleInterval;
            SelectGIDebugTarget(record, 1);
        }
    }
    Object* target = FindObjectInInstanceIDMap(record.target);
    if (target == nullptr)
        return;
    RefreshGIDebugTexture(record);
    if (record.texture == nullptr)
        return;
    const int32_t filter = record.texture->GetFilterMode();
    record.texture->SetFilterMode(int32_t(record.filterMode));
    if (hooks.drawTargetOutline != nullptr)
        hooks.drawTargetOutline(*target);
    if (hooks.drawDebugTexture != nullptr)
        hooks.drawDebugTexture(*record.texture, record.textureKind, target, 1, 1.0f);
    record.texture->SetFilterMode(filter);
}

void DrawGIDebugViewForCamera(Camera&)
{
    if (HasGIDebugView())
        DrawGIDebugView(GetGIDebugView());
}
