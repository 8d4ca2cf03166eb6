#include "engine/ui/images/UIImages.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/core/VertexHelper.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace uiimages_detail
{
typedef managed::Object MObj;
using QuarnEngine::Rect;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

const char* const kTileBudgetPrefix = "Tiled image '";
const char* const kTileBudgetSuffix = "' would need more than 65000 vertices; its tiles are drawn larger";
const char* const kUnreadablePrefix = "Image alpha hit test: ";
const char* const kUnreadableSuffix = "; the hit is accepted. Make the sprite's texture readable to test its alpha.";

bool IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

template <typename Fn>
Fn ResolveNow(const char* name)
{
    return reinterpret_cast<Fn>(
        const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<Fn>())));
}

template <typename Fn>
Fn Resolve(const char* name)
{
    // Resolved once per name and kept (call sites pass literals; the list is small). A call not
    // registered yet is looked up again next time: the sprite module may register later.
    static std::vector<std::pair<const char*, Fn>>* slots = new std::vector<std::pair<const char*, Fn>>();
    for (auto& entry : *slots)
        if (entry.first == name)
        {
            if (entry.second == nullptr)
                entry.second = ResolveNow<Fn>(name);
            return entry.second;
        }
    Fn fn = ResolveNow<Fn>(name);
    slots->emplace_back(name, fn);
    return fn;
}

Vector4 SpriteVector(const char* name, QuarnEngine::Object* sprite)
{
    typedef void (*Fn)(MObj*, Vector4*);
    Vector4 out(0, 0, 0, 0);
    if (!IsAlive(sprite))
        return out;
    if (Fn fn = Resolve<Fn>(name))
        fn(sprite, &out);
    return out;
}

Rect SpriteRect(const char* name, QuarnEngine::Object* sprite)
{
    typedef void (*Fn)(MObj*, Rect*);
    Rect out(0, 0, 0, 0);
    if (!IsAlive(sprite))
        return out;
    if (Fn fn = Resolve<Fn>(name))
        fn(sprite, &out);
    return out;
}

managed::Ref<QuarnEngine::Texture> SpriteTexture(const char* name, QuarnEngine::Object* sprite)
{
    typedef MObj* (*Fn)(MObj*);
    if (!IsAlive(sprite))
        return managed::Ref<QuarnEngine::Texture>();
    Fn fn = Resolve<Fn>(name);
    return managed::Ref<QuarnEngine::Texture>(fn != nullptr ? dynamic_cast<QuarnEngine::Texture*>(fn(sprite)) : nullptr);
}

std::string NameOf(MObj* object)
{
    static managed::InternalCall<managed::String* (*)(MObj*)> call("QuarnEngine.Object::get_name");
    managed::Ref<managed::String> name(call(object));
    if (!name)
        return std::string();
    std::string out(size_t(name->GetLength()) * 3, '\0');
    const int written = managed::ConvertUTF16toUTF8(name->GetChars(), size_t(name->GetLength()), &out[0]);
    out.resize(written > 0 ? size_t(written) : 0);
    return out;
}

// The material's "_MainTex", or null (also without the shader module's calls).
managed::Ref<QuarnEngine::Texture> MaterialMainTexture(MObj* material)
{
    typedef MObj* (*GetTextureFn)(MObj*, int32_t);
    typedef int32_t (*ToIdFn)(managed::String*);
    GetTextureFn getTexture = Resolve<GetTextureFn>("QuarnEngine.Material::GetTextureImpl");
    ToIdFn toId = Resolve<ToIdFn>("QuarnEngine.Shader::PropertyToID");
    if (getTexture == nullptr || toId == nullptr)
        return managed::Ref<QuarnEngine::Texture>();
    managed::Ref<managed::String> name = managed::String::NewUTF8("_MainTex");
    return managed::Ref<QuarnEngine::Texture>(dynamic_cast<QuarnEngine::Texture*>(getTexture(material, toId(name.Get()))));
}

::Texture* NativeTexture(QuarnEngine::Texture* texture)
{
    if (!IsAlive(texture))
        return nullptr;
    return static_cast<::Texture*>(QuarnEngine::ObjectIdentity::GetCachedPtr(texture));
}

float Lerp(float a, float b, float t)
{
    return QuarnEngine::Mathf::Lerp(a, b, t);
}
float Clamp01(float v)
{
    return QuarnEngine::Mathf::Clamp01(v);
}
float Component(const Vector4& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}
void SetComponent(Vector4& v, int i, float value)
{
    (i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w) = value;
}
float Axis(const Vector2& v, int a)
{
    return a == 0 ? v.x : v.y;
}
float RectSize(const Rect& r, int a)
{
    return a == 0 ? r.get_width() : r.get_height();
}

// One part of the filled drawing rectangle into both scratch arrays (fractions of the rect).
void SetPart(Vector3* corners, Vector3* uvs, const Vector4& v, const Vector4& t, float fx0, float fx1, float fy0,
             float fy1)
{
    corners[0].x = corners[1].x = Lerp(v.x, v.z, fx0);
    corners[2].x = corners[3].x = Lerp(v.x, v.z, fx1);
    corners[0].y = corners[3].y = Lerp(v.y, v.w, fy0);
    corners[1].y = corners[2].y = Lerp(v.y, v.w, fy1);
    uvs[0].x = uvs[1].x = Lerp(t.x, t.z, fx0);
    uvs[2].x = uvs[3].x = Lerp(t.x, t.z, fx1);
    uvs[0].y = uvs[3].y = Lerp(t.y, t.w, fy0);
    uvs[1].y = uvs[2].y = Lerp(t.y, t.w, fy1);
}
} // namespace uiimages_detail

