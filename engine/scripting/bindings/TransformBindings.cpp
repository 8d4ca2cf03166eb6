#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformHierarchy.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "platform/managed/Runtime.h"

namespace transformbindings_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Vector3 MV3;
typedef QuarnEngine::Vector2 MV2;
typedef QuarnEngine::Quaternion MQ;

// The managed values share the native layouts.
static_assert(sizeof(MV3) == sizeof(Vector3f), "vector layouts");
static_assert(sizeof(MV2) == sizeof(Vector2f), "vector2 layouts");
static_assert(sizeof(MQ) == sizeof(Quaternionf), "quaternion layouts");
static_assert(sizeof(QuarnEngine::Matrix4x4) == sizeof(float) * 16, "matrix layouts");
static_assert(sizeof(QuarnEngine::Rect) == sizeof(float) * 4, "rect layouts");

inline Transform& Self(MObj* self)
{
    return *ScriptingObjectToNativeOrThrow<Transform>(self);
}
inline RectTransform& SelfRect(MObj* self)
{
    return *ScriptingObjectToNativeOrThrow<RectTransform>(self);
}
inline const Vector3f& In(const MV3* v)
{
    return *reinterpret_cast<const Vector3f*>(v);
}
inline void Out(const Vector3f& v, MV3* out)
{
    std::memcpy(static_cast<void*>(out), &v, sizeof(v));
}
inline const Quaternionf& In(const MQ* q)
{
    return *reinterpret_cast<const Quaternionf*>(q);
}
inline void Out(const Quaternionf& q, MQ* out)
{
    std::memcpy(static_cast<void*>(out), &q, sizeof(q));
}
inline const Vector2f& In(const MV2* v)
{
    return *reinterpret_cast<const Vector2f*>(v);
}
inline void Out(const Vector2f& v, MV2* out)
{
    std::memcpy(static_cast<void*>(out), &v, sizeof(v));
}
inline void Out(const Matrix4x4f& m, QuarnEngine::Matrix4x4* out)
{
    std::memcpy(static_cast<void*>(out), m.m_Data, sizeof(m.m_Data));
}
inline MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}
// A parent argument whose native object is gone counts as none.
inline Transform* ParentOrNull(MObj* parent)
{
    return static_cast<Transform*>(ScriptingObjectGetCachedPtr(parent));
}

void GetPosition(MObj* self, MV3* out)
{
    Out(Self(self).GetPosition(), out);
}
void SetPosition(MObj* self, const MV3* v)
{
    Self(self).SetPosition(In(v));
}
void GetLocalPosition(MObj* self, MV3* out)
{
    Out(Self(self).GetLocalPosition(), out);
}
void SetLocalPosition(MObj* self, const MV3* v)
{
    Self(self).SetLocalPosition(In(v));
}
void GetRotation(MObj* self, MQ* out)
{
    Out(Self(self).GetRotation(), out);
}
void SetRotation(MObj* self, const MQ* q)
{
    Self(self).SetRotation(In(q));
}
void GetLocalRotation(MObj* self, MQ* out)
{
    Out(Self(self).GetLocalRotation(), out);
}
void SetLocalRotation(MObj* self, const MQ* q)
{
    Self(self).SetLocalRotation(In(q));
}
void GetLocalScale(MObj* self, MV3* out)
{
    Out(Self(self).GetLocalScale(), out);
}
void SetLocalScale(MObj* self, const MV3* v)
{
    Self(self).SetLocalScale(In(v));
}
void GetLossyScale(MObj* self, MV3* out)
{
    Out(Self(self).GetWorldScale(), out);
}
MObj* GetParentInternal(MObj* self)
{
    return Wrap(Self(self).GetParent());
}
void SetParentInternal(MObj* self, MObj* parent)
{
    Transform& t = Self(self);
    t.SetParent(ParentOrNull(parent), WorldPositionStays);
}
void SetParentWithFlag(MObj* self, MObj* parent, bool worldPositionStays)
{
    Transform& t = Self(self);
    t.SetParent(ParentOrNull(parent), worldPositionStays ? WorldPositionStays : LocalValuesStay);
}
void GetWorldToLocal(MObj* self, QuarnEngine::Matrix4x4* out)
{
    Out(Self(self).GetWorldToLocalMatrix(), out);
}
void GetLocalToWorld(MObj* self, QuarnEngine::Matrix4x4* out)
{
    Transform& t = Self(self);
    t.EnsureHierarchy();
    Matrix4x4f m;
    CalculateLocalToWorldMatrix(*t.GetHierarchy(), int32_t(t.GetNodeIndex()), m);
    Out(m, out);
}
void SetPositionAndRotation(MObj* self, const MV3* v, const MQ* q)
{
    Self(self).SetPositionAndRotation(In(v), In(q));
}
void RotateAroundInternal(MObj* self, const MV3* axis, float radians)
{
    Self(self).RotateAroundWorldAxis(In(axis), radians);
}
void LookAt(MObj* self, const MV3* target, const MV3* worldUp)
{
    Transform& t = Self(self);
    // Scaled so that a far target's direction keeps a length a float holds for the fallback.
    const Vector3f d = ScaledIntoFloatRange(In(target) - t.GetPosition());
    Quaternionf q(0.0f, 0.0f, 0.0f, 1.0f);
    if (!LookRotationToQuaternion(d, In(worldUp), q))
    {
        float length = Magnitude(d);
        if (length <= 1e-5f)
            return;
        q = FromToRotationQuaternion(Vector3f(0.0f, 0.0f, 1.0f), d / length);
    }
    t.SetRotation(q);
}
#define QUARN_TRANSFORM_MAP(NAME)                                                                                      \
    void NAME(MObj* self, const MV3* in, MV3* out)                                                                     \
    {                                                                                                                  \
        Out(Self(self).NAME(In(in)), out);                                                                             \
    }
