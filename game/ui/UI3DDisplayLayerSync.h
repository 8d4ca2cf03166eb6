#pragma once
// UI3DDisplayLayerSync: on the UI3D display's camera object. Before each culling of that camera it
// walks the displayed object's active hierarchy and moves every renderer that was enabled when
// first met onto the display layer, remembering the renderer's layer, enabled flag and main
// texture mip bias in a hidden UI3DDisplayRendererState on the renderer's object (the bias is
// pushed to -5 so the small render texture stays sharp). A new target or the sync's teardown
// puts the old hierarchy back. A state whose object leaves the displayed hierarchy (or whose
// sync is gone) restores itself and goes. Main thread only.
#include <cstdint>
#include <unordered_map>
#include "engine/scripting/api/ManagedBehaviour.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class GameObject;
class Renderer;
class Texture;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
class UI3DDisplayLayerSync;

class UI3DDisplayRendererState : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(UI3DDisplayRendererState)
public:
    static const int32_t kHideFlags = 52;
    static constexpr float kDisplayMipBias = -5.0f;

    void Setup(QuarnEngine::Renderer* renderer, UI3DDisplayLayerSync* owner);
    // Puts back the enabled flag, layer and mip bias of what still exists; a second call does
    // nothing.
    void Restore();
    // Restores and destroys itself when its sync is gone or its object is no longer the sync's
    // target or below it. Answers whether it went.
    bool CheckPlace();
    void Update();
    void OnDestroy();

    int32_t savedLayer = 0;
    bool savedEnabled = false;
    managed::Ref<QuarnEngine::Renderer> renderer;
    managed::Ref<UI3DDisplayLayerSync> owner;
    managed::Ref<QuarnEngine::Texture> texture;
    float savedMipMapBias = 0;
};

class UI3DDisplayLayerSync : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(UI3DDisplayLayerSync)
public:
    struct Entry
    {
        managed::Ref<QuarnEngine::Transform> transform;
        bool visited = false;
        managed::Ref<QuarnEngine::Renderer> renderer;
        managed::Ref<UI3DDisplayRendererState> state;
    };

    QuarnEngine::GameObject* GetTarget() const { return target.Get(); }
    // A different target first gets the current one's hierarchy back; the same one again does
    // nothing.
    void SetTarget(QuarnEngine::GameObject* next);
    int32_t GetLayer() const { return layer; }
    void SetLayer(int32_t value) { layer = value; }

    void OnPreCull();
    void OnDestroy();

    managed::Ref<QuarnEngine::GameObject> target;
    int32_t layer = 0;
    std::unordered_map<const QuarnEngine::Transform*, Entry> entries;

private:
    void Walk(QuarnEngine::Transform* t);
    managed::Ref<UI3DDisplayRendererState> Attach(QuarnEngine::Transform* t, QuarnEngine::Renderer* r);
    void RestoreHierarchy(QuarnEngine::Transform* t);
    void ForgetHierarchy(QuarnEngine::Transform* t);
};

void RegisterUI3DDisplayLayerSyncClasses(managed::Image& image);
} // namespace VelmoraGame