namespace UICore
{
namespace uiimg = uiimages_detail;
using QuarnEngine::Rect;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

// ---------------- sprite and texture access ----------------
managed::Ref<QuarnEngine::Texture> UISpriteAccess::GetTexture(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteTexture("QuarnEngine.Sprite::get_texture", sprite);
}
managed::Ref<QuarnEngine::Texture> UISpriteAccess::GetAlphaSplitTexture(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteTexture("QuarnEngine.Sprite::get_associatedAlphaSplitTexture", sprite);
}
Rect UISpriteAccess::GetRect(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteRect("QuarnEngine.Sprite::INTERNAL_get_rect", sprite);
}
Rect UISpriteAccess::GetTextureRect(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteRect("QuarnEngine.Sprite::INTERNAL_get_textureRect", sprite);
}
Vector4 UISpriteAccess::GetBorder(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteVector("QuarnEngine.Sprite::INTERNAL_get_border", sprite);
}
float UISpriteAccess::GetPixelsPerUnit(QuarnEngine::Object* sprite)
{
    typedef float (*Fn)(uiimg::MObj*);
    Fn fn = uiimg::IsAlive(sprite) ? uiimg::Resolve<Fn>("QuarnEngine.Sprite::get_pixelsPerUnit") : nullptr;
    return fn != nullptr ? fn(sprite) : 100.0f;
}
bool UISpriteAccess::GetPacked(QuarnEngine::Object* sprite)
{
    typedef bool (*Fn)(uiimg::MObj*);
    Fn fn = uiimg::IsAlive(sprite) ? uiimg::Resolve<Fn>("QuarnEngine.Sprite::get_packed") : nullptr;
    return fn != nullptr && fn(sprite);
}
Vector4 UISpriteAccess::GetOuterUV(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteVector("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV", sprite);
}
Vector4 UISpriteAccess::GetInnerUV(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteVector("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", sprite);
}
Vector4 UISpriteAccess::GetPadding(QuarnEngine::Object* sprite)
{
    return uiimg::SpriteVector("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding", sprite);
}
Vector2 UISpriteAccess::GetMinSize(QuarnEngine::Object* sprite)
{
    typedef void (*Fn)(uiimg::MObj*, Vector2*);
    Vector2 out(0, 0);
    Fn fn = uiimg::IsAlive(sprite) ? uiimg::Resolve<Fn>("QuarnEngine.Sprites.DataUtility::Internal_GetMinSize") : nullptr;
    if (fn != nullptr)
        fn(sprite, &out);
    return out;
}

int32_t UITextureAccess::GetWidth(QuarnEngine::Texture* texture)
{
    ::Texture* t = uiimg::NativeTexture(texture);
    return t != nullptr ? t->GetDataWidth() : 0;
}
int32_t UITextureAccess::GetHeight(QuarnEngine::Texture* texture)
{
    ::Texture* t = uiimg::NativeTexture(texture);
    return t != nullptr ? t->GetDataHeight() : 0;
}
Vector2 UITextureAccess::GetTexelSize(QuarnEngine::Texture* texture)
{
    ::Texture* t = uiimg::NativeTexture(texture);
    if (t == nullptr)
        return Vector2(1, 1);
    const Vector2f s = t->GetTexelSize();
    return Vector2(s.x, s.y);
}
int32_t UITextureAccess::GetWrapMode(QuarnEngine::Texture* texture)
{
    ::Texture* t = uiimg::NativeTexture(texture);
    return t != nullptr ? t->GetWrapModeU() : 1;
}
bool UITextureAccess::GetPixelBilinear(QuarnEngine::Texture* texture, float u, float v, float& alpha)
{
    ::Texture2D* t = dynamic_cast<::Texture2D*>(uiimg::NativeTexture(texture));
    if (t == nullptr || !t->IsReadable())
        return false;
    alpha = t->GetPixelBilinear(0, u, v).a;
    return true;
}

// ---------------- RawImage ----------------
RawImage::RawImage()
{
    m_UseLegacyMeshGeneration = false;
}

void RawImage::SetTexture(QuarnEngine::Texture* texture)
{
    if (QuarnEngine::ObjectIdentity::op_Equality(m_Texture.Get(), texture))
        return;
    m_Texture = texture;
    MarkVerticesDirty();
    MarkMaterialDirty();
}

void RawImage::SetUvRect(const Rect& rect)
{
    if (QuarnEngine::Rect::Equal(m_UvRect, rect))
        return;
    m_UvRect = rect;
    MarkVerticesDirty();
}

managed::Ref<QuarnEngine::Texture> RawImage::GetMainTexture()
{
    if (uiimg::IsAlive(m_Texture.Get()))
        return m_Texture;
    managed::Ref<QuarnEngine::Material> material = GetMaterial();
    if (uiimg::IsAlive(material.Get()))
    {
        managed::Ref<QuarnEngine::Texture> t = uiimg::MaterialMainTexture(material.Get());
        if (uiimg::IsAlive(t.Get()))
            return t;
    }
    return s_WhiteTexture;
}

void RawImage::OnPopulateMesh(VertexHelper* vh)
{
    managed::Ref<QuarnEngine::Texture> t = GetMainTexture();
    vh->Clear();
    if (!uiimg::IsAlive(t.Get()))
        return;
    const Rect r = GetPixelSnappedRect();
    const float x0 = r.get_x(), y0 = r.get_y(), x1 = r.get_x() + r.get_width(), y1 = r.get_y() + r.get_height();
    const Vector2 texel = UITextureAccess::GetTexelSize(t.Get());
    const float sx = float(UITextureAccess::GetWidth(t.Get())) * texel.x;
    const float sy = float(UITextureAccess::GetHeight(t.Get())) * texel.y;
    const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
    const float u0 = m_UvRect.get_xMin() * sx, u1 = m_UvRect.get_xMax() * sx;
    const float w0 = m_UvRect.get_yMin() * sy, w1 = m_UvRect.get_yMax() * sy;
    vh->AddVertex(Vector3(x0, y0, 0), c, Vector2(u0, w0));
    vh->AddVertex(Vector3(x0, y1, 0), c, Vector2(u0, w1));
    vh->AddVertex(Vector3(x1, y1, 0), c, Vector2(u1, w1));
    vh->AddVertex(Vector3(x1, y0, 0), c, Vector2(u1, w0));
    vh->AddTriangle(0, 1, 2);
    vh->AddTriangle(2, 3, 0);
}

void RawImage::SizeToContent()
{
    managed::Ref<QuarnEngine::Texture> t = GetMainTexture();
    if (!uiimg::IsAlive(t.Get()))
        return;
    const int32_t w = QuarnEngine::Mathf::RoundToInt(float(UITextureAccess::GetWidth(t.Get())) * m_UvRect.get_width());
    const int32_t h = QuarnEngine::Mathf::RoundToInt(float(UITextureAccess::GetHeight(t.Get())) * m_UvRect.get_height());
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    if (!uiimg::IsAlive(rt.Get()))
        return;
    rt->set_anchorMax(rt->get_anchorMin());
    rt->set_sizeDelta(Vector2(float(w), float(h)));
}

// ---------------- Image ----------------
managed::Ref<QuarnEngine::Material> Image::s_AlphaSplitMaterial;
Vector2 Image::s_SliceEdges[4];
Vector2 Image::s_SliceUVs[4];
Vector3 Image::s_FillCorners[4];
Vector3 Image::s_FillUVs[4];

Image::Image()
{
    m_UseLegacyMeshGeneration = false;
}

managed::Ref<QuarnEngine::Object> Image::GetActiveSprite()
{
    if (uiimg::IsAlive(m_SpriteOverride.Get()))
        return m_SpriteOverride;
    return m_SourceSprite;
}

void Image::SetSprite(QuarnEngine::Object* sprite)
{
    if (PropertySetter::SetReferenceIfChanged(m_SourceSprite, managed::Ref<QuarnEngine::Object>(sprite)))
        MarkAllDirty();
}

void Image::SetOverrideSprite(QuarnEngine::Object* sprite)
{
    if (PropertySetter::SetReferenceIfChanged(m_SpriteOverride, managed::Ref<QuarnEngine::Object>(sprite)))
        MarkAllDirty();
}

void Image::SetDrawMode(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_DrawMode, value))
        MarkVerticesDirty();
}
void Image::SetKeepAspect(bool value)
{
    if (PropertySetter::SetValueIfChanged(m_KeepAspect, value))
        MarkVerticesDirty();
}
void Image::SetDrawCenter(bool value)
{
    if (PropertySetter::SetValueIfChanged(m_DrawCenter, value))
        MarkVerticesDirty();
}
void Image::SetFillMode(int32_t value)
{
    if (PropertySetter::SetValueIfChanged(m_FillMode, value))
    {
        MarkVerticesDirty();
        m_FillStart = 0;
    }
}
void Image::SetFillFraction(float value)
{
    if (PropertySetter::SetValueIfChanged(m_FillFraction, uiimg::Clamp01(value)))
        MarkVerticesDirty();
}
void Image::SetClockwise(bool value)
{
    if (PropertySetter::SetValueIfChanged(m_Clockwise, value))
        MarkVerticesDirty();
}
void Image::SetFillStart(int32_t value)
{
    // Run-time starts are wrapped into 0..3 (non-negative), so the radial cuts never index past
    // the four corners.
    const int32_t wrapped = ((value % 4) + 4) % 4;
    if (PropertySetter::SetValueIfChanged(m_FillStart, wrapped))
        MarkVerticesDirty();
}

