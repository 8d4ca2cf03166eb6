#include "engine/core/math/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const float kInfinity = std::numeric_limits<float>::infinity();

inline bool IsStepSlope(float slope)
{
    return slope == kInfinity;
}

inline bool IsFiniteBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return (bits & 0x7F800000u) != 0x7F800000u;
}

template <class T>
bool AnyStep(const T& outSlope, const T& inSlope)
{
    typedef CurveValueTraits<T> Tr;
    for (int i = 0; i < Tr::kComponents; ++i)
        if (IsStepSlope(Tr::At(outSlope, i)) || IsStepSlope(Tr::At(inSlope, i)))
            return true;
    return false;
}

// Quaternion segments step as a whole; other types per component.
template <class T>
constexpr bool kStepsWhole = false;
template <>
constexpr bool kStepsWhole<Quaternionf> = true;
} // namespace

int WrapModeToInternal(int wrapMode)
{
    switch (wrapMode)
    {
        case 0: return kInternalDefault;
        case 1: return kInternalClamp;
        case 2: return kInternalRepeat;
        case 3: return kInternalClamp;
        case 4: return kInternalPingPong;
        default: return kInternalClamp;
    }
}

int InternalToWrapMode(int internalMode)
{
    switch (internalMode)
    {
        case kInternalPingPong: return kWrapModePingPong;
        case kInternalRepeat: return kWrapModeLoop;
        case kInternalClamp: return kWrapModeClampForever;
        case kInternalDefault: return kWrapModeDefault;
        default: return kWrapModeClampForever;
    }
}

template <class T>
CurveSegmentCache<T>::CurveSegmentCache() : index(0), time(kInfinity), timeEnd(0.0f)
{
    for (T& c : coeff)
        c = CurveValueTraits<T>::Zero();
}

template <class T>
void CurveSegmentCache<T>::Invalidate()
{
    index = 0;
    time = kInfinity;
}

template <class T>
T CurveSegmentCache<T>::Evaluate(float t) const
{
    typedef CurveValueTraits<T> Tr;
    const float dt = t - time;
    T result;
    for (int i = 0; i < Tr::kComponents; ++i)
        Tr::At(result, i) =
            Tr::At(coeff[3], i) + dt * (Tr::At(coeff[2], i) + dt * (Tr::At(coeff[1], i) + dt * Tr::At(coeff[0], i)));
    return result;
}

template <class T>
AnimationCurveT<T>::AnimationCurveT()
    : m_Curve(kMemDynamicArray), m_PreInfinity(kInternalClamp), m_PostInfinity(kInternalClamp),
      m_RotationOrder(kOrderDefault)
{
}

template <class T>
bool AnimationCurveT<T>::IsValid() const
{
    const int n = GetKeyCount();
    return n >= 1 && std::isfinite(m_Curve[0].time) && std::isfinite(m_Curve[n - 1].time);
}

