#include "engine/core/math/CurveBuilding.h"

#include <cmath>
#include <limits>

namespace
{
const float kBuildInfinity = std::numeric_limits<float>::infinity();
const float kCutTimeEpsilon = 0.001f;
const float kMergeTimeEpsilon = 2e-6f;

template <class T>
bool IsQuaternion()
{
    return CurveValueTraits<T>::kComponents == 4;
}

// Guarded slope of two keys, per component.
template <class T>
T KeySlope(const KeyframeT<T>& from, const KeyframeT<T>& to)
{
    typedef CurveValueTraits<T> Tr;
    float d[4] = {0, 0, 0, 0};
    for (int i = 0; i < Tr::kComponents; ++i)
        d[i] = Tr::At(to.value, i) - Tr::At(from.value, i);
    float s[4];
    GuardedSlope(d[0], d[1], d[2], d[3], to.time - from.time, s);
    T result = Tr::Zero();
    for (int i = 0; i < Tr::kComponents; ++i)
        Tr::At(result, i) = s[i];
    return result;
}

template <class T>
void SetBothSlopes(KeyframeT<T>& key, const T& slope)
{
    key.inSlope = slope;
    key.outSlope = slope;
}
} // namespace

void GuardedSlope(float d0, float d1, float d2, float d3, float dt, float out[4])
{
    if (std::fabs(dt) > 1e-5f)
    {
        out[0] = d0 / dt;
        out[1] = d1 / dt;
        out[2] = d2 / dt;
        out[3] = d3 / dt;
    }
    else
        out[0] = out[1] = out[2] = out[3] = 0.0f;
}

template <class T>
KeyframeT<T> SplitKeyAt(const KeyframeT<T>& a, const KeyframeT<T>& b, float t)
{
    typedef CurveValueTraits<T> Tr;
    bool flat = true;
    for (int i = 0; i < Tr::kComponents; ++i)
        flat = flat && Tr::At(a.value, i) == Tr::At(b.value, i) && Tr::At(a.inSlope, i) == 0.0f &&
               Tr::At(a.outSlope, i) == 0.0f;
    if (flat)
    {
        KeyframeT<T> copy = a;
        copy.time = t;
        return copy;
    }

    const float dx = b.time - a.time;
    const float u = (t - a.time) / dx;
    if (u < -1e-5f)
        return KeyframeT<T>(t, a.value);
    if (u > 1.00001f)
        return KeyframeT<T>(t, b.value);

    const float u2 = u * u;
    const float u3 = u2 * u;
    bool anyStep = false;
    KeyframeT<T> result(t, Tr::Zero());
    T slope = Tr::Zero();
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        const float av = Tr::At(a.value, i);
        const float bv = Tr::At(b.value, i);
        const float out = Tr::At(a.outSlope, i);
        const float in = Tr::At(b.inSlope, i);
        const float m1 = dx * out;
        const float m2 = dx * in;
        const float d = (6.0f * u - 6.0f * u2) * bv + (3.0f * u2 - 2.0f * u) * m2 + (3.0f * u2 - 4.0f * u + 1.0f) * m1 +
                        (6.0f * u2 - 6.0f * u) * av;
        float s = dx > 1.7453293e-7f ? d / dx : 5729578.0f;
        float v = (3.0f * u2 - 2.0f * u3) * bv + (u3 - u2) * m2 + (u3 - 2.0f * u2 + u) * m1 + (2.0f * u3 - 3.0f * u2 + 1.0f) * av;
        if (out == kBuildInfinity || in == kBuildInfinity)
        {
            s = kBuildInfinity;
            v = av;
            anyStep = true;
        }
        Tr::At(slope, i) = s;
        Tr::At(result.value, i) = v;
    }
    if (anyStep && IsQuaternion<T>())
        result.value = a.value; // a rotation steps as a whole
    SetBothSlopes(result, slope);
    return result;
}