void Image::OnAfterDeserialize()
{
    if (m_FillStart < 0)
        m_FillStart = 0;
    else if ((m_FillMode == kFillHorizontal || m_FillMode == kFillVertical) ? m_FillStart > 1 : m_FillStart > 3)
        m_FillStart = 0;
    m_FillFraction = uiimg::Clamp01(m_FillFraction);
}

bool Image::HasBorder()
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
        return false;
    const Vector4 b = UISpriteAccess::GetBorder(sprite.Get());
    return b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w > 0;
}

float Image::GetPixelsPerUnit()
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const float spritePPU = uiimg::IsAlive(sprite.Get()) ? UISpriteAccess::GetPixelsPerUnit(sprite.Get()) : 100.0f;
    float reference = 100.0f;
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (uiimg::IsAlive(canvas.Get()))
    {
        static managed::InternalCall<float (*)(uiimg::MObj*)> call("QuarnEngine.Canvas::get_referencePixelsPerUnit");
        reference = call(canvas.Get());
    }
    return spritePPU / reference;
}

managed::Ref<QuarnEngine::Material> Image::GetAlphaSplitMaterial()
{
    if (!uiimg::IsAlive(s_AlphaSplitMaterial.Get()))
    {
        static managed::InternalCall<uiimg::MObj* (*)()> call("QuarnEngine.Canvas::GetETC1SupportedCanvasMaterial");
        s_AlphaSplitMaterial = managed::Ref<QuarnEngine::Material>(dynamic_cast<QuarnEngine::Material*>(call()));
    }
    return s_AlphaSplitMaterial;
}

managed::Ref<QuarnEngine::Material> Image::GetMaterial()
{
    if (uiimg::IsAlive(m_Material.Get()))
        return m_Material;
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (uiimg::IsAlive(sprite.Get()) && UISpriteAccess::GetAlphaSplitTexture(sprite.Get()))
        return GetAlphaSplitMaterial();
    return GetDefaultMaterial();
}

managed::Ref<QuarnEngine::Texture> Image::GetMainTexture()
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (uiimg::IsAlive(sprite.Get()))
        return UISpriteAccess::GetTexture(sprite.Get());
    managed::Ref<QuarnEngine::Material> material = GetMaterial();
    if (uiimg::IsAlive(material.Get()))
    {
        managed::Ref<QuarnEngine::Texture> t = uiimg::MaterialMainTexture(material.Get());
        if (uiimg::IsAlive(t.Get()))
            return t;
    }
    return s_WhiteTexture;
}

void Image::ApplyMaterial()
{
    Graphic::ApplyMaterial();
    managed::Ref<QuarnEngine::CanvasRenderer> renderer = GetCanvasRenderer();
    if (!uiimg::IsAlive(renderer.Get()))
        return;
    static managed::InternalCall<void (*)(uiimg::MObj*, uiimg::MObj*)> setAlpha("QuarnEngine.CanvasRenderer::SetAlphaTexture");
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
    {
        setAlpha(renderer.Get(), nullptr);
        return;
    }
    managed::Ref<QuarnEngine::Texture> alpha = UISpriteAccess::GetAlphaSplitTexture(sprite.Get());
    if (alpha)
        setAlpha(renderer.Get(), alpha.Get());
}

