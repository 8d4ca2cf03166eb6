#pragma once
// The GI debug view: one engine-wide record naming an object whose GI system's debug texture is
// drawn after each camera render, optionally cycling through every GI renderer of the loaded
// scenes. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/Hash128.h"

class Object;
class Texture2D;
class Camera;

struct GIDebugViewTarget
{
    int32_t target = 0;
    int32_t textureKind = 3;
    Hash128 systemHash;
    Hash128 textureKey;
    Texture2D* texture = nullptr;
    uint32_t filterMode = 0;
    uint8_t cycling = 0;
    uint8_t cyclingHeld = 0;
    int32_t cycleIndex = 0;
    float cycleInterval = 2.0f;
    double nextCycleTime = 0.0;
};

struct GIDebugTargetEntry
{
    Object* object;
    Hash128 inputSystemHash;
};

// The drawing of the debug texture and of the target's outline (null: nothing is drawn; the
// debug-draw shaders belong to the graphics module).
struct GIDebugDrawHooks
{
    void (*drawDebugTexture)(Texture2D& texture, int32_t type, Object* target, int32_t uvKind, float scale) = nullptr;
    void (*drawTargetOutline)(Object& target) = nullptr;
    // Whether the world is playing (null: it is) and the seconds since start-up (null: 0).
    bool (*isPlaying)() = nullptr;
    double (*timeSinceStartup)() = nullptr;
};
GIDebugDrawHooks& GetGIDebugDrawHooks();

bool HasGIDebugView();
GIDebugViewTarget& GetGIDebugView();
// Made and freed with the GI module.
void CreateGIDebugView();
void DestroyGIDebugView();
void DrawGIDebugView(GIDebugViewTarget& record);
void SelectGIDebugTarget(GIDebugViewTarget& record, int32_t step);
void CollectGIDebugTargets(dynamic_array<GIDebugTargetEntry>& out);
void RefreshGIDebugTexture(GIDebugViewTarget& record);
// The camera hook.
void DrawGIDebugViewForCamera(Camera& camera);
