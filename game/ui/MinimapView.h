#pragma once
// MinimapView: a raw image showing a movable window onto a large map texture. Scripts set the
// map, the window size in texture pixels and its centre as a fraction of the usable map (border
// pixels excluded); the view sets the raw image's uv rectangle. In copy mode it shows its own
// writable copy of the map so icons can be stamped on it. A marker turns every frame by the
// minimap camera's heading less the target's. Main thread only.
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class Texture;
class Texture2D;
class Transform;
} // namespace QuarnEngine
namespace UICore
{
class RawImage;
}

namespace VelmoraGame
{
class MinimapView : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(MinimapView)
public:
    void Awake();
    void OnEnable();
    void Update();
    void OnDestroy();

    QuarnEngine::Vector2 GetSize() const { return size; }
    void SetSize(QuarnEngine::Vector2 value);
    QuarnEngine::Vector2 GetOffset() const { return offset; }
    void SetOffset(QuarnEngine::Vector2 value);
    QuarnEngine::Vector2 GetBorder() const { return border; }
    void SetBorder(QuarnEngine::Vector2 value);
    QuarnEngine::Texture* GetMapTexture() const { return mapTexture.Get(); }
    void SetMapTexture(QuarnEngine::Texture* texture);
    bool GetCopyMode() const { return copyMode; }
    void SetCopyMode(bool value);
    QuarnEngine::Transform* GetMarker() const { return marker.Get(); }
    void SetMarker(QuarnEngine::Transform* t);
    QuarnEngine::Transform* GetTarget() const { return target.Get(); }
    void SetTarget(QuarnEngine::Transform* t);
    // Stamps the icon's pixels of alpha above 0.7 onto the copy, centred at (u, v) of it.
    void DrawIcon(QuarnEngine::Texture2D* icon, float u, float v);
    void Layout();

    // ---- settings
    QuarnEngine::Vector2 size = QuarnEngine::Vector2(0, 0);
    managed::Ref<QuarnEngine::Transform> marker;
    QuarnEngine::Vector2 offset = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 border = QuarnEngine::Vector2(0, 0);
    managed::Ref<QuarnEngine::Transform> target;
    managed::Ref<QuarnEngine::Texture> mapTexture;
    bool copyMode = true;

    // ---- run time
    managed::Ref<UICore::RawImage> rawImage;
    managed::Ref<QuarnEngine::Texture2D> copy;
    QuarnEngine::Vector2 scale = QuarnEngine::Vector2(1, 1);

private:
    void MakeCopy();
    void ShowMap();
    void ComputeScale(QuarnEngine::Texture* shown);
};

void RegisterMinimapViewClasses(managed::Image& image);
} // namespace VelmoraGame
