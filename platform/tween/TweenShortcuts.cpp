#include "platform/tween/TweenShortcuts.h"

#include <cmath>
#include <memory>
#include "platform/managed/Runtime.h"

namespace tweenshortcuts_detail
{
typedef managed::Object MObj;
// Laid out as the engine's two-float vector.
struct Vec2
{
    float x;
    float y;
};

// The engine's calls, found by name without the typed check (their vector type is the engine's,
// which the kit does not see; Vec2 has its layout). A call not registered leaves the target alone.
template <typename F>
F Find(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::FindInternalCall(name)));
}

float GetAlpha(MObj* group)
{
    auto call = Find<float (*)(MObj*)>("QuarnEngine.CanvasGroup::get_alpha");
    return call != nullptr ? call(group) : 0.0f;
}

void SetAlpha(MObj* group, float alpha)
{
    auto call = Find<void (*)(MObj*, float)>("QuarnEngine.CanvasGroup::set_alpha");
    if (call != nullptr)
        call(group, alpha);
}

Vec2 GetVec2(const char* name, MObj* rect)
{
    Vec2 v{0, 0};
    if (auto call = Find<void (*)(MObj*, Vec2*)>(name))
        call(rect, &v);
    return v;
}

void SetVec2(const char* name, MObj* rect, Vec2 v)
{
    if (auto call = Find<void (*)(MObj*, const Vec2*)>(name))
        call(rect, &v);
}

Vec2 GetSizeDelta(MObj* rect)
{
    return GetVec2("QuarnEngine.RectTransform::INTERNAL_get_sizeDelta", rect);
}

void SetSizeDelta(MObj* rect, Vec2 v)
{
    SetVec2("QuarnEngine.RectTransform::INTERNAL_set_sizeDelta", rect, v);
}

Vec2 GetAnchoredPosition(MObj* rect)
{
    return GetVec2("QuarnEngine.RectTransform::INTERNAL_get_anchoredPosition", rect);
}

void SetAnchoredPosition(MObj* rect, Vec2 v)
{
    SetVec2("QuarnEngine.RectTransform::INTERNAL_set_anchoredPosition", rect, v);
}

struct Vec3
{
    float x;
    float y;
    float z;
};

Vec3 GetPosition(MObj* transform)
{
    Vec3 v{0, 0, 0};
    if (auto call = Find<void (*)(MObj*, Vec3*)>("QuarnEngine.Transform::INTERNAL_get_position"))
        call(transform, &v);
    return v;
}

void SetPosition(MObj* transform, Vec3 v)
{
    if (auto call = Find<void (*)(MObj*, const Vec3*)>("QuarnEngine.Transform::INTERNAL_set_position"))
        call(transform, &v);
}

float Snap(float v, bool snapping)
{
    return snapping ? std::round(v) : v;
}
} // namespace tweenshortcuts_detail

namespace DG
{
namespace Tweening
{
namespace tsd = tweenshortcuts_detail;

managed::Ref<Tween> ShortcutExtensions::DOFade(managed::Object* canvasGroup, float endValue, float duration)
{
    managed::Ref<managed::Object> target(canvasGroup);
    return DOTween::To([target] { return tsd::GetAlpha(target.Get()); },
                       [target](float v) { tsd::SetAlpha(target.Get(), v); }, endValue, duration);
}

managed::Ref<Tween> ShortcutExtensions::DOSizeDelta(managed::Object* rectTransform, float x, float y, float duration,
                                                    bool snapping)
{
    // A two-component tween as one eased fraction from the size read at the first step.
    managed::Ref<managed::Object> target(rectTransform);
    auto from = std::make_shared<tsd::Vec2>(tsd::Vec2{0, 0});
    return DOTween::To(
        [target, from] {
            *from = tsd::GetSizeDelta(target.Get());
            return 0.0f;
        },
        [target, from, x, y, snapping](float t) {
            tsd::SetSizeDelta(target.Get(), tsd::Vec2{tsd::Snap(from->x + (x - from->x) * t, snapping),
                                                      tsd::Snap(from->y + (y - from->y) * t, snapping)});
        },
        1.0f, duration);
}

managed::Ref<Tween> ShortcutExtensions::DOAnchorPosX(managed::Object* rectTransform, float endValue, float duration,
                                                     bool snapping)
{
    managed::Ref<managed::Object> target(rectTransform);
    return DOTween::To([target] { return tsd::GetAnchoredPosition(target.Get()).x; },
                       [target, snapping](float v) {
                           tsd::Vec2 p = tsd::GetAnchoredPosition(target.Get());
                           p.x = tsd::Snap(v, snapping);
                           tsd::SetAnchoredPosition(target.Get(), p);
                       },
                       endValue, duration);
}
managed::Ref<Tween> ShortcutExtensions::DOMoveY(managed::Object* transform, float endValue, float duration,
                                                bool snapping)
{
    managed::Ref<managed::Object> target(transform);
    return DOTween::To([target] { return tsd::GetPosition(target.Get()).y; },
                       [target, snapping](float v) {
                           tsd::Vec3 p = tsd::GetPosition(target.Get());
                           p.y = tsd::Snap(v, snapping);
                           tsd::SetPosition(target.Get(), p);
                       },
                       endValue, duration);
}
} // namespace Tweening
} // namespace DG
