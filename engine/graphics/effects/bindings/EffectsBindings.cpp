#include "engine/graphics/effects/bindings/EffectsBindings.h"

#include <cmath>
#include <cstring>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/effects/Flare.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/mesh/bindings/MeshBindings.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace effectsbindings_detail
{
typedef managed::Object MObj;

Object* NativeOf(MObj* object)
{
    return object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
}

template <class T>
T& SelfAs(MObj* object)
{
    Object* native = NativeOf(object);
    if (native == nullptr || !native->IsDerivedFrom(TypeOf<T>()))
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}

template <class T>
T* OptionalAs(MObj* object)
{
    Object* native = NativeOf(object);
    return native != nullptr && native->IsDerivedFrom(TypeOf<T>()) ? static_cast<T*>(native) : nullptr;
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

ColorRGBAf In(const QuarnEngine::Color* c)
{
    return ColorRGBAf(c->r, c->g, c->b, c->a);
}
void Out(const ColorRGBAf& c, QuarnEngine::Color* out)
{
    *out = QuarnEngine::Color(c.r, c.g, c.b, c.a);
}

// ---- GUILayer
MObj* FindLayerOnCameraObject(MObj* cameraObject)
{
    ::Camera* camera = OptionalAs<::Camera>(cameraObject);
    GameObject* go = camera != nullptr ? camera->GetGameObjectPtr() : nullptr;
    ::GUILayer* layer = go != nullptr ? go->QueryComponent<::GUILayer>() : nullptr;
    return layer != nullptr && layer->GetEnabled() ? Wrap(layer) : nullptr;
}
MObj* HitTest(MObj* self, const QuarnEngine::Vector3* position)
{
    return Wrap(SelfAs<::GUILayer>(self).HitTest(Vector2f(position->x, position->y)));
}

// ---- GUITexture
void GetGUITextureColor(MObj* self, QuarnEngine::Color* out)
{
    Out(SelfAs<::GUITexture>(self).GetColor(), out);
}
void SetGUITextureColor(MObj* self, const QuarnEngine::Color* color)
{
    SelfAs<::GUITexture>(self).SetColor(In(color));
}
MObj* GetGUITextureTexture(MObj* self)
{
    return Wrap(SelfAs<::GUITexture>(self).GetTexture());
}
void SetGUITextureTexture(MObj* self, MObj* texture)
{
    SelfAs<::GUITexture>(self).SetTexture(OptionalAs<::Texture>(texture));
}
void GetPixelInset(MObj* self, QuarnEngine::Rect* out)
{
    const Rectf& r = SelfAs<::GUITexture>(self).GetPixelInset();
    *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
void SetPixelInset(MObj* self, const QuarnEngine::Rect* r)
{
    SelfAs<::GUITexture>(self).SetPixelInset(Rectf(r->m_XMin, r->m_YMin, r->m_Width, r->m_Height));
}

// ---- LensFlare
float GetBrightness(MObj* self)
{
    return SelfAs<::LensFlare>(self).GetBrightness();
}
void SetBrightness(MObj* self, float value)
{
    SelfAs<::LensFlare>(self).SetBrightness(value);
}
float GetFadeSpeed(MObj* self)
{
    return SelfAs<::LensFlare>(self).GetFadeSpeed();
}
void SetFadeSpeed(MObj* self, float value)
{
    SelfAs<::LensFlare>(self).SetFadeSpeed(value);
}
void GetLensFlareColor(MObj* self, QuarnEngine::Color* out)
{
    Out(SelfAs<::LensFlare>(self).GetColor(), out);
}
void SetLensFlareColor(MObj* self, const QuarnEngine::Color* color)
{
    SelfAs<::LensFlare>(self).SetColor(In(color));
}
MObj* GetLensFlareFlare(MObj* self)
{
    return Wrap(SelfAs<::LensFlare>(self).GetFlare());
}
void SetLensFlareFlare(MObj* self, MObj* flare)
{
    SelfAs<::LensFlare>(self).SetFlare(OptionalAs<::Flare>(flare));
}

// ---- Graphics.DrawTexture (the mesh bindings' internal call)
void DrawTextureForScripts(const float screenRect[4], ::Texture* texture, const float sourceRect[4], int left, int right,
                           int top, int bottom, uint32_t color, float scale, float borderWidth, float cornerRadius,
                           ::Material* material, int pass)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &color, 4);
    DrawGUITexture(Rectf(screenRect[0], screenRect[1], screenRect[2], screenRect[3]), texture,
                   Rectf(sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]), left, right, top, bottom,
                   ColorRGBA32(bytes[0], bytes[1], bytes[2], bytes[3]), scale, borderWidth, cornerRadius, material, pass);
}
} // namespace effectsbindings_detail

void RegisterEffectsScriptingCalls()
{
    namespace d = effectsbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.GUILayer::FindOnCameraObject", &d::FindLayerOnCameraObject);
    RegisterTypedInternalCall("QuarnEngine.GUILayer::INTERNAL_CALL_HitTest", &d::HitTest);
    RegisterTypedInternalCall("QuarnEngine.GUITexture::INTERNAL_get_color", &d::GetGUITextureColor);
    RegisterTypedInternalCall("QuarnEngine.GUITexture::INTERNAL_set_color", &d::SetGUITextureColor);
    RegisterTypedInternalCall("QuarnEngine.GUITexture::get_texture", &d::GetGUITextureTexture);
    RegisterTypedInternalCall("QuarnEngine.GUITexture::set_texture", &d::SetGUITextureTexture);
    RegisterTypedInternalCall("QuarnEngine.GUITexture::INTERNAL_get_pixelInset", &d::GetPixelInset);
    RegisterTypedInternalCall("QuarnEngine.GUITexture::INTERNAL_set_pixelInset", &d::SetPixelInset);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::get_brightness", &d::GetBrightness);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::set_brightness", &d::SetBrightness);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::get_fadeSpeed", &d::GetFadeSpeed);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::set_fadeSpeed", &d::SetFadeSpeed);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::INTERNAL_get_color", &d::GetLensFlareColor);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::INTERNAL_set_color", &d::SetLensFlareColor);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::get_flare", &d::GetLensFlareFlare);
    RegisterTypedInternalCall("QuarnEngine.LensFlare::set_flare", &d::SetLensFlareFlare);
    // Graphics.DrawTexture's internal call is the mesh bindings'; it draws through this.
    if (GetMeshBindingServices().drawGUITexture == nullptr)
        GetMeshBindingServices().drawGUITexture = &d::DrawTextureForScripts;
}
