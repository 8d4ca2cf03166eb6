#include "engine/animation/legacy/ClipCurveEditing.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/CurveBuilding.h"
#include "engine/object/transform/Transform.h"

namespace
{
enum TransformCurveRow
{
    kRowRotation,
    kRowEuler,
    kRowPosition,
    kRowScale,
    kRowNone,
};

struct RowNames
{
    const char* stored;
    const char* script;
    const char* removeMessage; // between "Can't remove individual " and the property
    const char* removeTail;
};

const RowNames kRowNames[] = {
    {"m_LocalRotation", "localRotation", "animation rotation curve ", "m_LocalRotation"},
    {"m_LocalEuler", "localEuler", "rotation animation curve ", "m_LocalEuler"},
    {"m_LocalPosition", "localPosition", "position animation curve ", "m_LocalPosition"},
    {"m_LocalScale", "localScale", "scale animation curve ", "m_LocalScale"},
};

bool PropertyBeginsWith(const core::string& s, const char* prefix)
{
    return std::strncmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

TransformCurveRow CurveRowFor(const Type* klass, const core::string& property)
{
    const Type* transform = TypeOf<Transform>();
    if (!klass->IsDerivedFrom(transform))
        return kRowNone;
    for (int row = kRowRotation; row <= kRowScale; ++row)
    {
        if (row == kRowPosition && klass != transform)
            continue;
        if (PropertyBeginsWith(property, kRowNames[row].stored) || PropertyBeginsWith(property, kRowNames[row].script))
            return TransformCurveRow(row);
    }
    return kRowNone;
}

// The component a property's last letter names, or -1.
int CurveComponentFor(const core::string& property, bool hasW)
{
    if (property.empty())
        return -1;
    switch (property.c_str()[property.size() - 1])
    {
        case 'x': return 0;
        case 'y': return 1;
        case 'z': return 2;
        case 'w': return hasW ? 3 : -1;
        default: return -1;
    }
}

template <class Record>
Record* FindCurveByPath(dynamic_array<Record>& list, const core::string& path)
{
    for (Record& r : list)
        if (r.path == path)
            return &r;
    return nullptr;
}

template <class Record>
bool RemoveCurveByPath(dynamic_array<Record>& list, const core::string& path)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].path == path)
        {
            list.erase(list.begin() + i);
            return true;
        }
    return false;
}

template <class Record>
Record& FindOrAppendCurve(dynamic_array<Record>& list, const core::string& path)
{
    if (Record* found = FindCurveByPath(list, path))
        return *found;
    Record fresh;
    fresh.path = path;
    fresh.curve.m_PreInfinity = 2;
    fresh.curve.m_PostInfinity = 2;
    fresh.curve.m_RotationOrder = 4;
    fresh.hash = 0;
    list.push_back(fresh);
    return list.back();
}

void LogCurveEditError(const core::string& text)
{
    ErrorString(text.c_str());
}

template <class Record, class CopyExtra>
void CopyCurveRange(const dynamic_array<Record>& source, bool addLoopFrame, dynamic_array<Record>& destination,
                    float start, float stop, float sampleRate, CopyExtra copyExtra)
{
    for (const Record& from : source)
    {
        Record to;
        if (!CopyRange(from.curve, to.curve, start, stop))
            continue;
        to.path = from.path;
        to.hash = from.hash;
        copyExtra(from, to);
        to.curve.SetPreWrapMode(1);
        to.curve.SetPostWrapMode(1);
        to.curve.m_RotationOrder = from.curve.m_RotationOrder;
        if (addLoopFrame)
            AddLoopFrame(to.curve, stop - start + 1.0f / sampleRate);
        destination.push_back(to);
    }
}
} // namespace