void Image::OnPopulateMesh(VertexHelper* vh)
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
    {
        Graphic::OnPopulateMesh(vh);
        return;
    }
    switch (m_DrawMode)
    {
    case kImageSimple: BuildSimple(vh, m_KeepAspect); break;
    case kImageSliced: BuildSliced(vh); break;
    case kImageTiled: BuildTiled(vh); break;
    case kImageFilled: BuildFilled(vh, m_KeepAspect); break;
    default: vh->Clear(); break;
    }
}

void Image::SizeToContent()
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
        return;
    const Rect sr = UISpriteAccess::GetRect(sprite.Get());
    const float ppu = GetPixelsPerUnit();
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    if (!uiimg::IsAlive(rt.Get()))
        return;
    rt->set_anchorMax(rt->get_anchorMin());
    rt->set_sizeDelta(Vector2(sr.get_width() / ppu, sr.get_height() / ppu));
    MarkAllDirty();
}

float Image::PreferredWidth()
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
        return 0;
    if (m_DrawMode == kImageSliced || m_DrawMode == kImageTiled)
        return UISpriteAccess::GetMinSize(sprite.Get()).x / GetPixelsPerUnit();
    return UISpriteAccess::GetRect(sprite.Get()).get_width() / GetPixelsPerUnit();
}

float Image::PreferredHeight()
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
        return 0;
    if (m_DrawMode == kImageSliced || m_DrawMode == kImageTiled)
        return UISpriteAccess::GetMinSize(sprite.Get()).y / GetPixelsPerUnit();
    return UISpriteAccess::GetRect(sprite.Get()).get_height() / GetPixelsPerUnit();
}

// ---- hit test ----
bool Image::IsRaycastAccepted(const Vector2& screenPoint, QuarnEngine::Camera* eventCamera)
{
    if (m_HitAlphaThreshold <= 0)
        return true;
    if (m_HitAlphaThreshold > 1)
        return false;
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    if (!uiimg::IsAlive(sprite.Get()))
        return true;
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    Vector2 local(0, 0);
    if (!QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rt.Get(), screenPoint, eventCamera, local))
        return false;
    const Rect r = GetPixelSnappedRect();
    const Vector2 pivot = rt->get_pivot();
    local.x += pivot.x * r.get_width();
    local.y += pivot.y * r.get_height();
    local = MapHitToSprite(local, r);
    managed::Ref<QuarnEngine::Texture> texture = UISpriteAccess::GetTexture(sprite.Get());
    // A sprite without a texture has nothing to sample: the hit is accepted.
    if (!uiimg::IsAlive(texture.Get()))
        return true;
    const Rect s = UISpriteAccess::GetTextureRect(sprite.Get());
    const float nx = s.get_width() != 0 ? local.x / s.get_width() : 0;
    const float ny = s.get_height() != 0 ? local.y / s.get_height() : 0;
    const float w = float(UITextureAccess::GetWidth(texture.Get()));
    const float h = float(UITextureAccess::GetHeight(texture.Get()));
    const float u = uiimg::Lerp(s.get_x(), s.get_x() + s.get_width(), nx) / (w > 0 ? w : 1);
    const float v = uiimg::Lerp(s.get_y(), s.get_y() + s.get_height(), ny) / (h > 0 ? h : 1);
    float alpha = 0;
    if (!UITextureAccess::GetPixelBilinear(texture.Get(), u, v, alpha))
    {
        ::Texture* native = uiimg::NativeTexture(texture.Get());
        const std::string message = std::string(uiimg::kUnreadablePrefix) + "Texture '" +
                                    (native != nullptr ? native->GetName() : "") +
                                    "' is not readable, its pixels cannot be accessed from scripts" +
                                    uiimg::kUnreadableSuffix;
        UILog::Error(message.c_str(), this);
        return true;
    }
    return alpha >= m_HitAlphaThreshold;
}

Vector2 Image::MapHitToSprite(Vector2 local, const Rect& r)
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const Rect sr = UISpriteAccess::GetRect(sprite.Get());
    if (m_DrawMode == kImageSimple || m_DrawMode == kImageFilled)
        return Vector2(r.get_width() != 0 ? local.x * sr.get_width() / r.get_width() : 0,
                       r.get_height() != 0 ? local.y * sr.get_height() / r.get_height() : 0);
    const Vector4 border = UISpriteAccess::GetBorder(sprite.Get());
    const float ppu = GetPixelsPerUnit();
    const Vector4 b = AdjustBorders(Vector4(border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu), r);
    float p[2] = {local.x, local.y};
    for (int a = 0; a < 2; ++a)
    {
        const float size = uiimg::RectSize(r, a), spriteSize = uiimg::RectSize(sr, a);
        const float lowB = uiimg::Component(b, a), highB = uiimg::Component(b, a + 2);
        const float lowBorder = uiimg::Component(border, a), highBorder = uiimg::Component(border, a + 2);
        if (p[a] <= lowB)
            continue;
        if (size - p[a] <= highB)
        {
            p[a] -= size - spriteSize;
            continue;
        }
        if (m_DrawMode == kImageSliced)
        {
            const float lo = lowB, hi = size - highB;
            const float t = lo != hi ? QuarnEngine::Mathf::InverseLerp(lo, hi, p[a]) : 0;
            p[a] = uiimg::Lerp(lowBorder, spriteSize - highBorder, t);
        }
        else
        {
            p[a] -= lowB;
            p[a] = QuarnEngine::Mathf::Repeat(p[a], spriteSize - lowBorder - highBorder);
            p[a] += lowBorder;
        }
    }
    return Vector2(p[0], p[1]);
}

