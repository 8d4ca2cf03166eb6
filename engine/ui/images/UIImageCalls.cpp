// The members of Image, RawImage, Mask and the shadow effects as internal calls under their
// managed names (how the Lua wrappers reach them without linking the UI library).
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/effects/MeshEffects.h"
#include "engine/ui/images/UIImages.h"
#include "platform/managed/Runtime.h"

namespace uiimagecalls_detail
{
typedef managed::Object MObj;

template <typename T>
T& Self(MObj* self)
{
    T* t = dynamic_cast<T*>(self);
    if (t == nullptr)
        managed::ThrowNullReference();
    return *t;
}
template <typename T>
MObj* Local(const managed::Ref<T>& r)
{
    return managed::KeepLocal(static_cast<MObj*>(r.Get()));
}

using UICore::Image;
MObj* GetSprite(MObj* s) { return Local(Self<Image>(s).GetSprite()); }
void SetSprite(MObj* s, MObj* v) { Self<Image>(s).SetSprite(dynamic_cast<QuarnEngine::Object*>(v)); }
MObj* GetOverrideSprite(MObj* s) { return Local(Self<Image>(s).GetOverrideSprite()); }
void SetOverrideSprite(MObj* s, MObj* v) { Self<Image>(s).SetOverrideSprite(dynamic_cast<QuarnEngine::Object*>(v)); }
int32_t GetDrawMode(MObj* s) { return Self<Image>(s).GetDrawMode(); }
void SetDrawMode(MObj* s, int32_t v) { Self<Image>(s).SetDrawMode(v); }
bool GetKeepAspect(MObj* s) { return Self<Image>(s).GetKeepAspect(); }
void SetKeepAspect(MObj* s, bool v) { Self<Image>(s).SetKeepAspect(v); }
bool GetDrawCenter(MObj* s) { return Self<Image>(s).GetDrawCenter(); }
void SetDrawCenter(MObj* s, bool v) { Self<Image>(s).SetDrawCenter(v); }
int32_t GetFillMode(MObj* s) { return Self<Image>(s).GetFillMode(); }
void SetFillMode(MObj* s, int32_t v) { Self<Image>(s).SetFillMode(v); }
float GetFillFraction(MObj* s) { return Self<Image>(s).GetFillFraction(); }
void SetFillFraction(MObj* s, float v) { Self<Image>(s).SetFillFraction(v); }
bool GetClockwise(MObj* s) { return Self<Image>(s).GetClockwise(); }
void SetClockwise(MObj* s, bool v) { Self<Image>(s).SetClockwise(v); }
int32_t GetFillStart(MObj* s) { return Self<Image>(s).GetFillStart(); }
void SetFillStart(MObj* s, int32_t v) { Self<Image>(s).SetFillStart(v); }
float GetThreshold(MObj* s) { return Self<Image>(s).GetAlphaHitTestMinimumThreshold(); }
void SetThreshold(MObj* s, float v) { Self<Image>(s).SetAlphaHitTestMinimumThreshold(v); }

using UICore::RawImage;
MObj* GetTexture(MObj* s) { return Local(Self<RawImage>(s).GetTexture()); }
void SetTexture(MObj* s, MObj* v) { Self<RawImage>(s).SetTexture(dynamic_cast<QuarnEngine::Texture*>(v)); }
void GetUvRect(MObj* s, QuarnEngine::Rect* out) { *out = Self<RawImage>(s).GetUvRect(); }
void SetUvRect(MObj* s, const QuarnEngine::Rect* v) { Self<RawImage>(s).SetUvRect(*v); }

bool GetDrawMaskGraphic(MObj* s) { return Self<UICore::Mask>(s).GetDrawMaskGraphic(); }
void SetDrawMaskGraphic(MObj* s, bool v) { Self<UICore::Mask>(s).SetDrawMaskGraphic(v); }
bool GetAcceptsMasks(MObj* s) { return Self<UICore::ClippableGraphic>(s).GetAcceptsMasks(); }
void SetAcceptsMasks(MObj* s, bool v) { Self<UICore::ClippableGraphic>(s).SetAcceptsMasks(v); }

using UICore::Shadow;
void GetEffectColor(MObj* s, QuarnEngine::Color* out) { *out = Self<Shadow>(s).GetEffectColor(); }
void SetEffectColor(MObj* s, const QuarnEngine::Color* v) { Self<Shadow>(s).SetEffectColor(*v); }
void GetEffectDistance(MObj* s, QuarnEngine::Vector2* out) { *out = Self<Shadow>(s).GetEffectDistance(); }
void SetEffectDistance(MObj* s, const QuarnEngine::Vector2* v) { Self<Shadow>(s).SetEffectDistance(*v); }
bool GetUseGraphicAlpha(MObj* s) { return Self<Shadow>(s).GetUseGraphicAlpha(); }
void SetUseGraphicAlpha(MObj* s, bool v) { Self<Shadow>(s).SetUseGraphicAlpha(v); }
} // namespace uiimagecalls_detail