QUARN_TRANSFORM_MAP(TransformDirection)
QUARN_TRANSFORM_MAP(InverseTransformDirection)
QUARN_TRANSFORM_MAP(TransformVector)
QUARN_TRANSFORM_MAP(InverseTransformVector)
QUARN_TRANSFORM_MAP(TransformPoint)
QUARN_TRANSFORM_MAP(InverseTransformPoint)
#undef QUARN_TRANSFORM_MAP

MObj* GetRoot(MObj* self)
{
    return Wrap(Self(self).GetRoot());
}
int32_t GetChildCount(MObj* self)
{
    return int32_t(Self(self).GetChildren().size());
}
void DetachChildren(MObj* self)
{
    Transform& t = Self(self);
    // Each child's move is told to scripts, which may destroy this transform or keep a child
    // where it is (a refused move): the loop stops then rather than use it or spin.
    const uint64_t epoch = GetComponentSetEpoch();
    const int32_t id = t.GetInstanceID();
    while (Transform::StillThere(&t, id, epoch) && !t.GetChildren().empty())
    {
        Transform* child = t.GetChildren()[0];
        if (!child->SetParent(nullptr, WorldPositionStays) && Transform::StillThere(&t, id, epoch) &&
            !t.GetChildren().empty() && t.GetChildren()[0] == child)
            break;
    }
}
void SetAsFirstSibling(MObj* self)
{
    Self(self).SetSiblingIndex(0, true);
}
void SetAsLastSibling(MObj* self)
{
    Self(self).SetSiblingIndex(2147483647, true);
}
void SetSiblingIndex(MObj* self, int32_t index)
{
    Self(self).SetSiblingIndex(index, true);
}
int32_t GetSiblingIndex(MObj* self)
{
    return Self(self).GetSiblingIndex();
}
MObj* Find(MObj* self, managed::String* path)
{
    Transform& t = Self(self);
    core::string text = ScriptingStringToUTF8(path);
    return Wrap(t.Find(text.c_str(), false));
}
bool IsChildOf(MObj* self, MObj* other)
{
    Transform& t = Self(self);
    return t.IsChildOf(&Self(other));
}
bool GetHasChanged(MObj* self)
{
    return Self(self).GetHasChanged();
}
void SetHasChanged(MObj* self, bool value)
{
    Self(self).SetHasChanged(value);
}
MObj* GetChild(MObj* self, int32_t index)
{
    Transform& t = Self(self);
    if (index < 0 || index >= int32_t(t.GetChildren().size()))
        RaiseQuarnException("Transform child out of bounds");
    return Wrap(t.GetChildren()[index]);
}
int32_t GetHierarchyCapacity(MObj* self)
{
    return int32_t(Self(self).GetHierarchyCapacity());
}
void SetHierarchyCapacity(MObj* self, int32_t capacity)
{
    Transform& t = Self(self);
    int32_t count = int32_t(t.GetHierarchyCount());
    if (capacity < count)
    {
        WarningStringMsg("Changing desired transform hierarchy capacity (%i) to the current transform count (%i)",
                         capacity, count);
        capacity = count;
    }
    t.SetHierarchyCapacity(uint32_t(capacity));
}
int32_t GetHierarchyCount(MObj* self)
{
    return int32_t(Self(self).GetHierarchyCount());
}

// ---- QuarnEngine.RectTransform --------------------------------------------------------------
void GetRect(MObj* self, QuarnEngine::Rect* out)
{
    auto r = SelfRect(self).GetRect();
    const float values[4] = {r.x, r.y, r.width, r.height};
    std::memcpy(static_cast<void*>(out), values, sizeof(values));
}
#define QUARN_RECT_FIELD(GETTER, SETTER, FIELD)                                                                        \
    void GETTER(MObj* self, MV2* out)                                                                                  \
    {                                                                                                                  \
        Out(SelfRect(self).FIELD(), out);                                                                              \
    }                                                                                                                  \
    void SETTER(MObj* self, const MV2* v)                                                                              \
    {                                                                                                                  \
        SelfRect(self).SETTER(In(v));                                                                                  \
    }