// ---- mesh builders ----
Vector4 Image::ComputeDrawRect(bool keepAspect)
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const bool has = uiimg::IsAlive(sprite.Get());
    const Vector4 margins = has ? UISpriteAccess::GetPadding(sprite.Get()) : Vector4(0, 0, 0, 0);
    const Rect sr = has ? UISpriteAccess::GetRect(sprite.Get()) : Rect(0, 0, 0, 0);
    const Vector2 size(sr.get_width(), sr.get_height());
    Rect r = GetPixelSnappedRect();
    const float w = float(QuarnEngine::Mathf::RoundToInt(size.x));
    const float h = float(QuarnEngine::Mathf::RoundToInt(size.y));
    const Vector4 inset(margins.x / w, margins.y / h, (w - margins.z) / w, (h - margins.w) / h);
    if (keepAspect && size.x * size.x + size.y * size.y > 0)
    {
        const float spriteRatio = size.x / size.y;
        const float rectRatio = r.get_width() / r.get_height();
        managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
        const Vector2 pivot = rt->get_pivot();
        if (spriteRatio > rectRatio)
        {
            const float h0 = r.get_height();
            const float nh = r.get_width() * (1.0f / spriteRatio);
            r = Rect(r.get_x(), r.get_y() + (h0 - nh) * pivot.y, r.get_width(), nh);
        }
        else
        {
            const float w0 = r.get_width();
            const float nw = r.get_height() * spriteRatio;
            r = Rect(r.get_x() + (w0 - nw) * pivot.x, r.get_y(), nw, r.get_height());
        }
    }
    return Vector4(r.get_x() + r.get_width() * inset.x, r.get_y() + r.get_height() * inset.y,
                   r.get_x() + r.get_width() * inset.z, r.get_y() + r.get_height() * inset.w);
}

void Image::BuildSimple(VertexHelper* vh, bool keepAspect)
{
    const Vector4 v = ComputeDrawRect(keepAspect);
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const Vector4 uv = uiimg::IsAlive(sprite.Get()) ? UISpriteAccess::GetOuterUV(sprite.Get()) : Vector4(0, 0, 0, 0);
    const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
    vh->Clear();
    vh->AddVertex(Vector3(v.x, v.y, 0), c, Vector2(uv.x, uv.y));
    vh->AddVertex(Vector3(v.x, v.w, 0), c, Vector2(uv.x, uv.w));
    vh->AddVertex(Vector3(v.z, v.w, 0), c, Vector2(uv.z, uv.w));
    vh->AddVertex(Vector3(v.z, v.y, 0), c, Vector2(uv.z, uv.y));
    vh->AddTriangle(0, 1, 2);
    vh->AddTriangle(2, 3, 0);
}

void Image::AddQuad(VertexHelper* vh, const Vector2& posMin, const Vector2& posMax, QuarnEngine::Color32 color,
                    const Vector2& uvMin, const Vector2& uvMax)
{
    const Vector3 positions[4] = {Vector3(posMin.x, posMin.y, 0), Vector3(posMin.x, posMax.y, 0),
                                  Vector3(posMax.x, posMax.y, 0), Vector3(posMax.x, posMin.y, 0)};
    const Vector2 uvs[4] = {Vector2(uvMin.x, uvMin.y), Vector2(uvMin.x, uvMax.y), Vector2(uvMax.x, uvMax.y),
                            Vector2(uvMax.x, uvMin.y)};
    vh->AddSimpleQuad(positions, color, uvs, vh->GetVertexCount());
}

void Image::AddQuadArrays(VertexHelper* vh, const Vector3* positions, QuarnEngine::Color32 color, const Vector3* uvs)
{
    const Vector2 uv0[4] = {Vector2(uvs[0].x, uvs[0].y), Vector2(uvs[1].x, uvs[1].y), Vector2(uvs[2].x, uvs[2].y),
                            Vector2(uvs[3].x, uvs[3].y)};
    vh->AddSimpleQuad(positions, color, uv0, vh->GetVertexCount());
}

Vector4 Image::AdjustBorders(Vector4 border, const Rect& rect)
{
    managed::Ref<QuarnEngine::RectTransform> rt = GetRectTransform();
    const Rect full = rt->get_rect();
    for (int a = 0; a < 2; ++a)
    {
        const float fullSize = uiimg::RectSize(full, a), size = uiimg::RectSize(rect, a);
        if (fullSize != 0)
        {
            const float ratio = size / fullSize;
            uiimg::SetComponent(border, a, uiimg::Component(border, a) * ratio);
            uiimg::SetComponent(border, a + 2, uiimg::Component(border, a + 2) * ratio);
        }
        const float combined = uiimg::Component(border, a) + uiimg::Component(border, a + 2);
        if (combined != 0 && size < combined)
        {
            const float ratio = size / combined;
            uiimg::SetComponent(border, a, uiimg::Component(border, a) * ratio);
            uiimg::SetComponent(border, a + 2, uiimg::Component(border, a + 2) * ratio);
        }
    }
    return border;
}

void Image::BuildSliced(VertexHelper* vh)
{
    if (!HasBorder())
    {
        BuildSimple(vh, false);
        return;
    }
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const Vector4 outer = UISpriteAccess::GetOuterUV(sprite.Get());
    const Vector4 inner = UISpriteAccess::GetInnerUV(sprite.Get());
    const Vector4 margins = UISpriteAccess::GetPadding(sprite.Get());
    const Vector4 border = UISpriteAccess::GetBorder(sprite.Get());
    const Rect r = GetPixelSnappedRect();
    const float ppu = GetPixelsPerUnit();
    const Vector4 b = AdjustBorders(Vector4(border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu), r);
    const Vector4 p(margins.x / ppu, margins.y / ppu, margins.z / ppu, margins.w / ppu);
    s_SliceEdges[0] = Vector2(p.x, p.y);
    s_SliceEdges[3] = Vector2(r.get_width() - p.z, r.get_height() - p.w);
    s_SliceEdges[1] = Vector2(b.x, b.y);
    s_SliceEdges[2] = Vector2(r.get_width() - b.z, r.get_height() - b.w);
    for (Vector2& e : s_SliceEdges)
    {
        e.x += r.get_x();
        e.y += r.get_y();
    }
    s_SliceUVs[0] = Vector2(outer.x, outer.y);
    s_SliceUVs[1] = Vector2(inner.x, inner.y);
    s_SliceUVs[2] = Vector2(inner.z, inner.w);
    s_SliceUVs[3] = Vector2(outer.z, outer.w);
    const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
    vh->Clear();
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
        {
            if (!m_DrawCenter && x == 1 && y == 1)
                continue;
            AddQuad(vh, Vector2(s_SliceEdges[x].x, s_SliceEdges[y].y), Vector2(s_SliceEdges[x + 1].x, s_SliceEdges[y + 1].y),
                    c, Vector2(s_SliceUVs[x].x, s_SliceUVs[y].y), Vector2(s_SliceUVs[x + 1].x, s_SliceUVs[y + 1].y));
        }
}

