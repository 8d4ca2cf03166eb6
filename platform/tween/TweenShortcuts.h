#pragma once
// The kit's shortcuts: a canvas group's alpha, a rect transform's size delta and its anchored
// x position, a transform's vertical move, each a running tween from the value read when it starts. The targets are reached
// through the engine's internal calls by name, so the kit does not link the UI.
#include "platform/tween/Tween.h"

namespace DG
{
namespace Tweening
{
struct ShortcutExtensions
{
    // The canvas group's alpha to endValue.
    static managed::Ref<Tween> DOFade(managed::Object* canvasGroup, float endValue, float duration);
    // The rect transform's size delta to (x, y); with snapping each component is rounded.
    static managed::Ref<Tween> DOSizeDelta(managed::Object* rectTransform, float x, float y, float duration,
                                           bool snapping = false);
    // The rect transform's anchored position x to endValue (y left alone).
    static managed::Ref<Tween> DOAnchorPosX(managed::Object* rectTransform, float endValue, float duration,
                                            bool snapping = false);
    // The transform's world position y to endValue (x and z left alone).
    static managed::Ref<Tween> DOMoveY(managed::Object* transform, float endValue, float duration, bool snapping = false);
};
} // namespace Tweening
} // namespace DG
