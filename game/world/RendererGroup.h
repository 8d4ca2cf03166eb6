#pragma once
// RendererGroup: a part of the level whose framework renderers (`VelmoraRenderer`) take part in
// scene-wide renderer effects; every enabled group sits in one class-wide list and caches the
// renderers below it on first request. GameShaderIds: the game's shader property ids (looked up
// once) and the keyword names of the framework renderer's flag bits 0 to 2 (two scene-darkening
// variants, the hit flash). AdditiveSceneLoader: loads one scene by asset id additively through
// the asset manager on start, unless a scene of that name is already there.
#include <cstdint>
#include <list>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "framework/assets/AssetID.h"

namespace managed
{
class Array;
class Class;
class Image;
} // namespace managed

namespace VelmoraGame
{
// What the world components need of the framework renderer, filled by the module that builds
// it. Absent (null members): the renderer class is looked up by name in "VelmoraRuntime.dll"
// (no class: groups hold no renderers) and flag keywords are not named.
struct RendererGroupServices
{
    managed::Class* (*rendererClass)() = nullptr;
    // Names the shader keyword of a flag bit (below 32) in the framework renderer's table.
    void (*setFlagKeyword)(int32_t bit, const char* keyword) = nullptr;
};
void SetRendererGroupServices(const RendererGroupServices& services);
const RendererGroupServices& GetRendererGroupServices();
// Fills the services with the framework renderer (VelmoraRenderer, its keyword name table).
void InstallRendererGroupServices();
// The framework renderer's class (through the services, else by name), or null.
managed::Class* VelmoraRendererClass();

class RendererGroup : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(RendererGroup)
public:
    using List = std::list<RendererGroup*>;
    // The enabled groups in order of enabling.
    static List& All();

    // The framework renderers of this object and all its children, inactive ones included,
    // cached on the first call and never refreshed (an empty array without the renderer class).
    managed::Array* Children();

    void OnEnable();
    void OnDisable();
    void OnDestroy() { OnDisable(); }
    bool IsListed() const { return m_Listed; }

private:
    managed::Ref<managed::Array> m_Children;
    List::iterator m_Node;
    bool m_Listed = false;
};

struct GameShaderIds
{
    // The property names behind the ids (the game's shaders use them).
    static const char* const kTintColorName;
    static const char* const kHitFlashName;
    static const char* const kDarkFactorName;
    static const char* const kRimColorName;
    static const char* const kFogBlendName;
    // The keyword names of flag bits 0, 1 (scene darkening) and 2 (hit flash).
    static const char* const kFlagKeywords[3];

    static int32_t TintColorId();
    static int32_t HitFlashId();
    static int32_t DarkFactorId();
    static int32_t RimColorId();
    static int32_t FogBlendId();
    // Before the first framework renderer chooses variants with bits 0 to 2.
    static void RegisterRendererKeywords();
};

class AdditiveSceneLoader : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(AdditiveSceneLoader)
public:
    VelmoraRuntime::AssetID sceneAsset;
    void Start() { LoadIfMissing(); }
    void LoadIfMissing();
    // Logs the named scene's validity and loaded state; answers the validity.
    bool LogSceneState();
    // The scene name of the asset name: without directories and without extension.
    static std::string SceneNameOf(const std::string& assetName);
};

void RegisterRendererGroupClasses(managed::Image& image);
} // namespace VelmoraGame