template <class T>
int AnimationCurveT<T>::FirstIndexNotBefore(float t) const
{
    int lo = 0, hi = GetKeyCount();
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (m_Curve[mid].time < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class T>
T AnimationCurveT<T>::Evaluate(float t, Cache* cache) const
{
    Cache& c = cache != nullptr ? *cache : m_Cache;
    const int n = GetKeyCount();
    if (n == 1)
        return m_Curve[0].value;
    if (c.Hits(t))
        return c.Evaluate(t);
    if (n == 0)
        return CurveValueTraits<T>::Zero();

    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    if (!std::isfinite(first) || !std::isfinite(last))
        return CurveValueTraits<T>::Zero();
    const float range = last - first;

    int left, right;
    if (t >= last)
    {
        if (m_PostInfinity == kInternalRepeat)
        {
            // A zero range would make the fold NaN: every time then maps to the first key.
            float w = range > 0.0f ? first + ((t - first) - range * std::floor((t - first) / range)) : first;
            w = std::max(w, first);
            w = std::min(w, last);
            LocateSegment(c, w, left, right);
            FillSegmentCache(c, left, right, t - w);
        }
        else if (m_PostInfinity == kInternalClamp)
        {
            c.time = last;
            c.timeEnd = kInfinity;
            c.coeff[0] = c.coeff[1] = c.coeff[2] = CurveValueTraits<T>::Zero();
            c.coeff[3] = m_Curve[n - 1].value;
        }
        else
            return EvaluateUncached(t);
    }
    else if (!(first <= t))
    {
        if (m_PreInfinity == kInternalRepeat)
        {
            const float w =
                range > 0.0f ? first + ((t - first) - range * std::floor((t - first) / range)) : first;
            LocateSegment(c, w, left, right);
            FillSegmentCache(c, left, right, t - w);
        }
        else if (m_PreInfinity == kInternalClamp)
        {
            c.time = t - 1000.0f;
            c.timeEnd = first;
            c.coeff[0] = c.coeff[1] = c.coeff[2] = CurveValueTraits<T>::Zero();
            c.coeff[3] = m_Curve[0].value;
        }
        else
            return EvaluateUncached(t);
    }
    else
    {
        LocateSegment(c, t, left, right);
        FillSegmentCache(c, left, right, 0.0f);
    }
    return c.Evaluate(t);
}

template <class T>
T AnimationCurveT<T>::EvaluateUncached(float t) const
{
    typedef CurveValueTraits<T> Tr;
    const float wrapped = WrapTimeToRange(t);
    int left, right;
    LocateSegment(m_Cache, wrapped, left, right);
    const Keyframe& a = m_Curve[left];
    const Keyframe& b = m_Curve[right];
    const float dx = b.time - a.time;
    float u = 0.0f;
    if (dx != 0.0f)
        u = (wrapped - a.time) / dx;
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h10 = u3 - 2.0f * u2 + u;
    const float h01 = u3 - u2;
    const float h11 = 3.0f * u2 - 2.0f * u3;
    const bool wholeStep = kStepsWhole<T> && AnyStep(a.outSlope, b.inSlope);
    T result;
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        const float av = Tr::At(a.value, i);
        const float out = Tr::At(a.outSlope, i);
        const float in = Tr::At(b.inSlope, i);
        float m1 = 0.0f, m2 = 0.0f;
        if (dx != 0.0f)
        {
            m1 = out * dx;
            m2 = in * dx;
        }
        float v = h00 * av + h10 * m1 + h01 * m2 + h11 * Tr::At(b.value, i);
        if (wholeStep || IsStepSlope(out) || IsStepSlope(in))
            v = av;
        Tr::At(result, i) = v;
    }
    return result;
}

template <class T>
T AnimationCurveT<T>::EvaluateClamped(float t, Cache* cache) const
{
    Cache& c = cache != nullptr ? *cache : m_ClampCache;
    const int n = GetKeyCount();
    if (n == 1)
        return m_Curve[0].value;
    if (n == 0)
        return CurveValueTraits<T>::Zero();
    if (c.Hits(t))
        return c.Evaluate(t);

    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    if (t > last)
    {
        c.time = last;
        c.timeEnd = kInfinity;
        c.coeff[0] = c.coeff[1] = c.coeff[2] = CurveValueTraits<T>::Zero();
        c.coeff[3] = m_Curve[n - 1].value;
    }
    else if (t < first)
    {
        c.time = t - 1000.0f;
        c.timeEnd = first;
        c.coeff[0] = c.coeff[1] = c.coeff[2] = CurveValueTraits<T>::Zero();
        c.coeff[3] = m_Curve[0].value;
    }
    else
    {
        int left, right;
        LocateSegment(c, t, left, right);
        FillSegmentCache(c, left, right, 0.0f);
    }
    return c.Evaluate(t);
}

template <class T>
float AnimationCurveT<T>::WrapTimeToRange(float t) const
{
    const int n = GetKeyCount();
    if (n == 0)
        return t;
    const float first = m_Curve[0].time;
    const float last = m_Curve[n - 1].time;
    const float range = last - first;
    int mode;
    if (t < first)
    {
        if (m_PreInfinity == kInternalClamp)
            return first;
        mode = m_PreInfinity;
    }
    else if (!(t > last))
        return t;
    else
    {
        if (m_PostInfinity == kInternalClamp)
            return last;
        mode = m_PostInfinity;
    }
    if (!(range > 0.0f))
        return first; // repeat and ping-pong over an empty range would divide by zero
    if (mode == kInternalPingPong)
    {
        const float d = (t - first) - 2.0f * range * std::floor((t - first) / (2.0f * range)) - range;
        return first + (range - std::fabs(d));
    }
    return first + ((t - first) - range * std::floor((t - first) / range));
}

template <class T>
void AnimationCurveT<T>::LocateSegment(const Cache& hintCache, float t, int& left, int& right) const
{
    const int n = GetKeyCount();
    const int h = hintCache.index;
    if (h != -1 && h >= 0 && h < n)
    {
        if (t > m_Curve[h].time)
        {
            for (int i = 0; i < 3; ++i)
            {
                const int j = h + 1 + i;
                if (j < n && t < m_Curve[j].time)
                {
                    left = h + i;
                    right = std::min(h + i + 1, n - 1);
                    return;
                }
            }
        }
        else
        {
            for (int i = 0; i < 3; ++i)
            {
                const int j = h - i;
                if (j >= 0 && m_Curve[j].time <= t)
                {
                    left = j;
                    right = std::min(j + 1, n - 1);
                    return;
                }
            }
        }
    }
    // First index whose time is greater than t.
    int lo = 0, hi = n;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (!(t < m_Curve[mid].time))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Callers fold t into the key range; keep the left index usable even when they did not.
    left = std::max(lo - 1, 0);
    right = std::min(lo, n - 1);
}

template <class T>
void AnimationCurveT<T>::FillSegmentCache(Cache& c, int left, int right, float offset) const
{
    typedef CurveValueTraits<T> Tr;
    const Keyframe& a = m_Curve[left];
    const Keyframe& b = m_Curve[right];
    c.time = a.time + offset;
    c.timeEnd = b.time + offset;
    c.index = left;
    const float dx = std::max(b.time - a.time, 0.0001f);
    const bool wholeStep = kStepsWhole<T> && AnyStep(a.outSlope, b.inSlope);
    for (int i = 0; i < Tr::kComponents; ++i)
    {
        const float av = Tr::At(a.value, i);
        const float dy = Tr::At(b.value, i) - av;
        const float m1 = Tr::At(a.outSlope, i);
        const float m2 = Tr::At(b.inSlope, i);
        if (wholeStep || IsStepSlope(m1) || IsStepSlope(m2))
        {
            Tr::At(c.coeff[0], i) = 0.0f;
            Tr::At(c.coeff[1], i) = 0.0f;
            Tr::At(c.coeff[2], i) = 0.0f;
        }
        else
        {
            Tr::At(c.coeff[0], i) = (1.0f / (dx * dx)) * (m1 * dx + m2 * dx - dy - dy) / dx;
            Tr::At(c.coeff[1], i) = (1.0f / (dx * dx)) * (dy + dy + dy - m1 * dx - m1 * dx - m2 * dx);
            Tr::At(c.coeff[2], i) = m1;
        }
        Tr::At(c.coeff[3], i) = av;
    }
}

template <class T>
int AnimationCurveT<T>::AddKey(const Keyframe& key)
{
    InvalidateCache();
    const int n = GetKeyCount();
    const int p = FirstIndexNotBefore(key.time);
    if (p < n && !(key.time < m_Curve[p].time))
        return -1;
    m_Curve.insert(m_Curve.begin() + p, key);
    return p;
}

template <class T>
void AnimationCurveT<T>::Assign(const Keyframe* begin, const Keyframe* end)
{
    m_Curve.assign(begin, end);
    DropNonFiniteKeys();
    InvalidateCache();
}

template <class T>
void AnimationCurveT<T>::EraseKeys(int first, int last)
{
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
    InvalidateCache();
}

template <class T>
void AnimationCurveT<T>::DropNonFiniteKeys()
{
    typedef CurveValueTraits<T> Tr;
    int kept = 0;
    const int n = GetKeyCount();
    for (int i = 0; i < n; ++i)
    {
        const Keyframe& k = m_Curve[i];
        bool finite = IsFiniteBits(k.time);
        for (int c = 0; c < Tr::kComponents; ++c)
            finite = finite && IsFiniteBits(Tr::At(k.value, c));
        if (finite)
        {
            if (kept != i)
                m_Curve[kept] = k;
            ++kept;
        }
    }
    if (kept != n)
        m_Curve.erase(m_Curve.begin() + kept, m_Curve.end());
}

template <class T>
void AnimationCurveT<T>::RepairStoredKeys()
{
    typedef CurveValueTraits<T> Tr;
    DropNonFiniteKeys();
    for (Keyframe& k : m_Curve)
    {
        for (int c = 0; c < Tr::kComponents; ++c)
        {
            float& in = Tr::At(k.inSlope, c);
            float& out = Tr::At(k.outSlope, c);
            if (!IsFiniteBits(in) && !IsStepSlope(in))
                in = 0.0f;
            if (!IsFiniteBits(out) && !IsStepSlope(out))
                out = 0.0f;
        }
    }
    const auto earlier = [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; };
    if (!std::is_sorted(m_Curve.begin(), m_Curve.end(), earlier))
        std::stable_sort(m_Curve.begin(), m_Curve.end(), earlier);
    InvalidateCache();
}

template <class T>
void AnimationCurveT<T>::ScaleTime(float factor)
{
    typedef CurveValueTraits<T> Tr;
    for (int i = 0; i < GetKeyCount(); ++i)
    {
        Keyframe& k = m_Curve[i];
        k.time *= factor;
        for (int c = 0; c < Tr::kComponents; ++c)
        {
            Tr::At(k.inSlope, c) /= factor;
            Tr::At(k.outSlope, c) /= factor;
        }
    }
    InvalidateCache();
}

template <class T>
std::pair<float, float> AnimationCurveT<T>::GetRange() const
{
    const int n = GetKeyCount();
    if (n == 0)
        return std::make_pair(kInfinity, -kInfinity);
    return std::make_pair(m_Curve[0].time, m_Curve[n - 1].time);
}

template <class T>
void AnimationCurveT<T>::InvalidateCache()
{
    m_Cache.Invalidate();
    m_ClampCache.Invalidate();
}

template <class T>
void AnimationCurveT<T>::SetPreWrapMode(int wrapMode)
{
    m_PreInfinity = WrapModeToInternal(wrapMode);
    InvalidateCache();
}

template <class T>
void AnimationCurveT<T>::SetPostWrapMode(int wrapMode)
{
    m_PostInfinity = WrapModeToInternal(wrapMode);
    InvalidateCache();
}

template <class T>
int AnimationCurveT<T>::SegmentIndexAt(float t) const
{
    const std::pair<float, float> range = GetRange();
    if (!(range.first < t && t < range.second))
        return -1;
    const int n = GetKeyCount();
    int i = FirstIndexNotBefore(t) - 1;
    i = std::min(i, n - 2);
    return std::max(i, 0);
}

template <class T>
int AnimationCurveT<T>::SegmentIndexNear(int& hint, float t) const
{
    const int n = GetKeyCount();
    const int h = hint;
    if (h != -1 && h >= 0 && h < n)
    {
        if (t > m_Curve[h].time && h + 3 < n)
        {
            for (int i = 0; i < 3; ++i)
                if (t < m_Curve[h + 1 + i].time)
                    return hint = h + i;
        }
        else if (t <= m_Curve[h].time && h - 3 >= 0)
        {
            for (int i = 0; i < 3; ++i)
                if (m_Curve[h - 1 - i].time < t)
                    return hint = h - 1 - i;
        }
    }
    int i = FirstIndexNotBefore(t) - 1;
    i = std::min(i, n - 2);
    return hint = std::max(i, 0);
}

template <class T>
int AnimationCurveT<T>::NearestKeyIndex(float t) const
{
    const int n = GetKeyCount();
    const int p = FirstIndexNotBefore(t);
    if (p == n)
        return n - 1;
    const int i = std::max(p - 1, 0);
    if (std::fabs(m_Curve[p].time - t) < std::fabs(m_Curve[i].time - t))
        return p;
    return i;
}

void AnimatedPropertyCurve::Apply(void* target, float time)
{
    if (target == nullptr)
        return;
    const float value = curve.GetKeyCount() == 1 ? curve.GetKey(0).value : curve.Evaluate(time, nullptr);
    unsigned char* field = static_cast<unsigned char*>(target) + binding.offset;
    switch (binding.kind)
    {
        case AnimatedPropertyBinding::kFloat:
        case AnimatedPropertyBinding::kFloatAlt:
            std::memcpy(field, &value, sizeof(value));
            break;
        case AnimatedPropertyBinding::kBool:
            *field = (value > 0.001f || value < -0.001f) ? 1 : 0;
            break;
        default:
            break;
    }
}

template struct CurveSegmentCache<float>;
template struct CurveSegmentCache<Vector3f>;
template struct CurveSegmentCache<Quaternionf>;
template class AnimationCurveT<float>;
template class AnimationCurveT<Vector3f>;
template class AnimationCurveT<Quaternionf>;