void Image::BuildTiled(VertexHelper* vh)
{
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const bool has = uiimg::IsAlive(sprite.Get());
    const Vector4 outer = has ? UISpriteAccess::GetOuterUV(sprite.Get()) : Vector4(0, 0, 0, 0);
    const Vector4 inner = has ? UISpriteAccess::GetInnerUV(sprite.Get()) : Vector4(0, 0, 0, 0);
    const Vector4 border = has ? UISpriteAccess::GetBorder(sprite.Get()) : Vector4(0, 0, 0, 0);
    const Rect sr = has ? UISpriteAccess::GetRect(sprite.Get()) : Rect(0, 0, 100, 100);
    const Vector2 size(sr.get_width(), sr.get_height());
    const Rect r = GetPixelSnappedRect();
    const float ppu = GetPixelsPerUnit();
    float tw = (size.x - border.x - border.z) / ppu;
    float th = (size.y - border.y - border.w) / ppu;
    const Vector4 b = AdjustBorders(Vector4(border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu), r);
    const Vector2 uvMin(inner.x, inner.y), uvMax(inner.z, inner.w);
    const float xMin = b.x, xMax = r.get_width() - b.z, yMin = b.y, yMax = r.get_height() - b.w;
    const Vector2 pos(r.get_x(), r.get_y());
    vh->Clear();
    Vector2 clipped = uvMax;
    if (!(tw > 0))
        tw = xMax - xMin;
    if (!(th > 0))
        th = yMax - yMin;
    const bool hasBorder = HasBorder();
    managed::Ref<QuarnEngine::Texture> texture = has ? UISpriteAccess::GetTexture(sprite.Get()) : managed::Ref<QuarnEngine::Texture>();
    const bool packed = has && UISpriteAccess::GetPacked(sprite.Get());
    if (!hasBorder && !packed && UITextureAccess::GetWrapMode(texture.Get()) == 0)
    {
        const Vector2 uvScale((xMax - xMin) / tw, (yMax - yMin) / th);
        if (m_DrawCenter)
            AddQuad(vh, Vector2(xMin + pos.x, yMin + pos.y), Vector2(xMax + pos.x, yMax + pos.y),
                    QuarnEngine::Color32::FromColor(GetColor()), Vector2(uvMin.x * uvScale.x, uvMin.y * uvScale.y),
                    Vector2(uvMax.x * uvScale.x, uvMax.y * uvScale.y));
        return;
    }
    // Tile sizes come from sprite data: a size that gives no finite positive count draws nothing
    // rather than converting a NaN or an overflowing count.
    if (!(tw > 0.0f) || !(th > 0.0f))
        return;
    const auto tileCount = [](float length, float tile) -> int64_t {
        const double n = std::ceil(double(length) / double(tile));
        return std::isfinite(n) ? int64_t(std::clamp(n, 1.0, 1e9)) : int64_t(1);
    };
    int64_t nW = 0, nH = 0;
    if (m_DrawCenter)
    {
        nW = tileCount(xMax - xMin, tw);
        nH = tileCount(yMax - yMin, th);
        const double estimate = hasBorder ? 4.0 * double(nW + 2) * double(nH + 2) : 4.0 * double(nW) * double(nH);
        if (estimate > 65000.0)
        {
            const std::string message = uiimg::kTileBudgetPrefix + uiimg::NameOf(this) + uiimg::kTileBudgetSuffix;
            UILog::Error(message.c_str(), this);
            // Counts whose product fits the budget in the same width to height ratio.
            const double ratio = hasBorder ? double(nW + 2) / double(nH + 2) : double(nW) / double(nH);
            double targetH = std::sqrt(16250.0 / ratio);
            double targetW = ratio * targetH;
            if (hasBorder)
            {
                targetW -= 2;
                targetH -= 2;
            }
            nW = std::max<int64_t>(1, int64_t(std::floor(targetW)));
            nH = std::max<int64_t>(1, int64_t(std::floor(targetH)));
            tw = (xMax - xMin) / float(nW);
            th = (yMax - yMin) / float(nH);
        }
    }
    else if (hasBorder)
    {
        nW = tileCount(xMax - xMin, tw);
        nH = tileCount(yMax - yMin, th);
        const double estimate = double(nW + nH + 2) * 2.0 * 4.0;
        if (estimate > 65000.0)
        {
            const std::string message = uiimg::kTileBudgetPrefix + uiimg::NameOf(this) + uiimg::kTileBudgetSuffix;
            UILog::Error(message.c_str(), this);
            const double ratio = double(nW) / double(nH);
            const double targetH = 16246.0 / (2.0 * (ratio + 1.0));
            const double targetW = ratio * targetH;
            nW = std::max<int64_t>(1, int64_t(std::floor(targetW)));
            nH = std::max<int64_t>(1, int64_t(std::floor(targetH)));
            tw = (xMax - xMin) / float(nW);
            th = (yMax - yMin) / float(nH);
        }
    }
    if (m_DrawCenter)
    {
        for (int64_t j = 0; j < nH; ++j)
        {
            const float y1 = yMin + float(j) * th;
            float y2 = yMin + float(j + 1) * th;
            if (y2 > yMax)
            {
                clipped.y = uvMin.y + (uvMax.y - uvMin.y) * (yMax - y1) / (y2 - y1);
                y2 = yMax;
            }
            clipped.x = uvMax.x;
            for (int64_t i = 0; i < nW; ++i)
            {
                const float x1 = xMin + float(i) * tw;
                float x2 = xMin + float(i + 1) * tw;
                if (x2 > xMax)
                {
                    clipped.x = uvMin.x + (uvMax.x - uvMin.x) * (xMax - x1) / (x2 - x1);
                    x2 = xMax;
                }
                AddQuad(vh, Vector2(x1 + pos.x, y1 + pos.y), Vector2(x2 + pos.x, y2 + pos.y),
                        QuarnEngine::Color32::FromColor(GetColor()), uvMin, clipped);
            }
        }
    }
    if (!hasBorder)
        return;
    const float rw = r.get_width(), rh = r.get_height();
    clipped = uvMax;
    for (int64_t j = 0; j < nH; ++j)
    {
        const float y1 = yMin + float(j) * th;
        float y2 = yMin + float(j + 1) * th;
        if (y2 > yMax)
        {
            clipped.y = uvMin.y + (uvMax.y - uvMin.y) * (yMax - y1) / (y2 - y1);
            y2 = yMax;
        }
        const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
        AddQuad(vh, Vector2(0 + pos.x, y1 + pos.y), Vector2(xMin + pos.x, y2 + pos.y), c, Vector2(outer.x, uvMin.y),
                Vector2(uvMin.x, clipped.y));
        AddQuad(vh, Vector2(xMax + pos.x, y1 + pos.y), Vector2(rw + pos.x, y2 + pos.y), c, Vector2(uvMax.x, uvMin.y),
                Vector2(outer.z, clipped.y));
    }
    clipped = uvMax;
    for (int64_t i = 0; i < nW; ++i)
    {
        const float x1 = xMin + float(i) * tw;
        float x2 = xMin + float(i + 1) * tw;
        if (x2 > xMax)
        {
            clipped.x = uvMin.x + (uvMax.x - uvMin.x) * (xMax - x1) / (x2 - x1);
            x2 = xMax;
        }
        const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
        AddQuad(vh, Vector2(x1 + pos.x, 0 + pos.y), Vector2(x2 + pos.x, yMin + pos.y), c, Vector2(uvMin.x, outer.y),
                Vector2(clipped.x, uvMin.y));
        AddQuad(vh, Vector2(x1 + pos.x, yMax + pos.y), Vector2(x2 + pos.x, rh + pos.y), c, Vector2(uvMin.x, uvMax.y),
                Vector2(clipped.x, outer.w));
    }
    const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
    AddQuad(vh, Vector2(0 + pos.x, 0 + pos.y), Vector2(xMin + pos.x, yMin + pos.y), c, Vector2(outer.x, outer.y),
            Vector2(uvMin.x, uvMin.y));
    AddQuad(vh, Vector2(xMax + pos.x, 0 + pos.y), Vector2(rw + pos.x, yMin + pos.y), c, Vector2(uvMax.x, outer.y),
            Vector2(outer.z, uvMin.y));
    AddQuad(vh, Vector2(0 + pos.x, yMax + pos.y), Vector2(xMin + pos.x, rh + pos.y), c, Vector2(outer.x, uvMax.y),
            Vector2(uvMin.x, outer.w));
    AddQuad(vh, Vector2(xMax + pos.x, yMax + pos.y), Vector2(rw + pos.x, rh + pos.y), c, Vector2(uvMax.x, uvMax.y),
            Vector2(outer.z, outer.w));
}

