#include "engine/scripting/api/AnimationCurve.h"
#include <algorithm>
#include "engine/core/math/AnimationCurve.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace animationcurve_detail
{
::AnimationCurve* GetRef(ScriptingObjectPtr self)
{
    ::AnimationCurve* curve =
        self != nullptr
            ? static_cast<::AnimationCurve*>(static_cast<AnimationCurve*>(static_cast<managed::Object*>(self))->m_Ptr)
            : nullptr;
    if (curve == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return curve;
}

void Init(ScriptingObjectPtr self, ScriptingArrayPtr keys)
{
    AnimationCurve* object = static_cast<AnimationCurve*>(static_cast<managed::Object*>(self));
    ::AnimationCurve* curve = QUARN_NEW(::AnimationCurve, kMemAnimation)();
    if (keys != nullptr)
    {
        int32_t count = int32_t(ScriptingArrayLength(keys));
        curve->m_Curve.resize(size_t(count));
        const Keyframe* source = static_cast<const Keyframe*>(ScriptingArrayElementAddress(keys, 0, sizeof(Keyframe)));
        for (int32_t i = 0; i < count; ++i)
        {
            ::Keyframe& k = curve->m_Curve[size_t(i)];
            k.time = source[i].m_Time;
            k.value = source[i].m_Value;
            k.inSlope = source[i].m_InTangent;
            k.outSlope = source[i].m_OutTangent;
        }
        std::stable_sort(curve->m_Curve.begin(), curve->m_Curve.end(),
                         [](const ::Keyframe& a, const ::Keyframe& b) { return a.time < b.time; });
    }
    curve->InvalidateCache();
    object->m_Ptr = curve;
}

void Cleanup(ScriptingObjectPtr self)
{
    AnimationCurve* object = static_cast<AnimationCurve*>(static_cast<managed::Object*>(self));
    ::AnimationCurve* curve = static_cast<::AnimationCurve*>(object->m_Ptr);
    object->m_Ptr = nullptr;
    if (curve != nullptr)
        QUARN_DELETE(curve, kMemAnimation);
}

float Evaluate(ScriptingObjectPtr self, float time)
{
    return GetRef(self)->Evaluate(time);
}

int32_t GetLength(ScriptingObjectPtr self)
{
    return GetRef(self)->GetKeyCount();
}

void GetKeyInternal(ScriptingObjectPtr self, int32_t index, Keyframe* out)
{
    if (index < 0)
        managed::RaiseException("System", "IndexOutOfRangeException", "GetKey");
    ::AnimationCurve* curve = GetRef(self);
    if (index >= curve->GetKeyCount())
        managed::RaiseException("System", "IndexOutOfRangeException", "GetKey");
    const ::Keyframe& k = curve->GetKey(index);
    *out = Keyframe{k.time, k.value, k.inSlope, k.outSlope};
}

ScriptingArrayPtr GetKeys(ScriptingObjectPtr self)
{
    ::AnimationCurve* curve = GetRef(self);
    managed::Class* keyClass = managed::ClassOf<Keyframe>();
    ScriptingArrayPtr array = ScriptingArrayNew(keyClass, sizeof(Keyframe), uint64_t(curve->GetKeyCount()));
    if (array == nullptr)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    Keyframe* out = static_cast<Keyframe*>(ScriptingArrayElementAddress(array, 0, sizeof(Keyframe)));
    for (int i = 0; i < curve->GetKeyCount(); ++i)
    {
        const ::Keyframe& k = curve->GetKey(i);
        out[i] = Keyframe{k.time, k.value, k.inSlope, k.outSlope};
    }
    return array;
}

int32_t GetPreWrapMode(ScriptingObjectPtr self)
{
    return GetRef(self)->GetPreWrapMode();
}
void SetPreWrapMode(ScriptingObjectPtr self, int32_t mode)
{
    GetRef(self)->SetPreWrapMode(mode);
}
int32_t GetPostWrapMode(ScriptingObjectPtr self)
{
    return GetRef(self)->GetPostWrapMode();
}
void SetPostWrapMode(ScriptingObjectPtr self, int32_t mode)
{
    GetRef(self)->SetPostWrapMode(mode);
}

typedef void (*InitFunc)(ScriptingObjectPtr, ScriptingArrayPtr);
typedef void (*CleanupFunc)(ScriptingObjectPtr);

float ManagedEvaluate(AnimationCurve* self, float time)
{
    static managed::InternalCall<float (*)(ScriptingObjectPtr, float)> call("QuarnEngine.AnimationCurve::Evaluate");
    return call(self, time);
}
int32_t ManagedLength(AnimationCurve* self)
{
    static managed::InternalCall<int32_t (*)(ScriptingObjectPtr)> call("QuarnEngine.AnimationCurve::get_length");
    return call(self);
}
Keyframe ManagedGetKey(AnimationCurve* self, int32_t index)
{
    static managed::InternalCall<void (*)(ScriptingObjectPtr, int32_t, Keyframe*)> call(
        "QuarnEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal");
    Keyframe key{};
    call(self, index, &key);
    return key;
}
managed::Ref<managed::Array> ManagedGetKeys(AnimationCurve* self)
{
    static managed::InternalCall<ScriptingArrayPtr (*)(ScriptingObjectPtr)> call("QuarnEngine.AnimationCurve::GetKeys");
    return managed::Ref<managed::Array>(call(self));
}
} // namespace animationcurve_detail

AnimationCurve::AnimationCurve() : AnimationCurve(nullptr) {}

AnimationCurve::AnimationCurve(managed::Array* keys)
{
    SetFlags(kFlagReleaseOnMainThread);
    static managed::InternalCall<animationcurve_detail::InitFunc> init("QuarnEngine.AnimationCurve::Init");
    init(this, keys);
}

void AnimationCurve::Finalize()
{
    static managed::InternalCall<animationcurve_detail::CleanupFunc> cleanup("QuarnEngine.AnimationCurve::Cleanup");
    cleanup(this);
}

void RegisterAnimationCurveBindings()
{
    namespace d = animationcurve_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::Cleanup", &d::Cleanup);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::Evaluate", &d::Evaluate);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::get_length", &d::GetLength);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::INTERNAL_CALL_GetKey_Internal", &d::GetKeyInternal);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::GetKeys", &d::GetKeys);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::get_preWrapMode", &d::GetPreWrapMode);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::set_preWrapMode", &d::SetPreWrapMode);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::get_postWrapMode", &d::GetPostWrapMode);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::set_postWrapMode", &d::SetPostWrapMode);
    managed::RegisterTypedInternalCall("QuarnEngine.AnimationCurve::Init", &d::Init);
}

