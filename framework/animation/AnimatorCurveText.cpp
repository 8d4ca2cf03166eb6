// The curve text form on the engine's curve: no scripting, so the fuzz target links it alone.
#include "framework/animation/AnimatorHelper.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace animatorhelper_detail
{
// A whole part as a 32-bit integer (decimal, optional sign).
bool ParseInt(const char* begin, const char* end, int64_t& out)
{
    if (begin == end || end - begin > 20)
        return false;
    char buffer[24];
    std::memcpy(buffer, begin, size_t(end - begin));
    buffer[end - begin] = '\0';
    char* stop = nullptr;
    errno = 0;
    const long long value = std::strtoll(buffer, &stop, 10);
    if (stop != buffer + (end - begin) || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = value;
    return true;
}

bool ParseFloat(const char* begin, const char* end, float& out)
{
    if (begin == end || end - begin > 63)
        return false;
    char buffer[64];
    std::memcpy(buffer, begin, size_t(end - begin));
    buffer[end - begin] = '\0';
    char* stop = nullptr;
    out = std::strtof(buffer, &stop);
    return stop == buffer + (end - begin);
}

void AppendFloat(core::string& text, float value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.9g", double(value));
    text += buffer;
}
} // namespace animatorhelper_detail

namespace VelmoraRuntime
{
namespace AnimatorHelper
{
core::string CurveToText(const ::AnimationCurve& curve)
{
    core::string text;
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "%d,%d,%d", InternalToWrapMode(curve.m_PreInfinity),
                  InternalToWrapMode(curve.m_PostInfinity), curve.GetKeyCount());
    text += buffer;
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        const ::AnimationCurve::Keyframe& key = curve.GetKey(i);
        for (float value : {key.time, key.value, key.inSlope, key.outSlope})
        {
            text += ',';
            animatorhelper_detail::AppendFloat(text, value);
        }
        text += ",0";
    }
    return text;
}

bool CurveFromText(const char* text, size_t length, ::AnimationCurve& out)
{
    namespace d = animatorhelper_detail;
    if (text == nullptr)
        return false;
    std::vector<std::pair<const char*, const char*>> parts;
    const char* end = text + length;
    const char* start = text;
    for (const char* p = text;; ++p)
        if (p == end || *p == ',')
        {
            parts.emplace_back(start, p);
            if (p == end)
                break;
            start = p + 1;
        }
    if (parts.size() < 3)
        return false;
    int64_t preWrap = 0, postWrap = 0, keyCount = 0;
    if (!d::ParseInt(parts[0].first, parts[0].second, preWrap) || !d::ParseInt(parts[1].first, parts[1].second, postWrap) ||
        !d::ParseInt(parts[2].first, parts[2].second, keyCount))
        return false;
    // The count is checked against the parts there are before anything is sized by it: a huge
    // count can neither wrap the comparison nor ask for a huge key array.
    if (keyCount < 0 || uint64_t(keyCount) > (parts.size() - 3) / 5 || parts.size() != 3 + 5 * uint64_t(keyCount))
        return false;
    std::vector<::AnimationCurve::Keyframe> keys(static_cast<size_t>(keyCount));
    for (size_t k = 0; k < keys.size(); ++k)
    {
        const size_t base = 3 + 5 * k;
        float values[4];
        for (int f = 0; f < 4; ++f)
            if (!d::ParseFloat(parts[base + f].first, parts[base + f].second, values[f]))
                return false;
        // The tangent mode: the engine's keys keep none, but the part must be an integer.
        int64_t tangentMode = 0;
        if (!d::ParseInt(parts[base + 4].first, parts[base + 4].second, tangentMode))
            return false;
        keys[k].time = values[0];
        keys[k].value = values[1];
        keys[k].inSlope = values[2];
        keys[k].outSlope = values[3];
    }
    ::AnimationCurve curve;
    for (const ::AnimationCurve::Keyframe& key : keys)
        curve.m_Curve.push_back(key);
    curve.m_PreInfinity = WrapModeToInternal(int(preWrap));
    curve.m_PostInfinity = WrapModeToInternal(int(postWrap));
    // The text is outside data: keys in time order, none that would evaluate to NaN.
    curve.RepairStoredKeys();
    out = curve;
    return true;
}

} // namespace AnimatorHelper
} // namespace VelmoraRuntime
