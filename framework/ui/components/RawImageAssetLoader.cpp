#include "framework/ui/components/RawImageAssetLoader.h"

#include <string>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/layout/LayoutFitters.h"
#include "framework/pools/RefCountedCache.h"
#include "framework/ui/ImageBinds.h"
#include "framework/ui/UIBindCalls.h"

namespace VelmoraRuntime
{
UICore::RawImage* RawImageAssetLoader::FindImage()
{
    if (!Image)
        Image = QuarnEngine::ComponentLookups::GetComponent<UICore::RawImage>(this);
    return UIBindCalls::IsAlive(Image.Get()) ? Image.Get() : nullptr;
}

void RawImageAssetLoader::GiveBack(managed::Ref<QuarnEngine::Object>& texture)
{
    if (texture && UIBindCalls::IsAlive(texture.Get()) && UIBindCalls::IsPlaying())
        EffectiveImageBindCaches().releaseTexture(texture.Get(), UnloadOnRelease);
    texture = nullptr;
}

void RawImageAssetLoader::SetAsset(const AssetID& id)
{
    if (id.Equals(Asset))
        return;
    Asset = id;
    Dirty = true;
}

void RawImageAssetLoader::SetTexture(QuarnEngine::Object* texture)
{
    if (UICore::RawImage* image = FindImage())
    {
        image->SetTexture(dynamic_cast<QuarnEngine::Texture*>(texture));
        UIBindCalls::SetEnabled(image, true);
    }
}

void RawImageAssetLoader::Start()
{
    if (UICore::RawImage* image = FindImage())
        UIBindCalls::SetEnabled(image, false);
    SwitchTo(Asset);
}

void RawImageAssetLoader::Update()
{
    if (!Dirty)
        return;
    Dirty = false;
    if (!Asset.Equals(LoadedAsset))
        SwitchTo(Asset);
}

void RawImageAssetLoader::SwitchTo(const AssetID& id)
{
    if (id.Equals(LoadedAsset))
        return;
    // The shown texture stays on the image (and held) until its successor arrives; an earlier
    // replaced one that never got a successor goes now.
    if (Texture)
    {
        GiveBack(Replaced);
        Replaced = Texture;
        Texture = nullptr;
    }
    LoadedAsset = id;
    if (id.IsEmpty())
    {
        if (UICore::RawImage* image = FindImage())
            image->SetTexture(nullptr);
        GiveBack(Replaced);
        return;
    }
    managed::Ref<RawImageAssetLoader> self(this);
    EffectiveImageBindCaches().loadTexture(
        id, [self, id](QuarnEngine::Object* texture) { self->OnTexture(id, texture); }, LoadImmediately);
}

void RawImageAssetLoader::OnTexture(const AssetID& id, QuarnEngine::Object* texture)
{
    managed::Ref<QuarnEngine::Object> arrived(texture);
    if (!UIBindCalls::IsAlive(Image.Get()))
    {
        GiveBack(arrived);
        return;
    }
    if (texture == nullptr)
    {
        const std::string message = "RawImageAssetLoader: could not load the texture " + CacheSupport::IdText(id);
        UICore::UILog::Error(message.c_str(), this);
    }
    if (!LoadedAsset.Equals(id))
    {
        GiveBack(arrived);
        return;
    }
    Texture = arrived;
    SetTexture(texture);
    GiveBack(Replaced);
    auto* tex = dynamic_cast<QuarnEngine::Texture*>(texture);
    if (tex == nullptr)
        return;
    const float w = float(UICore::UITextureAccess::GetWidth(tex)), h = float(UICore::UITextureAccess::GetHeight(tex));
    if (NativeSize)
        Image->SizeToContent();
    if (FitAspectRatio && h > 0)
        if (managed::Ref<UICore::AspectRatioFitter> fitter =
                QuarnEngine::ComponentLookups::GetComponent<UICore::AspectRatioFitter>(Image.Get()))
            fitter->SetRatio(w / h);
}

void RawImageAssetLoader::OnDestroy()
{
    if (UICore::RawImage* image = FindImage())
        image->SetTexture(nullptr);
    GiveBack(Texture);
    GiveBack(Replaced);
}
} // namespace VelmoraRuntime
