// The internal calls of QuarnEngine.Sprite, QuarnEngine.Sprites.DataUtility and the atlas
// manager's registration. A managed sprite without a live native sprite raises
// NullReferenceException; missing textures answer null.
#include "engine/sprites/bindings/SpriteBindings.h"

#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/ClassTypes.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/sprites/Sprite.h"
#include "engine/sprites/SpriteAtlas.h"
#include "engine/sprites/SpriteAtlasManager.h"
#include "engine/sprites/SpriteRenderer.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace spritebindings_detail
{
typedef managed::Object MObj;

::Sprite& Self(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->Is<::Sprite>())
        RaiseNullReferenceException();
    return *static_cast<::Sprite*>(native);
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

void Out(const Rectf& r, QuarnEngine::Rect* out)
{
    out->m_XMin = r.x;
    out->m_YMin = r.y;
    out->m_Width = r.width;
    out->m_Height = r.height;
}

void Out(const Vector4f& v, QuarnEngine::Vector4* out)
{
    out->x = v.x;
    out->y = v.y;
    out->z = v.z;
    out->w = v.w;
}

void GetRect(MObj* self, QuarnEngine::Rect* out)
{
    Out(Self(self).GetRect(), out);
}
float GetPixelsPerUnit(MObj* self)
{
    return Self(self).GetPixelsToUnits();
}
MObj* GetTexture(MObj* self)
{
    return Wrap(Self(self).GetRenderData().texture.Dereference());
}
MObj* GetAlphaTexture(MObj* self)
{
    return Wrap(Self(self).GetRenderData().alphaTexture.Dereference());
}
void GetTextureRect(MObj* self, QuarnEngine::Rect* out)
{
    const SpriteRenderData& rd = Self(self).GetRenderData();
    if ((rd.settingsRaw & 3u) == 1u)
        RaiseQuarnException("%s", "Sprite is not rectangle-packed. TextureRect is invalid.");
    Out(rd.textureRect, out);
}
bool GetPacked(MObj* self)
{
    return (Self(self).GetRenderData().settingsRaw & 1u) != 0;
}
void GetBorder(MObj* self, QuarnEngine::Vector4* out)
{
    Out(Self(self).GetBorder(), out);
}
void GetInnerUV(MObj* sprite, QuarnEngine::Vector4* out)
{
    Out(Self(sprite).GetInnerUV(), out);
}
void GetOuterUV(MObj* sprite, QuarnEngine::Vector4* out)
{
    Out(Self(sprite).GetOuterUV(), out);
}
void GetPadding(MObj* sprite, QuarnEngine::Vector4* out)
{
    Out(Self(sprite).GetPadding(), out);
}
void GetMinSize(MObj* sprite, QuarnEngine::Vector2* out)
{
    const Vector2f size = Self(sprite).GetMinSize();
    out->x = size.x;
    out->y = size.y;
}
void RegisterAtlas(MObj* atlas)
{
    Object* native = atlas != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(atlas)) : nullptr;
    const int32_t id = native != nullptr ? native->GetInstanceID() : 0;
    if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
        manager->RegisterAtlas(id);
}