QUARN_RECT_FIELD(GetAnchorMinBinding, SetAnchorMin, GetAnchorMin)
QUARN_RECT_FIELD(GetAnchorMaxBinding, SetAnchorMax, GetAnchorMax)
QUARN_RECT_FIELD(GetAnchoredPositionBinding, SetAnchoredPosition, GetAnchoredPosition)
QUARN_RECT_FIELD(GetSizeDeltaBinding, SetSizeDelta, GetSizeDelta)
QUARN_RECT_FIELD(GetPivotBinding, SetPivot, GetPivot)
#undef QUARN_RECT_FIELD
// One edge's anchors, size and position in a single call: the same reads and writes, in the same
// order, as the four property round trips (a layout makes thousands a frame). The rect is looked up
// again after each write, whose notifications may run code that destroys it.
void SetEdgeInsetAndSize(MObj* self, int32_t edge, float inset, float size)
{
    // A destroyed rect raises at the next step, as the property calls would.
    UI::WriteEdgeInsetAndSize([self] { return &SelfRect(self); }, edge, inset, size);
}
} // namespace transformbindings_detail

void RegisterTransformBindings()
{
    namespace d = transformbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_position", &d::GetPosition);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_set_position", &d::SetPosition);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_localPosition", &d::GetLocalPosition);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_set_localPosition", &d::SetLocalPosition);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_rotation", &d::GetRotation);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_set_rotation", &d::SetRotation);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_localRotation", &d::GetLocalRotation);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_set_localRotation", &d::SetLocalRotation);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_localScale", &d::GetLocalScale);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_set_localScale", &d::SetLocalScale);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_lossyScale", &d::GetLossyScale);
    RegisterTypedInternalCall("QuarnEngine.Transform::get_parentInternal", &d::GetParentInternal);
    RegisterTypedInternalCall("QuarnEngine.Transform::set_parentInternal", &d::SetParentInternal);
    RegisterTypedInternalCall("QuarnEngine.Transform::SetParent", &d::SetParentWithFlag);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_worldToLocalMatrix", &d::GetWorldToLocal);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_get_localToWorldMatrix", &d::GetLocalToWorld);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_SetPositionAndRotation", &d::SetPositionAndRotation);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_RotateAroundInternal", &d::RotateAroundInternal);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_LookAt", &d::LookAt);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_TransformDirection", &d::TransformDirection);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_InverseTransformDirection",
                              &d::InverseTransformDirection);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_TransformVector", &d::TransformVector);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_InverseTransformVector",
                              &d::InverseTransformVector);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_TransformPoint", &d::TransformPoint);
    RegisterTypedInternalCall("QuarnEngine.Transform::INTERNAL_CALL_InverseTransformPoint", &d::InverseTransformPoint);
    RegisterTypedInternalCall("QuarnEngine.Transform::get_root", &d::GetRoot);
    RegisterTypedInternalCall("QuarnEngine.Transform::get_childCount", &d::GetChildCount);
    RegisterTypedInternalCall("QuarnEngine.Transform::DetachChildren", &d::DetachChildren);
    RegisterTypedInternalCall("QuarnEngine.Transform::SetAsFirstSibling", &d::SetAsFirstSibling);
    RegisterTypedInternalCall("QuarnEngine.Transform::SetAsLastSibling", &d::SetAsLastSibling);
    RegisterTypedInternalCall("QuarnEngine.Transform::SetSiblingIndex", &d::SetSiblingIndex);
    RegisterTypedInternalCall("QuarnEngine.Transform::GetSiblingIndex", &d::GetSiblingIndex);
    RegisterTypedInternalCall("QuarnEngine.Transform::Find", &d::Find);
    RegisterTypedInternalCall("QuarnEngine.Transform::IsChildOf", &d::IsChildOf);
    RegisterTypedInternalCall("QuarnEngine.Transform::get_hasChanged", &d::GetHasChanged);
    RegisterTypedInternalCall("QuarnEngine.Transform::set_hasChanged", &d::SetHasChanged);
    RegisterTypedInternalCall("QuarnEngine.Transform::GetChild", &d::GetChild);
    RegisterTypedInternalCall("QuarnEngine.Transform::get_hierarchyCapacity", &d::GetHierarchyCapacity);
    RegisterTypedInternalCall("QuarnEngine.Transform::set_hierarchyCapacity", &d::SetHierarchyCapacity);
    RegisterTypedInternalCall("QuarnEngine.Transform::get_hierarchyCount", &d::GetHierarchyCount);

    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_get_rect", &d::GetRect);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_get_anchorMin", &d::GetAnchorMinBinding);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_set_anchorMin", &d::SetAnchorMin);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_get_anchorMax", &d::GetAnchorMaxBinding);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_set_anchorMax", &d::SetAnchorMax);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_get_anchoredPosition",
                              &d::GetAnchoredPositionBinding);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_set_anchoredPosition", &d::SetAnchoredPosition);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_get_sizeDelta", &d::GetSizeDeltaBinding);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_set_sizeDelta", &d::SetSizeDelta);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_get_pivot", &d::GetPivotBinding);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_set_pivot", &d::SetPivot);
    RegisterTypedInternalCall("QuarnEngine.RectTransform::INTERNAL_SetEdgeInsetAndSize", &d::SetEdgeInsetAndSize);
}