template <class T>
bool ExtractCurveRange(const AnimationCurveT<T>& src, AnimationCurveT<T>& dst, float start, float end)
{
    if (!src.IsValid())
        return false;
    const int n = src.GetKeyCount();
    const float first = src.GetKey(0).time;
    const float last = src.GetKey(n - 1).time;
    const float s = std::min(std::max(start, first), last);
    const float e = std::min(std::max(end, first), last);
    int i = src.NearestKeyIndex(s);
    int j = src.NearestKeyIndex(e);
    if (std::fabs(s - e) <= kCutTimeEpsilon)
        return false;

    typename AnimationCurveT<T>::KeyframeContainer keys(kMemDynamicArray);
    keys.reserve(static_cast<size_t>(std::max(j - i, 0) + 3));

    if (std::fabs(s - src.GetKey(i).time) <= kCutTimeEpsilon)
    {
        keys.push_back(src.GetKey(i));
        ++i;
    }
    else
    {
        const int k = std::max(src.SegmentIndexAt(s), 0);
        keys.push_back(SplitKeyAt(src.GetKey(k), src.GetKey(k + 1), s));
        if (s > src.GetKey(i).time)
            ++i;
    }

    KeyframeT<T> endKey;
    if (std::fabs(e - src.GetKey(j).time) <= kCutTimeEpsilon)
        endKey = src.GetKey(j);
    else
    {
        const int k = std::max(src.SegmentIndexAt(e), 0);
        endKey = SplitKeyAt(src.GetKey(k), src.GetKey(k + 1), e);
        if (e > src.GetKey(j).time)
            ++j;
    }
    for (int k = i; k < j; ++k)
        keys.push_back(src.GetKey(k));
    keys.push_back(endKey);

    for (size_t k = 0; k < keys.size(); ++k)
        keys[k].time -= start;

    dst.Assign(keys.begin(), keys.end());
    dst.InvalidateCache();
    return dst.IsValid();
}

template <class T>
void MergeChannelIntoCurve(const AnimationCurve& src, int c, AnimationCurveT<T>& dst, const T& defaultValue)
{
    typedef CurveValueTraits<T> Tr;
    if (c == 0)
    {
        dst.m_PreInfinity = (src.m_PreInfinity >= 0 && src.m_PreInfinity <= 3) ? src.m_PreInfinity : kInternalClamp;
        dst.m_PostInfinity =
            (src.m_PostInfinity >= 0 && src.m_PostInfinity <= 3) ? src.m_PostInfinity : kInternalClamp;
        dst.InvalidateCache();
    }

    if (dst.GetKeyCount() == 0)
    {
        for (int k = 0; k < src.GetKeyCount(); ++k)
        {
            const Keyframe& sk = src.GetKey(k);
            KeyframeT<T> key(sk.time, defaultValue);
            Tr::At(key.value, c) = sk.value;
            Tr::At(key.inSlope, c) = sk.inSlope;
            Tr::At(key.outSlope, c) = sk.outSlope;
            dst.m_Curve.push_back(key);
        }
        dst.InvalidateCache();
        dst.m_RotationOrder = src.m_RotationOrder;
        return;
    }

    int hint = 0;
    for (int s = 0; s < src.GetKeyCount(); ++s)
    {
        const float t = src.GetKey(s).time;
        if (dst.GetKeyCount() >= 2 && dst.IsValid())
        {
            const int k = dst.SegmentIndexNear(hint, t);
            hint = k;
            if (std::fabs(t - dst.GetKey(k).time) <= kMergeTimeEpsilon ||
                std::fabs(t - dst.GetKey(k + 1).time) <= kMergeTimeEpsilon)
                continue;
            dst.AddKey(SplitKeyAt(dst.GetKey(k), dst.GetKey(k + 1), t));
            hint = 0;
        }
        else
        {
            KeyframeT<T> key = dst.GetKey(0);
            key.time = t;
            dst.AddKey(key);
            hint = 0;
        }
    }

    int srcHint = 0;
    for (int j = 0; j < dst.GetKeyCount(); ++j)
    {
        KeyframeT<T>& key = dst.GetKey(j);
        const float t = key.time;
        float v = 0.0f, in = 0.0f, out = 0.0f;
        if (src.GetKeyCount() >= 2 && src.IsValid())
        {
            const int k = src.SegmentIndexNear(srcHint, t);
            srcHint = k;
            if (std::fabs(t - src.GetKey(k).time) <= kMergeTimeEpsilon)
            {
                v = src.GetKey(k).value;
                in = src.GetKey(k).inSlope;
                out = src.GetKey(k).outSlope;
            }
            else if (std::fabs(t - src.GetKey(k + 1).time) <= kMergeTimeEpsilon)
            {
                v = src.GetKey(k + 1).value;
                in = src.GetKey(k + 1).inSlope;
                out = src.GetKey(k + 1).outSlope;
            }
            else
            {
                const Keyframe split = SplitKeyAt(src.GetKey(k), src.GetKey(k + 1), t);
                v = split.value;
                in = split.inSlope;
                out = split.outSlope;
            }
        }
        else if (src.GetKeyCount() == 1)
            v = src.GetKey(0).value;
        Tr::At(key.value, c) = v;
        Tr::At(key.inSlope, c) = in;
        Tr::At(key.outSlope, c) = out;
    }
    dst.InvalidateCache();
}

