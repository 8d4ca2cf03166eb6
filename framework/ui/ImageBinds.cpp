#include "framework/ui/ImageBinds.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/images/UIImages.h"
#include "framework/pools/RefCountedCache.h"
#include "framework/pools/SpriteCache.h"
#include "framework/pools/TextureCache.h"
#include "framework/ui/UIBindCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace imagebinds_detail
{
managed::Ref<managed::Object> LoadSprite(const AssetID& id, std::function<void(QuarnEngine::Object*)> done, bool flag)
{
    return SpriteCache::Instance()->LoadSprite(id, std::move(done), flag);
}
void ReleaseSprite(QuarnEngine::Object* sprite, bool unloadNow) { SpriteCache::Instance()->ReleaseSprite(sprite, unloadNow); }
void LoadTexture(const AssetID& id, std::function<void(QuarnEngine::Object*)> done, bool flag)
{
    TextureCache::Instance()->LoadTexture(id, std::move(done), flag);
}
void ReleaseTexture(QuarnEngine::Object* texture, bool unloadNow)
{
    TextureCache::Instance()->ReleaseTexture(texture, unloadNow);
}

ImageBindCaches Effective()
{
    ImageBindCaches c = GetImageBindCaches();
    if (c.loadSprite == nullptr)
        c.loadSprite = &LoadSprite;
    if (c.releaseSprite == nullptr)
        c.releaseSprite = &ReleaseSprite;
    if (c.setImageSprite == nullptr)
        c.setImageSprite = &SpriteCache::SetImageSprite;
    if (c.loadTexture == nullptr)
        c.loadTexture = &LoadTexture;
    if (c.releaseTexture == nullptr)
        c.releaseTexture = &ReleaseTexture;
    return c;
}

void LogFailedLoad(const char* what, const AssetID& id, QuarnEngine::Object* context)
{
    std::string text = std::string("Could not load the ") + what + " " + CacheSupport::IdText(id);
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str());
    managed::Ref<QuarnEngine::GameObject> go = UIBindCalls::GameObjectOf(context);
    QuarnEngine::Debug::LogErrorWithContext(message.Get(), go.Get());
}

// The size the rectangle takes to show the pixels one to one (at the canvas's default 100
// reference pixels per unit).
void SetSize(UICore::Graphic* graphic, float width, float height)
{
    managed::Ref<QuarnEngine::RectTransform> rect = graphic->GetRectTransform();
    if (rect && width > 0 && height > 0)
        rect->set_sizeDelta(QuarnEngine::Vector2(width, height));
}
} // namespace imagebinds_detail

ImageBindCaches& GetImageBindCaches()
{
    static ImageBindCaches caches;
    return caches;
}

// ---- sprite image ------------------------------------------------------------------------
void VariableBindImage::Awake()
{
    Init();
    Cached<UICore::Image>(m_Image);
    ApplyAutoDisable();
}

void VariableBindImage::BindVariables()
{
    AssertNotHeld(m_Sprite.Held() || m_Fill.Held());
    BindOne(m_Sprite, spriteVariableName.Get(), [this] { SpriteRefresh(); });
    BindOne(m_Fill, fillVariableName.Get(), [this] { FillRefresh(); });
}

void VariableBindImage::UnbindVariables()
{
    m_Sprite.Detach();
    m_Fill.Detach();
}

void VariableBindImage::ApplyAutoDisable()
{
    auto* image = Cached<UICore::Image>(m_Image);
    if (!autoDisable || image == nullptr)
        return;
    UIBindCalls::SetEnabled(image, bool(image->GetSprite()));
}

void VariableBindImage::SpriteRefresh()
{
    auto* image = Cached<UICore::Image>(m_Image);
    if (image == nullptr || !m_Sprite.variable)
        return;
    AssetID id = m_Sprite.variable->GetAsset();
    if (id.Equals(m_Current))
    {
        ApplyAutoDisable();
        return;
    }
    m_Current = id;
    if (id.IsEmpty())
    {
        image->SetSprite(nullptr);
        ApplyAutoDisable();
        return;
    }
    managed::Ref<VariableBindImage> self(this);
    imagebinds_detail::Effective().loadSprite(id, [self, id](QuarnEngine::Object* sprite) { self->OnSprite(id, sprite); },
                                              false);
}

void VariableBindImage::OnSprite(const AssetID& requested, QuarnEngine::Object* sprite)
{
    ImageBindCaches caches = imagebinds_detail::Effective();
    // The load's reference goes back at once; the image's own is taken by SetImageSprite.
    if (sprite != nullptr)
        caches.releaseSprite(sprite, false);
    if (!UIBindCalls::IsAlive(m_Image.Get()))
        return;
    if (sprite == nullptr)
        imagebinds_detail::LogFailedLoad("sprite", requested, this);
    if (!requested.Equals(m_Current))
        return;
    auto* image = static_cast<UICore::Image*>(m_Image.Get());
    caches.setImageSprite(image, sprite);
    if (setNativeSize && sprite != nullptr)
    {
        QuarnEngine::Rect r = UICore::UISpriteAccess::GetRect(sprite);
        float ppu = UICore::UISpriteAccess::GetPixelsPerUnit(sprite) / 100.0f;
        if (ppu > 0)
            imagebinds_detail::SetSize(image, r.m_Width / ppu, r.m_Height / ppu);
    }
    ApplyAutoDisable();
}