namespace animationcurve_detail
{
managed::Ref<AnimationCurve> TwoKeys(const Keyframe& first, const Keyframe& second)
{
    managed::Ref<managed::Array> keys = managed::Array::New(managed::ClassOf<Keyframe>(), 2);
    Keyframe* k = keys->Data<Keyframe>();
    k[0] = first;
    k[1] = second;
    return managed::New<AnimationCurve>(keys.Get());
}
} // namespace animationcurve_detail

managed::Ref<AnimationCurve> AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd)
{
    const float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
    return animationcurve_detail::TwoKeys(Keyframe{timeStart, valueStart, 0.0f, slope},
                                          Keyframe{timeEnd, valueEnd, slope, 0.0f});
}

managed::Ref<AnimationCurve> AnimationCurve::FlatEnds(float timeStart, float valueStart, float timeEnd, float valueEnd)
{
    return animationcurve_detail::TwoKeys(Keyframe{timeStart, valueStart, 0.0f, 0.0f},
                                          Keyframe{timeEnd, valueEnd, 0.0f, 0.0f});
}

void RegisterAnimationCurve(managed::Image& image)
{
    namespace d = animationcurve_detail;
    managed::ClassBuilder<Keyframe>(image, "QuarnEngine", "Keyframe")
        .Field("m_Time", &Keyframe::m_Time)
        .Field("m_Value", &Keyframe::m_Value)
        .Field("m_InTangent", &Keyframe::m_InTangent)
        .Field("m_OutTangent", &Keyframe::m_OutTangent);
    managed::ClassBuilder<AnimationCurve>(image, "QuarnEngine", "AnimationCurve")
        .Field("m_Ptr", &AnimationCurve::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate)
        .SelfMethod("Evaluate", &d::ManagedEvaluate)
        .SelfMethod("get_length", &d::ManagedLength)
        .SelfMethod("GetKey", &d::ManagedGetKey)
        .SelfMethod("get_keys", &d::ManagedGetKeys)
        .Method("Linear", &AnimationCurve::Linear, managed::kMethodPublic | managed::kMethodStatic)
        .Method("FlatEnds", &AnimationCurve::FlatEnds, managed::kMethodPublic | managed::kMethodStatic);
}
} // namespace QuarnEngine