template <class T>
void SmoothLoopSlopes(AnimationCurveT<T>& curve, int i, float bias)
{
    typedef CurveValueTraits<T> Tr;
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    const int prev = i == 0 ? n - 2 : i - 1;
    const int next = i + 1 == n ? 1 : i + 1;
    const T s1 = KeySlope(curve.GetKey(prev), curve.GetKey(i));
    const T s2 = KeySlope(curve.GetKey(i), curve.GetKey(next));
    T slope = Tr::Zero();
    for (int c = 0; c < Tr::kComponents; ++c)
        Tr::At(slope, c) = (bias + 1.0f) * 0.5f * Tr::At(s1, c) + (1.0f - bias) * 0.5f * Tr::At(s2, c);
    SetBothSlopes(curve.GetKey(i), slope);
    curve.InvalidateCache();
}

template <class T>
void AppendLoopKey(AnimationCurveT<T>& curve, float time)
{
    if (!curve.IsValid())
        return;
    const KeyframeT<T>& first = curve.GetKey(0);
    KeyframeT<T> key(time, first.value);
    key.inSlope = first.outSlope;
    key.outSlope = first.outSlope;
    curve.AddKey(key);
    SmoothLoopSlopes(curve, 0, 0.0f);
    SmoothLoopSlopes(curve, curve.GetKeyCount() - 1, 0.0f);
}

void SmoothSlopes(AnimationCurveQuat& curve, int i, float bias)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    Quaternionf slope;
    if (i == 0 || i == n - 1)
    {
        const KeyframeT<Quaternionf>& a = curve.GetKey(i == 0 ? 0 : i - 1);
        const KeyframeT<Quaternionf>& b = curve.GetKey(i == 0 ? 1 : i);
        const float dt = b.time - a.time;
        for (int c = 0; c < 4; ++c)
            slope[c] = (b.value[c] - a.value[c]) / dt;
    }
    else
    {
        const Quaternionf s1 = KeySlope(curve.GetKey(i - 1), curve.GetKey(i));
        const Quaternionf s2 = KeySlope(curve.GetKey(i), curve.GetKey(i + 1));
        for (int c = 0; c < 4; ++c)
            slope[c] = (bias + 1.0f) * 0.5f * s1[c] + (1.0f - bias) * 0.5f * s2[c];
    }
    SetBothSlopes(curve.GetKey(i), slope);
    curve.InvalidateCache();
}

void AlignQuaternionKeySigns(AnimationCurveQuat& curve)
{
    if (!curve.IsValid())
        return;
    const int n = curve.GetKeyCount();
    Quaternionf reference = curve.GetKey(n - 1).value;
    for (int i = 0; i < n; ++i)
    {
        Quaternionf& v = curve.GetKey(i).value;
        if (Dot(v, reference) < 0.0f)
            v = -v;
        reference = v;
    }
    for (int i = 0; i < n; ++i)
        SmoothSlopes(curve, i, 0.0f);
}

void AlignLastQuaternionKey(AnimationCurveQuat& curve)
{
    const int n = curve.GetKeyCount();
    if (n < 2)
        return;
    Quaternionf& last = curve.GetKey(n - 1).value;
    if (Dot(curve.GetKey(n - 2).value, last) < 0.0f)
        last = -last;
    SmoothLoopSlopes(curve, n - 1, 0.0f);
}

void SetLinearSegmentSlopes(AnimationCurve& curve, int i)
{
    if (curve.GetKeyCount() < 2)
        return;
    Keyframe& a = curve.GetKey(i);
    Keyframe& b = curve.GetKey(i + 1);
    const float slope = (a.value - b.value) / (a.time - b.time);
    a.outSlope = slope;
    b.inSlope = slope;
}

void SetLinearSlopes(AnimationCurve& curve)
{
    for (int i = 0; i + 1 < curve.GetKeyCount(); ++i)
        SetLinearSegmentSlopes(curve, i);
}

#define INSTANTIATE_CURVE_BUILDING(T)                                                                                  \
    template KeyframeT<T> SplitKeyAt<T>(const KeyframeT<T>&, const KeyframeT<T>&, float);                             \
    template bool ExtractCurveRange<T>(const AnimationCurveT<T>&, AnimationCurveT<T>&, float, float);                 \
    template void AppendLoopKey<T>(AnimationCurveT<T>&, float);                                                       \
    template void SmoothLoopSlopes<T>(AnimationCurveT<T>&, int, float);

INSTANTIATE_CURVE_BUILDING(float)
INSTANTIATE_CURVE_BUILDING(Vector3f)
INSTANTIATE_CURVE_BUILDING(Quaternionf)
template void MergeChannelIntoCurve<Vector3f>(const AnimationCurve&, int, AnimationCurveVec3&, const Vector3f&);
template void MergeChannelIntoCurve<Quaternionf>(const AnimationCurve&, int, AnimationCurveQuat&, const Quaternionf&);
