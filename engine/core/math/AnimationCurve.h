#pragma once
// Keyed cubic Hermite curves over float, Vector3f and Quaternionf. Two segment caches make
// sampling at steadily advancing times cost one comparison pair and a cubic.
#include <cstdint>
#include <utility>

#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

// Per-component access for the curve value types.
template <class T>
struct CurveValueTraits;

template <>
struct CurveValueTraits<float>
{
    enum { kComponents = 1 };
    static float& At(float& v, int) { return v; }
    static float At(const float& v, int) { return v; }
    static float Zero() { return 0.0f; }
};

template <>
struct CurveValueTraits<Vector3f>
{
    enum { kComponents = 3 };
    static float& At(Vector3f& v, int i) { return v[i]; }
    static float At(const Vector3f& v, int i) { return v[i]; }
    static Vector3f Zero() { return Vector3f(0.0f, 0.0f, 0.0f); }
};

template <>
struct CurveValueTraits<Quaternionf>
{
    enum { kComponents = 4 };
    static float& At(Quaternionf& v, int i) { return v[i]; }
    static float At(const Quaternionf& v, int i) { return v[i]; }
    static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
};

template <class T>
struct KeyframeT
{
    float time;
    T value;
    T inSlope;  // derivative arriving from the left; +infinity steps the segment before
    T outSlope; // derivative leaving to the right; +infinity steps the segment after

    KeyframeT()
        : time(0.0f), value(CurveValueTraits<T>::Zero()), inSlope(CurveValueTraits<T>::Zero()),
          outSlope(CurveValueTraits<T>::Zero())
    {
    }
    KeyframeT(float t, const T& v)
        : time(t), value(v), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero())
    {
    }
};

typedef KeyframeT<float> Keyframe;

// One cached segment: value = coeff[3] + dt * (coeff[2] + dt * (coeff[1] + dt * coeff[0])),
// dt = t - time, valid for time <= t < timeEnd.
template <class T>
struct CurveSegmentCache
{
    int32_t index;
    float time;
    float timeEnd;
    T coeff[4];

    CurveSegmentCache();
    void Invalidate();
    bool Hits(float t) const { return time <= t && t < timeEnd; }
    T Evaluate(float t) const;
};

// Internal wrap-mode codes.
enum InternalWrapMode
{
    kInternalPingPong = 0,
    kInternalRepeat = 1,
    kInternalClamp = 2,
    kInternalDefault = 3,
};

// The scripting API's wrap modes.
enum WrapMode
{
    kWrapModeDefault = 0,
    kWrapModeClamp = 1,
    kWrapModeLoop = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8,
};

int WrapModeToInternal(int wrapMode);
int InternalToWrapMode(int internalMode);

template <class T>
class AnimationCurveT
{
public:
    typedef KeyframeT<T> Keyframe;
    typedef CurveSegmentCache<T> Cache;
    typedef dynamic_array<Keyframe> KeyframeContainer;

    mutable Cache m_Cache;
    mutable Cache m_ClampCache;
    KeyframeContainer m_Curve;
    int32_t m_PreInfinity;
    int32_t m_PostInfinity;
    int32_t m_RotationOrder;

    AnimationCurveT();

    int GetKeyCount() const { return static_cast<int>(m_Curve.size()); }
    Keyframe& GetKey(int i) { return m_Curve[i]; }
    const Keyframe& GetKey(int i) const { return m_Curve[i]; }

    // Wrap modes applied; null cache = m_Cache.
    T Evaluate(float time, Cache* cache = nullptr) const;
    // Clamped outside the key range whatever the wrap modes; null cache = m_ClampCache.
    T EvaluateClamped(float time, Cache* cache = nullptr) const;
    T EvaluateClamp(float time, Cache* cache = nullptr) const { return EvaluateClamped(time, cache); }
    float WrapTimeToRange(float time) const;
    void LocateSegment(const Cache& hint, float time, int& left, int& right) const;
    void FillSegmentCache(Cache& cache, int left, int right, float timeOffset) const;

    int AddKey(const Keyframe& key);
    void Assign(const Keyframe* begin, const Keyframe* end);
    void EraseKeys(int first, int last);
    void DropNonFiniteKeys();
    // Keys read from outside data: those whose time or value is not finite are dropped, the rest
    // put in time order (equal times keep their order: a jump), and a tangent that is NaN or
    // -infinity becomes flat (only +infinity has a meaning, the step).
    void RepairStoredKeys();
    void ScaleTime(float factor);
    std::pair<float, float> GetRange() const;
    void InvalidateCache();

    void SetPreWrapMode(int wrapMode);
    void SetPostWrapMode(int wrapMode);
    int GetPreWrapMode() const { return InternalToWrapMode(m_PreInfinity); }
    int GetPostWrapMode() const { return InternalToWrapMode(m_PostInfinity); }

    int SegmentIndexAt(float time) const;
    int SegmentIndexNear(int& hint, float time) const;
    int NearestKeyIndex(float time) const;

    // At least one key, and finite first and last key times.
    bool IsValid() const;

private:
    T EvaluateUncached(float time) const;
    int FirstIndexNotBefore(float time) const;
};

extern template struct CurveSegmentCache<float>;
extern template struct CurveSegmentCache<Vector3f>;
extern template struct CurveSegmentCache<Quaternionf>;
extern template class AnimationCurveT<float>;
extern template class AnimationCurveT<Vector3f>;
extern template class AnimationCurveT<Quaternionf>;

typedef AnimationCurveT<float> AnimationCurve;
typedef AnimationCurveT<Vector3f> AnimationCurveVec3;
typedef AnimationCurveT<Quaternionf> AnimationCurveQuat;

// One animated field of the legacy animation component: where to write, and the curve.
struct AnimatedPropertyBinding
{
    enum Kind
    {
        kBool = 2,
        kFloat = 12,
        kFloatAlt = 13,
    };
    int32_t kind;
    int32_t offset; // byte offset of the field within the target object
};

struct AnimatedPropertyCurve
{
    AnimatedPropertyBinding binding;
    AnimationCurve curve;

    void Apply(void* target, float time);
};
