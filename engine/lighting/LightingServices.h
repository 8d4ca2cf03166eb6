#pragma once
// What the lighting module reaches in modules that come later or sit beside it: the halo and
// flare managers, command buffers, the real-time GI manager's falloff table, the reflection
// probes and proxy volume managers, the custom render texture manager, the built-in textures,
// the global shader property sheet and keyword set, and the animation system's binding
// registry. Every entry may be null: a null entry takes the absent path (no halo, no flare, no
// counted buffers, no falloff table, nothing to create or publish, no global state to set).
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"

class Light;
class Object;
class Texture;
class ShaderPropertySheet;
class Transform;
class Type;
class IAnimationBinding;
struct ShaderKeywordSet;

namespace SharedLightDataDetail
{
struct QuarnInputLightFalloffTable;
}

// The animation binder slot of lights' animated properties.
const int kLightCustomBindingType = 25;

struct LightingServices
{
    // Halo manager: a new handle (0 when none can be made), an update of the entry, removal.
    uint32_t (*addHalo)() = nullptr;
    void (*updateHalo)(uint32_t handle, Transform* transform, ColorRGBA32 color, uint32_t layerBit, Light* light,
                       float size) = nullptr;
    void (*removeHalo)(uint32_t handle) = nullptr;
    // Flare manager: the index of a free or new slot, the slot's update, marking it free.
    int32_t (*addFlare)() = nullptr;
    void (*updateFlare)(int32_t index, int32_t flareInstanceID, Transform* transform, bool directional,
                        const ColorRGBAf& color, uint32_t layerBit, int32_t mask, float brightness,
                        float fadeSpeed) = nullptr;
    void (*removeFlare)(int32_t index) = nullptr;
    // Command buffers are counted objects: one reference per list entry.
    void (*retainCommandBuffer)(void* buffer) = nullptr;
    void (*releaseCommandBuffer)(void* buffer) = nullptr;
    // The real-time GI manager's falloff table, created on its first request; null without a
    // GI manager. The table returned holds the manager's own reference.
    SharedLightDataDetail::QuarnInputLightFalloffTable* (*getFalloffTable)() = nullptr;
    // The real-time GI manager's progress: whether its last frame's update found the solve
    // converged and had uploaded what it shows (what waits on the bounce, a capture, waits for
    // it), and the solver updates it has queued. Null without a GI manager: nothing to wait for.
    bool (*isGISettled)() = nullptr;
    uint64_t (*getGISolverUpdates)() = nullptr;
    // Starts the solve again from nothing (a new update manager over the loaded systems).
    void (*restartGISolve)() = nullptr;
    // Lighting start-up and shutdown of the neighbouring managers.
    void (*createReflectionProbes)() = nullptr;
    void (*destroyReflectionProbes)() = nullptr;
    void (*createProxyVolumeManager)() = nullptr;
    void (*destroyProxyVolumeManager)() = nullptr;
    void (*createCustomRenderTextureManager)() = nullptr;
    void (*destroyCustomRenderTextureManager)() = nullptr;
    // The reflection probes manager's default reflection {cubemap instance id, intensity}.
    void (*setDefaultReflection)(int32_t cubemapInstanceID, float intensity) = nullptr;
    // Built-in textures: created at post-start-up; each getter answers the texture object or null.
    void (*createBuiltinTextures)() = nullptr;
    Texture* (*getWhiteTexture)() = nullptr;
    Texture* (*getAttenuationTexture)() = nullptr;
    Texture* (*getHaloTexture)() = nullptr;
    // The global shader property sheet and keyword set.
    ShaderPropertySheet* (*getGlobalPropertySheet)() = nullptr;
    ShaderKeywordSet* (*getGlobalKeywords)() = nullptr;
    // The animation system's custom binding registry for a class.
    void (*registerAnimationBinding)(const Type* type, IAnimationBinding* binding) = nullptr;
    void (*unregisterAnimationBinding)(const Type* type) = nullptr;
};
LightingServices& GetLightingServices();