void AnimationClip::SetCurve(const core::string& path, const Type* klass, int32_t script,
                             const core::string& property, const AnimationCurve* curve, bool notify)
{
    if (!IsLegacy())
    {
        ErrorString("Can't use AnimationClip::SetCurve at Runtime on non Legacy AnimationClips");
        return;
    }
    if (klass == nullptr || !klass->IsDerivedFrom(TypeOf<Object>()))
    {
        ErrorString("Can't assign curve because the type does not inherit from Object.");
        return;
    }
    const TransformCurveRow row = CurveRowFor(klass, property);
    if (row != kRowNone)
    {
        const RowNames& names = kRowNames[row];
        if (curve == nullptr)
        {
            if (property != names.stored && property != names.script)
            {
                LogCurveEditError(core::string("Can't remove individual ") + names.removeMessage + property +
                         " you must remove the entire animation curve with " + names.removeTail + ".");
                return;
            }
            const bool removed = row == kRowRotation ? RemoveCurveByPath(m_RotationCurves, path)
                                 : row == kRowEuler  ? RemoveCurveByPath(m_EulerCurves, path)
                                 : row == kRowPosition ? RemoveCurveByPath(m_PositionCurves, path)
                                                       : RemoveCurveByPath(m_ScaleCurves, path);
            if (!removed)
                return;
        }
        else
        {
            const int component = CurveComponentFor(property, row == kRowRotation);
            if (component < 0)
            {
                LogCurveEditError(core::string("Can't assign curve because ") + property + " is not a valid Transform property.");
                return;
            }
            if (row == kRowRotation)
                SetQuaternionCurveComponent(*curve, component, FindOrAppendCurve(m_RotationCurves, path).curve,
                                            Quaternionf(0.0f, 0.0f, 0.0f, 0.0f));
            else
            {
                Vector3Curves& list = row == kRowEuler ? m_EulerCurves : row == kRowPosition ? m_PositionCurves
                                                                                             : m_ScaleCurves;
                const Vector3f defaultValue = row == kRowScale ? Vector3f(1.0f, 1.0f, 1.0f) : Vector3f(0.0f, 0.0f, 0.0f);
                SetVector3CurveComponent(*curve, component, FindOrAppendCurve(list, path).curve, defaultValue);
            }
        }
    }
    else
    {
        size_t found = m_FloatCurves.size();
        for (size_t i = 0; i < m_FloatCurves.size(); ++i)
        {
            const FloatCurve& c = m_FloatCurves[i];
            if (c.classID == klass && c.path == path && c.attribute == property && c.script == script)
            {
                found = i;
                break;
            }
        }
        if (curve == nullptr)
        {
            if (found == m_FloatCurves.size())
                return;
            m_FloatCurves.erase(m_FloatCurves.begin() + found);
        }
        else if (found != m_FloatCurves.size())
        {
            AnimationCurve& target = m_FloatCurves[found].curve;
            target.Assign(curve->m_Curve.begin(), curve->m_Curve.end());
            target.m_PreInfinity = curve->m_PreInfinity;
            target.m_PostInfinity = curve->m_PostInfinity;
            target.m_RotationOrder = curve->m_RotationOrder;
            target.InvalidateCache();
        }
        else
        {
            FloatCurve fresh;
            fresh.path = path;
            fresh.attribute = property;
            fresh.classID = klass;
            fresh.script = script;
            fresh.curve.Assign(curve->m_Curve.begin(), curve->m_Curve.end());
            fresh.curve.m_PreInfinity = curve->m_PreInfinity;
            fresh.curve.m_PostInfinity = curve->m_PostInfinity;
            fresh.curve.m_RotationOrder = curve->m_RotationOrder;
            m_FloatCurves.push_back(fresh);
        }
    }
    if (notify)
        ClipWasModified(true);
}

void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_EulerCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    m_PPtrCurves.clear();
    ClipWasModified(true);
}

void CopyRotationCurveRange(const AnimationClip::QuaternionCurves& source, bool addLoopFrame,
                            AnimationClip::QuaternionCurves& destination, float start, float stop, float sampleRate)
{
    CopyCurveRange(source, addLoopFrame, destination, start, stop, sampleRate,
                   [](const QuaternionCurve&, QuaternionCurve&) {});
}

void CopyVector3CurveRange(const AnimationClip::Vector3Curves& source, bool addLoopFrame,
                           AnimationClip::Vector3Curves& destination, float start, float stop, float sampleRate)
{
    CopyCurveRange(source, addLoopFrame, destination, start, stop, sampleRate,
                   [](const Vector3Curve&, Vector3Curve&) {});
}

void CopyFloatCurveRange(const AnimationClip::FloatCurves& source, bool addLoopFrame,
                         AnimationClip::FloatCurves& destination, float start, float stop, float sampleRate)
{
    CopyCurveRange(source, addLoopFrame, destination, start, stop, sampleRate, [](const FloatCurve& from, FloatCurve& to) {
        to.attribute = from.attribute;
        to.classID = from.classID;
        to.script = from.script;
    });
}