void VariableBindImage::FillRefresh()
{
    auto* image = Cached<UICore::Image>(m_Image);
    if (image != nullptr && m_Fill.variable)
        image->SetFillFraction(m_Fill.variable->GetFloat());
}

// ---- raw image ---------------------------------------------------------------------------
void VariableBindRawImage::Awake()
{
    Init();
    if (auto* raw = Cached<UICore::RawImage>(m_RawImage))
        UIBindCalls::SetEnabled(raw, false);
}

void VariableBindRawImage::BindVariables()
{
    AssertNotHeld(m_Hook.Held());
    if (variableName == nullptr || managed::ViewOf(variableName.Get()).empty())
        return;
    managed::Ref<UIVariable> v = FindVariable(variableName.Get());
    if (!v)
    {
        WarnMissing(variableName.Get());
        return;
    }
    m_Hook.Attach(v.Get(), [this] { m_Dirty = true; }, [this] { m_Dirty = true; });
    m_Dirty = true;
}

void VariableBindRawImage::UnbindVariables()
{
    m_Hook.Detach();
    if (m_Held)
    {
        if (UIBindCalls::IsPlaying())
            imagebinds_detail::Effective().releaseTexture(m_Held.Get(), releaseFlag);
        m_Held = nullptr;
    }
}

void VariableBindRawImage::Update()
{
    if (!m_Dirty)
        return;
    m_Dirty = false;
    TextureRefresh();
}

void VariableBindRawImage::TextureRefresh()
{
    if (!m_Hook.variable)
        return;
    AssetID id = m_Hook.variable->GetAsset();
    if (id.Equals(m_Current))
        return;
    ImageBindCaches caches = imagebinds_detail::Effective();
    if (m_Held)
    {
        if (UIBindCalls::IsPlaying())
            caches.releaseTexture(m_Held.Get(), releaseFlag);
        m_Held = nullptr;
    }
    m_Current = id;
    if (id.IsEmpty())
    {
        if (auto* raw = Cached<UICore::RawImage>(m_RawImage))
            raw->SetTexture(nullptr);
        return;
    }
    managed::Ref<VariableBindRawImage> self(this);
    caches.loadTexture(id, [self, id](QuarnEngine::Object* texture) { self->OnTexture(id, texture); }, loadFlag);
}

void VariableBindRawImage::OnTexture(const AssetID& requested, QuarnEngine::Object* texture)
{
    if (!UIBindCalls::IsAlive(m_RawImage.Get()))
    {
        if (texture != nullptr)
            imagebinds_detail::Effective().releaseTexture(texture, releaseFlag);
        return;
    }
    if (texture == nullptr)
        imagebinds_detail::LogFailedLoad("texture", requested, this);
    // A late answer for an earlier id gives its reference back: only the current texture is held.
    if (!requested.Equals(m_Current))
    {
        if (texture != nullptr)
            imagebinds_detail::Effective().releaseTexture(texture, releaseFlag);
        return;
    }
    if (m_Held && m_Held.Get() != texture)
        imagebinds_detail::Effective().releaseTexture(m_Held.Get(), releaseFlag);
    m_Held = managed::Ref<QuarnEngine::Object>(texture);
    auto* raw = static_cast<UICore::RawImage*>(m_RawImage.Get());
    auto* tex = dynamic_cast<QuarnEngine::Texture*>(texture);
    raw->SetTexture(tex);
    UIBindCalls::SetEnabled(raw, true);
    if (setNativeSize && tex != nullptr)
        imagebinds_detail::SetSize(raw, float(UICore::UITextureAccess::GetWidth(tex)),
                                   float(UICore::UITextureAccess::GetHeight(tex)));
}

void RegisterImageBindClasses()
{
    static bool done = [] {
        RegisterVariableBindClasses();
        RegisterSpriteCacheClasses();
        RegisterTextureCacheClass();
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::Class* str = managed::Corlib().string;
        managed::ClassBuilder<VariableBindImage>(*image, "VelmoraRuntime", "VariableBindImage")
            .Parent(UIVariableBind::StaticClass())
            .Field("spriteVariableName", &VariableBindImage::spriteVariableName, str, managed::kFieldPublic)
            .Field("fillVariableName", &VariableBindImage::fillVariableName, str, managed::kFieldPublic)
            .Field("setNativeSize", &VariableBindImage::setNativeSize)
            .Field("autoDisable", &VariableBindImage::autoDisable);
        managed::ClassBuilder<VariableBindRawImage>(*image, "VelmoraRuntime", "VariableBindRawImage")
            .Parent(UIVariableBind::StaticClass())
            .Field("variableName", &VariableBindRawImage::variableName, str, managed::kFieldPublic)
            .Field("setNativeSize", &VariableBindRawImage::setNativeSize)
            .Field("loadFlag", &VariableBindRawImage::loadFlag)
            .Field("releaseFlag", &VariableBindRawImage::releaseFlag)
            .Method("Update", &VariableBindRawImage::Update);
        return true;
    }();
    (void)done;
}
ImageBindCaches EffectiveImageBindCaches()
{
    return imagebinds_detail::Effective();
}
} // namespace VelmoraRuntime