// The sprite renderer's members. Setters go through the component's own setters, which take
// values outside an enumeration as its first value and rebuild what the change needs.
::SpriteRenderer& RendererSelf(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    if (native == nullptr || !native->Is<::SpriteRenderer>())
        RaiseNullReferenceException();
    return *static_cast<::SpriteRenderer*>(native);
}
MObj* GetSprite(MObj* self)
{
    return Wrap(RendererSelf(self).GetCachedSprite());
}
void SetSprite(MObj* self, MObj* sprite)
{
    ::SpriteRenderer& r = RendererSelf(self);
    Object* native = sprite != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(sprite)) : nullptr;
    // Anything but a live sprite stands for none.
    r.SetSprite(native != nullptr && native->Is<::Sprite>() ? native->GetInstanceID() : 0);
}
void GetColor(MObj* self, QuarnEngine::Color* out)
{
    const ColorRGBAf& c = RendererSelf(self).GetColor();
    out->r = c.r;
    out->g = c.g;
    out->b = c.b;
    out->a = c.a;
}
void SetColor(MObj* self, const QuarnEngine::Color* value)
{
    ::SpriteRenderer& r = RendererSelf(self);
    if (value != nullptr)
        r.SetColor(ColorRGBAf(value->r, value->g, value->b, value->a));
}
bool GetFlipX(MObj* self)
{
    return RendererSelf(self).GetFlipX();
}
void SetFlipX(MObj* self, bool flip)
{
    RendererSelf(self).SetFlipX(flip);
}
bool GetFlipY(MObj* self)
{
    return RendererSelf(self).GetFlipY();
}
void SetFlipY(MObj* self, bool flip)
{
    RendererSelf(self).SetFlipY(flip);
}
SpriteDrawMode GetDrawMode(MObj* self)
{
    return SpriteDrawMode(RendererSelf(self).GetDrawMode());
}
void SetDrawMode(MObj* self, SpriteDrawMode mode)
{
    RendererSelf(self).SetDrawMode(mode);
}
void GetSize(MObj* self, QuarnEngine::Vector2* out)
{
    const Vector2f& size = RendererSelf(self).GetSize();
    out->x = size.x;
    out->y = size.y;
}
void SetSize(MObj* self, const QuarnEngine::Vector2* value)
{
    ::SpriteRenderer& r = RendererSelf(self);
    if (value != nullptr)
        r.SetSize(Vector2f(value->x, value->y));
}
SpriteTileMode GetTileMode(MObj* self)
{
    return SpriteTileMode(RendererSelf(self).GetSpriteTileMode());
}
void SetTileMode(MObj* self, SpriteTileMode mode)
{
    RendererSelf(self).SetSpriteTileMode(mode);
}
SpriteMaskInteraction GetMaskInteraction(MObj* self)
{
    return SpriteMaskInteraction(RendererSelf(self).GetMaskInteraction());
}
void SetMaskInteraction(MObj* self, SpriteMaskInteraction interaction)
{
    RendererSelf(self).SetMaskInteraction(interaction);
}
} // namespace spritebindings_detail

namespace QuarnEngine
{
void RegisterSpriteScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<Sprite>(*image, "QuarnEngine", "Sprite").Parent(RegisterObjectClass());
        // The renderer base comes with the scripting API's module classes.
        RegisterSpatialApiClasses();
        managed::ClassBuilder<SpriteRenderer>(*image, "QuarnEngine", "SpriteRenderer").Parent(Renderer::StaticClass());
        MakeStaticClass(*image, "QuarnEngine.Sprites", "DataUtility");
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

void RegisterSpriteScriptingCalls()
{
    namespace d = spritebindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Sprite::INTERNAL_get_rect", &d::GetRect);
    RegisterTypedInternalCall("QuarnEngine.Sprite::get_pixelsPerUnit", &d::GetPixelsPerUnit);
    RegisterTypedInternalCall("QuarnEngine.Sprite::get_texture", &d::GetTexture);
    RegisterTypedInternalCall("QuarnEngine.Sprite::get_associatedAlphaSplitTexture", &d::GetAlphaTexture);
    RegisterTypedInternalCall("QuarnEngine.Sprite::INTERNAL_get_textureRect", &d::GetTextureRect);
    RegisterTypedInternalCall("QuarnEngine.Sprite::get_packed", &d::GetPacked);
    RegisterTypedInternalCall("QuarnEngine.Sprite::INTERNAL_get_border", &d::GetBorder);
    RegisterTypedInternalCall("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", &d::GetInnerUV);
    RegisterTypedInternalCall("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV", &d::GetOuterUV);
    RegisterTypedInternalCall("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding", &d::GetPadding);
    RegisterTypedInternalCall("QuarnEngine.Sprites.DataUtility::Internal_GetMinSize", &d::GetMinSize);
    RegisterTypedInternalCall("QuarnEngine.R2I.SpriteAtlasManager::Register", &d::RegisterAtlas);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::get_sprite", &d::GetSprite);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::set_sprite", &d::SetSprite);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::INTERNAL_get_color", &d::GetColor);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::INTERNAL_set_color", &d::SetColor);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::get_flipX", &d::GetFlipX);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::set_flipX", &d::SetFlipX);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::get_flipY", &d::GetFlipY);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::set_flipY", &d::SetFlipY);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::get_drawMode", &d::GetDrawMode);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::set_drawMode", &d::SetDrawMode);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::INTERNAL_get_size", &d::GetSize);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::INTERNAL_set_size", &d::SetSize);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::get_tileMode", &d::GetTileMode);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::set_tileMode", &d::SetTileMode);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::get_maskInteraction", &d::GetMaskInteraction);
    RegisterTypedInternalCall("QuarnEngine.SpriteRenderer::set_maskInteraction", &d::SetMaskInteraction);

    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterSpriteScriptingClasses(); });
    }
}
