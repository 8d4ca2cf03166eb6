#include "game/ui/MinimapView.h"

#include <cmath>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/render/MinimapCamera.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace minimapview_detail
{
typedef managed::Object MObj;
using QuarnEngine::Quaternion;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using UICore::UIObjectCalls;
namespace wc = VelmoraGame::WorldCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

int32_t Width(QuarnEngine::Texture* t)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Texture::Internal_GetWidth");
    return call(t);
}

int32_t Height(QuarnEngine::Texture* t)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Texture::Internal_GetHeight");
    return call(t);
}

// Blocks of float colours, rows from the bottom (Texture2D.GetPixels and SetPixels).
managed::Ref<managed::Array> GetBlock(QuarnEngine::Texture2D* t, int32_t x, int32_t y, int32_t w, int32_t h)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t, int32_t, int32_t, int32_t, int32_t)> call(
        "QuarnEngine.Texture2D::GetPixels");
    return managed::Ref<managed::Array>(call(t, x, y, w, h, 0));
}
void SetBlock(QuarnEngine::Texture2D* t, int32_t x, int32_t y, int32_t w, int32_t h, managed::Array* colors)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t, int32_t, managed::Array*, int32_t)> call(
        "QuarnEngine.Texture2D::SetPixels");
    call(t, x, y, w, h, colors, 0);
}

void SetClamp(QuarnEngine::Texture* t)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Texture::set_wrapMode");
    call(t, 1);
}

Quaternion Rotation(QuarnEngine::Transform* t)
{
    static managed::InternalCall<void (*)(MObj*, Quaternion*)> call("QuarnEngine.Transform::INTERNAL_get_rotation");
    Quaternion q{0, 0, 0, 1};
    call(t, &q);
    return q;
}

void SetLocalRotation(QuarnEngine::Transform* t, const Quaternion& q)
{
    static managed::InternalCall<void (*)(MObj*, const Quaternion*)> call("QuarnEngine.Transform::INTERNAL_set_localRotation");
    call(t, &q);
}

bool SameVector(const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; }

VelmoraGame::MinimapView* Self(MObj* o)
{
    auto* m = dynamic_cast<VelmoraGame::MinimapView*>(o);
    if (m == nullptr)
        managed::ThrowNullReference();
    return m;
}
} // namespace minimapview_detail

