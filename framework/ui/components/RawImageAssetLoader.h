#pragma once
// RawImageAssetLoader shows on its object's RawImage the texture an asset id names, borrowed from
// the shared texture cache; the image stays disabled until the first texture arrives. The
// texture a switch replaces is given back only once the new one is on the image (or at once
// when the image is cleared), so the image never draws a texture it no longer holds.
#include "engine/ui/core/UIComponentBase.h"
#include "framework/assets/AssetID.h"

namespace QuarnEngine
{
class Object;
}
namespace UICore
{
class RawImage;
}

namespace VelmoraRuntime
{
class RawImageAssetLoader : public UICore::UIComponentBase
{
    MANAGED_OBJECT(RawImageAssetLoader)
public:
    const AssetID& GetAsset() const { return Asset; }
    void SetAsset(const AssetID& id);
    void SetTexture(QuarnEngine::Object* texture);
    void Start() override;
    void Update();
    void OnDestroy() override;
    void SwitchTo(const AssetID& id);
    void OnTexture(const AssetID& id, QuarnEngine::Object* texture);

    AssetID Asset;
    bool NativeSize = false;
    bool FitAspectRatio = false;
    bool LoadImmediately = false;
    bool UnloadOnRelease = false;
    AssetID LoadedAsset;
    managed::Ref<QuarnEngine::Object> Texture;
    // The texture a switch replaced, still on the image until the new one arrives.
    managed::Ref<QuarnEngine::Object> Replaced;
    managed::Ref<UICore::RawImage> Image;
    bool Dirty = false;

private:
    UICore::RawImage* FindImage();
    void GiveBack(managed::Ref<QuarnEngine::Object>& texture);
};
} // namespace VelmoraRuntime
