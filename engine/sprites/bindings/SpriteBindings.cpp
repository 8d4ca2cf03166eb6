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
} // namespace spritebindings_detail

namespace QuarnEngine
{
void RegisterSpriteScriptingClasses()
{
    static const bool registered = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<Sprite>(*image, "QuarnEngine", "Sprite").Parent(RegisterObjectClass());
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

    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll",
                                         [](managed::Image&) { QuarnEngine::RegisterSpriteScriptingClasses(); });
    }
}