void Image::BuildFilled(VertexHelper* vh, bool keepAspect)
{
    vh->Clear();
    const float f = m_FillFraction;
    if (f < 0.001f)
        return;
    Vector4 v = ComputeDrawRect(keepAspect);
    managed::Ref<QuarnEngine::Object> sprite = GetActiveSprite();
    const Vector4 outer = uiimg::IsAlive(sprite.Get()) ? UISpriteAccess::GetOuterUV(sprite.Get()) : Vector4(0, 0, 0, 0);
    float tx0 = outer.x, ty0 = outer.y, tx1 = outer.z, ty1 = outer.w;
    // The start is kept in 0..3 whatever was stored (a loaded value is repaired on load, a
    // value set at run time by SetFillStart; a field written directly is wrapped here).
    const int32_t start = ((m_FillStart % 4) + 4) % 4;
    if (m_FillMode == kFillHorizontal || m_FillMode == kFillVertical)
    {
        if (m_FillMode == kFillHorizontal)
        {
            const float amount = (tx1 - tx0) * f;
            if (start == 1)
            {
                v.x = v.z - (v.z - v.x) * f;
                tx0 = tx1 - amount;
            }
            else
            {
                v.z = v.x + (v.z - v.x) * f;
                tx1 = tx0 + amount;
            }
        }
        else
        {
            const float amount = (ty1 - ty0) * f;
            if (start == 1)
            {
                v.y = v.w - (v.w - v.y) * f;
                ty0 = ty1 - amount;
            }
            else
            {
                v.w = v.y + (v.w - v.y) * f;
                ty1 = ty0 + amount;
            }
        }
    }
    s_FillCorners[0] = Vector3(v.x, v.y, 0);
    s_FillCorners[1] = Vector3(v.x, v.w, 0);
    s_FillCorners[2] = Vector3(v.z, v.w, 0);
    s_FillCorners[3] = Vector3(v.z, v.y, 0);
    s_FillUVs[0] = Vector3(tx0, ty0, 0);
    s_FillUVs[1] = Vector3(tx0, ty1, 0);
    s_FillUVs[2] = Vector3(tx1, ty1, 0);
    s_FillUVs[3] = Vector3(tx1, ty0, 0);
    const QuarnEngine::Color32 c = QuarnEngine::Color32::FromColor(GetColor());
    const Vector4 t(tx0, ty0, tx1, ty1);
    if (f < 1)
    {
        if (m_FillMode == kFillRadialQuarter)
        {
            if (CutRadially(s_FillCorners, s_FillUVs, f, m_Clockwise, start))
                AddQuadArrays(vh, s_FillCorners, c, s_FillUVs);
            return;
        }
        if (m_FillMode == kFillRadialHalf)
        {
            for (int side = 0; side < 2; ++side)
            {
                const int cside = start > 1 ? 1 : 0;
                float fx0, fx1, fy0, fy1;
                if (start == 0 || start == 2)
                {
                    fy0 = 0;
                    fy1 = 1;
                    if (side == cside)
                        fx0 = 0, fx1 = 0.5f;
                    else
                        fx0 = 0.5f, fx1 = 1;
                }
                else
                {
                    fx0 = 0;
                    fx1 = 1;
                    if (side == cside)
                        fy0 = 0.5f, fy1 = 1;
                    else
                        fy0 = 0, fy1 = 0.5f;
                }
                uiimg::SetPart(s_FillCorners, s_FillUVs, v, t, fx0, fx1, fy0, fy1);
                const float value = f * 2 - float(m_Clockwise ? side : 1 - side);
                if (CutRadially(s_FillCorners, s_FillUVs, uiimg::Clamp01(value), m_Clockwise, (side + start + 3) % 4))
                    AddQuadArrays(vh, s_FillCorners, c, s_FillUVs);
            }
            return;
        }
        if (m_FillMode == kFillRadialFull)
        {
            for (int k = 0; k < 4; ++k)
            {
                const float fx0 = k < 2 ? 0 : 0.5f, fx1 = k < 2 ? 0.5f : 1;
                const float fy0 = (k == 0 || k == 3) ? 0 : 0.5f, fy1 = (k == 0 || k == 3) ? 0.5f : 1;
                uiimg::SetPart(s_FillCorners, s_FillUVs, v, t, fx0, fx1, fy0, fy1);
                const int s = (k + start) % 4;
                const float value = f * 4 - float(m_Clockwise ? s : 3 - s);
                if (CutRadially(s_FillCorners, s_FillUVs, uiimg::Clamp01(value), m_Clockwise, (k + 2) % 4))
                    AddQuadArrays(vh, s_FillCorners, c, s_FillUVs);
            }
            return;
        }
        if (m_FillMode != kFillHorizontal && m_FillMode != kFillVertical)
            return;
    }
    AddQuadArrays(vh, s_FillCorners, c, s_FillUVs);
}