namespace UICore
{
void RegisterUIImageCalls()
{
    namespace d = uiimagecalls_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_sprite", &d::GetSprite);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_sprite", &d::SetSprite);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_overrideSprite", &d::GetOverrideSprite);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_overrideSprite", &d::SetOverrideSprite);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_drawMode", &d::GetDrawMode);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_drawMode", &d::SetDrawMode);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_keepAspect", &d::GetKeepAspect);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_keepAspect", &d::SetKeepAspect);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_drawCenter", &d::GetDrawCenter);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_drawCenter", &d::SetDrawCenter);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_fillMode", &d::GetFillMode);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_fillMode", &d::SetFillMode);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_fillFraction", &d::GetFillFraction);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_fillFraction", &d::SetFillFraction);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_clockwise", &d::GetClockwise);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_clockwise", &d::SetClockwise);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_fillStart", &d::GetFillStart);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_fillStart", &d::SetFillStart);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::get_alphaHitTestMinimumThreshold", &d::GetThreshold);
    RegisterTypedInternalCall("QuarnEngine.UI.Image::set_alphaHitTestMinimumThreshold", &d::SetThreshold);
    RegisterTypedInternalCall("QuarnEngine.UI.RawImage::get_texture", &d::GetTexture);
    RegisterTypedInternalCall("QuarnEngine.UI.RawImage::set_texture", &d::SetTexture);
    RegisterTypedInternalCall("QuarnEngine.UI.RawImage::INTERNAL_get_uvRect", &d::GetUvRect);
    RegisterTypedInternalCall("QuarnEngine.UI.RawImage::INTERNAL_set_uvRect", &d::SetUvRect);
    RegisterTypedInternalCall("QuarnEngine.UI.Mask::get_drawMaskGraphic", &d::GetDrawMaskGraphic);
    RegisterTypedInternalCall("QuarnEngine.UI.Mask::set_drawMaskGraphic", &d::SetDrawMaskGraphic);
    RegisterTypedInternalCall("QuarnEngine.UI.ClippableGraphic::get_acceptsMasks", &d::GetAcceptsMasks);
    RegisterTypedInternalCall("QuarnEngine.UI.ClippableGraphic::set_acceptsMasks", &d::SetAcceptsMasks);
    RegisterTypedInternalCall("QuarnEngine.UI.Shadow::INTERNAL_get_effectColor", &d::GetEffectColor);
    RegisterTypedInternalCall("QuarnEngine.UI.Shadow::INTERNAL_set_effectColor", &d::SetEffectColor);
    RegisterTypedInternalCall("QuarnEngine.UI.Shadow::INTERNAL_get_effectDistance", &d::GetEffectDistance);
    RegisterTypedInternalCall("QuarnEngine.UI.Shadow::INTERNAL_set_effectDistance", &d::SetEffectDistance);
    RegisterTypedInternalCall("QuarnEngine.UI.Shadow::get_useGraphicAlpha", &d::GetUseGraphicAlpha);
    RegisterTypedInternalCall("QuarnEngine.UI.Shadow::set_useGraphicAlpha", &d::SetUseGraphicAlpha);
}
} // namespace UICore