namespace VelmoraGame
{
namespace mmv = minimapview_detail;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

void MinimapView::Awake()
{
    managed::Ref<QuarnEngine::GameObject> go = mmv::UIObjectCalls::GameObjectOf(this);
    managed::Ref<managed::Object> raw = go ? mmv::UIObjectCalls::GetComponent(go.Get(), UICore::RawImage::StaticClass()) : nullptr;
    rawImage = managed::Ref<UICore::RawImage>(dynamic_cast<UICore::RawImage*>(raw.Get()));
}

void MinimapView::OnEnable() { Layout(); }

void MinimapView::OnDestroy()
{
    // The copy is this view's own texture.
    if (mmv::Alive(copy.Get()))
        mmv::UIObjectCalls::Destroy(copy.Get());
    copy = nullptr;
}

void MinimapView::ComputeScale(QuarnEngine::Texture* shown)
{
    if (!mmv::Alive(shown))
        return;
    const float w = float(mmv::Width(shown));
    const float h = float(mmv::Height(shown));
    scale.x = w > 0 ? (w - border.x) / w : 1.0f;
    scale.y = h > 0 ? (h - border.y) / h : 1.0f;
}

void MinimapView::MakeCopy()
{
    if (!mmv::Alive(mapTexture.Get()))
        return;
    // The copy a new one replaces is no longer shown by anything: it goes.
    if (mmv::Alive(copy.Get()))
        mmv::UIObjectCalls::Destroy(copy.Get());
    copy = QuarnEngine::Texture2D::Construct(mmv::Width(mapTexture.Get()), mmv::Height(mapTexture.Get()));
    auto* source = dynamic_cast<QuarnEngine::Texture2D*>(mapTexture.Get());
    if (source == nullptr)
    {
        // Not a plain 2D texture: the copy stays blank, as the runtime's null error says.
        copy->Apply();
        managed::ThrowNullReference();
    }
    managed::Ref<managed::Array> pixels = source->GetPixels32(0);
    copy->SetPixels32(pixels.Get(), 0);
    copy->Apply();
}

void MinimapView::ShowMap()
{
    if (!mmv::Alive(rawImage.Get()))
        return;
    if (copyMode)
    {
        MakeCopy();
        rawImage->SetTexture(copy.Get());
    }
    else
        rawImage->SetTexture(mapTexture.Get());
}

void MinimapView::SetMapTexture(QuarnEngine::Texture* texture)
{
    if (mapTexture.Get() == texture)
        return;
    mapTexture = managed::Ref<QuarnEngine::Texture>(texture);
    if (mmv::Alive(texture) && mmv::Alive(rawImage.Get()))
    {
        ShowMap();
        ComputeScale(rawImage->GetTexture().Get());
    }
    Layout();
}

void MinimapView::SetSize(Vector2 value)
{
    if (mmv::SameVector(size, value))
        return;
    size = value;
    Layout();
}

void MinimapView::SetOffset(Vector2 value)
{
    if (mmv::SameVector(offset, value))
        return;
    offset = value;
    Layout();
}

void MinimapView::SetBorder(Vector2 value)
{
    if (mmv::SameVector(border, value))
        return;
    border = value;
    if (mmv::Alive(mapTexture.Get()) && mmv::Alive(rawImage.Get()))
        ComputeScale(rawImage->GetTexture().Get());
}

void MinimapView::SetCopyMode(bool value)
{
    if (copyMode == value)
        return;
    copyMode = value;
    ShowMap();
}

void MinimapView::SetMarker(QuarnEngine::Transform* t) { marker = managed::Ref<QuarnEngine::Transform>(t); }
void MinimapView::SetTarget(QuarnEngine::Transform* t) { target = managed::Ref<QuarnEngine::Transform>(t); }

void MinimapView::Layout()
{
    if (!mmv::Alive(rawImage.Get()))
        return;
    managed::Ref<QuarnEngine::Texture> shown = rawImage->GetTexture();
    if (!mmv::Alive(shown.Get()))
        return;
    mmv::SetClamp(shown.Get());
    const float tw = float(mmv::Width(shown.Get()));
    const float th = float(mmv::Height(shown.Get()));
    const float uvWidth = size.x / (tw - border.x);
    const float uvHeight = size.y / (th - border.y);
    const float left = (border.x / tw) * 0.5f + offset.x * scale.x - uvWidth * 0.5f;
    const float bottom = (border.y / th) * 0.5f + offset.y * scale.y - uvHeight * 0.5f;
    rawImage->SetUvRect(QuarnEngine::Rect(left, bottom, uvWidth, uvHeight));
}

void MinimapView::DrawIcon(QuarnEngine::Texture2D* icon, float u, float v)
{
    if (!mmv::Alive(copy.Get()))
        return;
    if (!mmv::Alive(icon))
        managed::ThrowNullReference();
    const int32_t iw = mmv::Width(icon);
    const int32_t ih = mmv::Height(icon);
    const int32_t cw = mmv::Width(copy.Get()), ch = mmv::Height(copy.Get());
    const int32_t x0 = int32_t(u * float(cw)) - iw / 2;
    const int32_t y0 = int32_t(v * float(ch)) - ih / 2;
    managed::Ref<managed::Array> stamp = iw > 0 && ih > 0 ? mmv::GetBlock(icon, 0, 0, iw, ih) : nullptr;
    managed::Ref<managed::Array> under;
    const bool inside = x0 >= 0 && y0 >= 0 && x0 + iw <= cw && y0 + ih <= ch;
    if (inside && stamp && uint64_t(stamp->GetLength()) == uint64_t(iw) * uint64_t(ih))
        under = mmv::GetBlock(copy.Get(), x0, y0, iw, ih);
    if (under && under->GetLength() == stamp->GetLength())
    {
        // Wholly on the map: the icon's rows go over the map's block in one read and one write
        // (a call per pixel each way before).
        const QuarnEngine::Color* from = stamp->Data<QuarnEngine::Color>();
        QuarnEngine::Color* to = under->Data<QuarnEngine::Color>();
        for (int64_t k = 0, n = int64_t(iw) * ih; k < n; ++k)
            if (from[k].a > 0.7f)
                to[k] = from[k];
        mmv::SetBlock(copy.Get(), x0, y0, iw, ih, under.Get());
    }
    else
    {
        // Over an edge: pixel by pixel, so the parts beyond it wrap or clamp as the copy's wrap
        // mode says.
        for (int32_t i = 0; i < iw; ++i)
            for (int32_t j = 0; j < ih; ++j)
            {
                const QuarnEngine::Color c = icon->GetPixel(i, j);
                if (c.a > 0.7f)
                    copy->SetPixel(x0 + i, y0 + j, c);
            }
    }
    copy->Apply();
}

void MinimapView::Update()
{
    if (!mmv::Alive(target.Get()) || !mmv::Alive(marker.Get()))
        return;
    const Vector3 forward = target->TransformDirection(Vector3{0, 0, 1});
    const float h = mmv::wc::EulerAngles(mmv::wc::LookRotation(forward, Vector3{0, 1, 0})).y;
    VelmoraRuntime::MinimapCamera* camera = VelmoraRuntime::MinimapCamera::GetInstance();
    if (!mmv::Alive(camera))
        return;
    managed::Ref<QuarnEngine::Transform> t = mmv::wc::TransformOf(camera);
    const float c = mmv::wc::EulerAngles(mmv::Rotation(t.Get())).y;
    mmv::SetLocalRotation(marker.Get(), mmv::wc::Euler(0, 0, c - h));
}

void RegisterMinimapViewClasses(managed::Image& image)
{
    managed::ClassBuilder<MinimapView>(image, gamenames::kGameNamespace, "MinimapView")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("size", &MinimapView::size)
        .Field("marker", &MinimapView::marker, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic)
        .Field("offset", &MinimapView::offset)
        .Field("border", &MinimapView::border)
        .Field("target", &MinimapView::target, QuarnEngine::RegisterTransformClass(), managed::kFieldPublic)
        .Field("mapTexture", &MinimapView::mapTexture, QuarnEngine::Texture::StaticClass(), managed::kFieldPublic)
        .Field("copyMode", &MinimapView::copyMode)
        .Method("Awake", &MinimapView::Awake)
        .Method("OnEnable", &MinimapView::OnEnable)
        .Method("Update", &MinimapView::Update)
        .Method("OnDestroy", &MinimapView::OnDestroy);
    using mmv::MObj;
    using mmv::Self;
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::set_mapTexture", +[](MObj* o, MObj* t) {
        Self(o)->SetMapTexture(dynamic_cast<QuarnEngine::Texture*>(t));
    });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::get_mapTexture",
                                       +[](MObj* o) { return static_cast<MObj*>(managed::KeepLocal(Self(o)->GetMapTexture())); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::set_size", +[](MObj* o, Vector2 v) { Self(o)->SetSize(v); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::get_size", +[](MObj* o, Vector2* out) { *out = Self(o)->GetSize(); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::set_offset", +[](MObj* o, Vector2 v) { Self(o)->SetOffset(v); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::get_offset",
                                       +[](MObj* o, Vector2* out) { *out = Self(o)->GetOffset(); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::set_border", +[](MObj* o, Vector2 v) { Self(o)->SetBorder(v); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::get_border",
                                       +[](MObj* o, Vector2* out) { *out = Self(o)->GetBorder(); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::set_copyMode", +[](MObj* o, bool v) { Self(o)->SetCopyMode(v); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::get_copyMode", +[](MObj* o) { return Self(o)->GetCopyMode(); });
    managed::RegisterTypedInternalCall("Velmora.Game.MinimapView::DrawIcon", +[](MObj* o, MObj* icon, float u, float v) {
        Self(o)->DrawIcon(dynamic_cast<QuarnEngine::Texture2D*>(icon), u, v);
    });
}
} // namespace VelmoraGame