bool Image::CutRadially(Vector3* positions, Vector3* uvs, float fill, bool invert, int32_t corner)
{
    if (fill < 0.001f)
        return false;
    corner = ((corner % 4) + 4) % 4;
    if ((corner & 1) == 1)
        invert = !invert;
    if (!invert && fill > 0.999f)
        return true;
    float a = uiimg::Clamp01(fill);
    if (invert)
        a = 1 - a;
    const float angle = a * 1.5707964f;
    const float cs = std::cos(angle), sn = std::sin(angle);
    CutCorner(positions, cs, sn, invert, corner);
    CutCorner(uvs, cs, sn, invert, corner);
    return true;
}

void Image::CutCorner(Vector3* p, float cos, float sin, bool invert, int32_t corner)
{
    const int i0 = corner, i1 = (corner + 1) % 4, i2 = (corner + 2) % 4, i3 = (corner + 3) % 4;
    auto xl = [&](float t) { return uiimg::Lerp(p[i0].x, p[i2].x, t); };
    auto yl = [&](float t) { return uiimg::Lerp(p[i0].y, p[i2].y, t); };
    if ((corner & 1) == 1)
    {
        if (sin > cos)
        {
            cos /= sin;
            sin = 1;
            if (invert)
            {
                p[i1].x = xl(cos);
                p[i2].x = p[i1].x;
            }
        }
        else if (cos > sin)
        {
            sin /= cos;
            cos = 1;
            if (!invert)
            {
                p[i2].y = yl(sin);
                p[i3].y = p[i2].y;
            }
        }
        else
        {
            cos = 1;
            sin = 1;
        }
        if (!invert)
            p[i3].x = xl(cos);
        else
            p[i1].y = yl(sin);
    }
    else
    {
        if (cos > sin)
        {
            sin /= cos;
            cos = 1;
            if (!invert)
            {
                p[i1].y = yl(sin);
                p[i2].y = p[i1].y;
            }
        }
        else if (sin > cos)
        {
            cos /= sin;
            sin = 1;
            if (invert)
            {
                p[i2].x = xl(cos);
                p[i3].x = p[i2].x;
            }
        }
        else
        {
            cos = 1;
            sin = 1;
        }
        if (invert)
            p[i3].y = yl(sin);
        else
            p[i1].x = xl(cos);
    }
}

// ---------------- registration ----------------
void RegisterUIImageClasses(managed::Image& image)
{
    // Stored fields carry the engine's serialize-field attribute (they are private), former
    // names where older data used another key.
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* stored = engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
    auto former = [](const char* name) {
        managed::Ref<managed::String> text = managed::String::NewUTF8(name);
        return managed::Ref<managed::Object>(managed::New<QuarnEngine::FormerlySerializedAsAttribute>(text.Get()).Get());
    };
    managed::ClassBuilder<RawImage> raw(image, kUINamespace, "RawImage");
    raw.Parent(ClippableGraphic::StaticClass());
    raw.Field("m_Texture", &RawImage::m_Texture, managed::kFieldPrivate).FieldAttributeInstance(former("m_Tex"));
    if (stored != nullptr)
        raw.FieldAttribute(stored);
    raw.Field("m_UvRect", &RawImage::m_UvRect, managed::kFieldPrivate);
    if (stored != nullptr)
        raw.FieldAttribute(stored);

    managed::ClassBuilder<Image> img(image, kUINamespace, "Image");
    img.Parent(ClippableGraphic::StaticClass());
    img.Field("m_SourceSprite", &Image::m_SourceSprite, managed::kFieldPrivate).FieldAttributeInstance(former("m_Frame"));
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_DrawMode", &Image::m_DrawMode, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_KeepAspect", &Image::m_KeepAspect, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_DrawCenter", &Image::m_DrawCenter, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_FillMode", &Image::m_FillMode, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_FillFraction", &Image::m_FillFraction, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_Clockwise", &Image::m_Clockwise, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    img.Field("m_FillStart", &Image::m_FillStart, managed::kFieldPrivate);
    if (stored != nullptr)
        img.FieldAttribute(stored);
    // Loaded fill values are repaired after deserialization.
    if (managed::Class* receiver = engine != nullptr ? engine->FindClass("QuarnEngine", "ISerializationCallbackReceiver") : nullptr)
        img.Interface(receiver);
    img.Method("OnBeforeSerialize", &Image::OnBeforeSerialize, managed::kMethodPublic | managed::kMethodVirtual)
        .Method("OnAfterDeserialize", &Image::OnAfterDeserialize, managed::kMethodPublic | managed::kMethodVirtual);
}
} // namespace UICore
