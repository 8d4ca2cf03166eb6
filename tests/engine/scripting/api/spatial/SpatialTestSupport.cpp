#include "tests/engine/scripting/api/spatial/SpatialTestSupport.h"
#include <cmath>
#include <cstring>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/Hash128.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/Transform.h"
#include "platform/managed/Format.h"

namespace spatialtest
{
namespace support_detail
{
using QV2 = QuarnEngine::Vector2;
using QV3 = QuarnEngine::Vector3;
using QV4 = QuarnEngine::Vector4;
using QQ = QuarnEngine::Quaternion;
using QM = QuarnEngine::Matrix4x4;

Vector3f F(const QV3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
QV3 Q(const Vector3f& v)
{
    return QV3(v.x, v.y, v.z);
}
Quaternionf F(const QQ& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}
QQ Q(const Quaternionf& q)
{
    return QQ(q.x, q.y, q.z, q.w);
}

managed::Object* WrapperOf(::Object* native)
{
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(native));
}
::Transform* NativeTransform(managed::Object* self)
{
    return ScriptingObjectToNativeOrThrow<::Transform>(self);
}
UI::RectTransform* NativeRect(managed::Object* self)
{
    return ScriptingObjectToNativeOrThrow<UI::RectTransform>(self);
}
::Component* NativeComponent(const managed::Object* self)
{
    return ScriptingObjectToNativeOrThrow<::Component>(const_cast<managed::Object*>(self));
}

// ---- Transform
void GetPosition(managed::Object* self, QV3* out)
{
    *out = Q(NativeTransform(self)->GetPosition());
}
void SetPosition(managed::Object* self, const QV3* v)
{
    NativeTransform(self)->SetPosition(F(*v));
}
void GetRotation(managed::Object* self, QQ* out)
{
    ++GetFakes().rotationReads;
    *out = Q(NativeTransform(self)->GetRotation());
}
void SetRotation(managed::Object* self, const QQ* q)
{
    NativeTransform(self)->SetRotation(F(*q));
}
void GetLocalRotation(managed::Object* self, QQ* out)
{
    *out = Q(NativeTransform(self)->GetLocalRotation());
}
void SetLocalRotation(managed::Object* self, const QQ* q)
{
    NativeTransform(self)->SetLocalRotation(F(*q));
}
void WorldToLocal(managed::Object* self, QM* out)
{
    Matrix4x4f m = NativeTransform(self)->GetWorldToLocalMatrix();
    std::memcpy(out, m.m_Data, sizeof(QM));
}
void TransformDirection(managed::Object* self, const QV3* in, QV3* out)
{
    *out = Q(NativeTransform(self)->TransformDirection(F(*in)));
}
void TransformPoint(managed::Object* self, const QV3* in, QV3* out)
{
    *out = Q(NativeTransform(self)->TransformPoint(F(*in)));
}
void InverseTransformPoint(managed::Object* self, const QV3* in, QV3* out)
{
    *out = Q(NativeTransform(self)->InverseTransformPoint(F(*in)));
}
void RotateAroundInternal(managed::Object* self, const QV3* axis, float radians)
{
    GetFakes().calls.push_back("RotateAroundInternal");
    NativeTransform(self)->RotateAroundWorldAxis(F(*axis), radians);
}
int32_t ChildCount(managed::Object* self)
{
    return int32_t(NativeTransform(self)->GetChildren().size());
}
managed::Object* GetChild(managed::Object* self, int32_t i)
{
    return WrapperOf(NativeTransform(self)->GetChildren()[i]);
}
managed::Object* ParentInternal(managed::Object* self)
{
    return WrapperOf(NativeTransform(self)->GetParent());
}
void LookAt(managed::Object* self, const QV3* point, const QV3* up)
{
    ::Transform* t = NativeTransform(self);
    Vector3f direction = F(*point) - t->GetPosition();
    Quaternionf q;
    if (LookRotationToQuaternion(direction, F(*up), q))
        t->SetRotation(q);
}

// ---- Quaternion natives
void FromToRotation(const QV3* from, const QV3* to, QQ* out)
{
    *out = Q(FromToRotationQuaternion(F(*from), F(*to)));
}
void InverseRotation(const QQ* q, QQ* out)
{
    *out = Q(Conjugate(Normalize(F(*q))));
}
void AngleAxis(float degrees, const QV3* axis, QQ* out)
{
    QV3 n = QV3::NormalizeValue(*axis);
    float half = degrees * 0.017453292f * 0.5f;
    float s = std::sin(half);
    *out = QQ(n.x * s, n.y * s, n.z * s, std::cos(half));
}
void FromEulerRad(const QV3* radians, QQ* out)
{
    *out = Q(EulerToQuaternion(F(*radians)));
}
void ToEulerRad(const QQ* q, QV3* out)
{
    *out = Q(QuaternionToEuler(F(*q)));
}

// ---- Matrix natives
void MatrixInverse(const QM* m, QM* out)
{
    Matrix4x4f in(reinterpret_cast<const float*>(m)), result;
    InvertMatrix4x4Full(in, result);
    std::memcpy(out, result.m_Data, sizeof(QM));
}
void MatrixTranspose(const QM* m, QM* out)
{
    Matrix4x4f in(reinterpret_cast<const float*>(m)), result;
    TransposeMatrix4x4(in, result);
    std::memcpy(out, result.m_Data, sizeof(QM));
}
float MatrixDeterminant(const QM* m)
{
    return Matrix4x4f(reinterpret_cast<const float*>(m)).GetDeterminant();
}
bool MatrixIsIdentity(const QM* m)
{
    return Matrix4x4f(reinterpret_cast<const float*>(m)).IsIdentity(1e-5f);
}
void MatrixTRS(const QV3* p, const QQ* q, const QV3* s, QM* out)
{
    Matrix4x4f m;
    m.SetTRS(F(*p), F(*q), F(*s));
    std::memcpy(out, m.m_Data, sizeof(QM));
}

// ---- Bounds, Hash128
bool BoundsContains(const QuarnEngine::Bounds* b, const QV3* p)
{
    const float c[3] = {b->m_Center.x, b->m_Center.y, b->m_Center.z};
    const float e[3] = {b->m_Extents.x, b->m_Extents.y, b->m_Extents.z};
    const float v[3] = {p->x, p->y, p->z};
    for (int i = 0; i < 3; ++i)
        if (v[i] < c[i] - e[i] || v[i] > c[i] + e[i])
            return false;
    return true;
}
managed::String* Hash128Text(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    core::string text = Hash128ToStringFromWords(a, b, c, d);
    return managed::KeepLocal(managed::String::NewUTF8(text.c_str()));
}

// ---- Component and GameObject lookups on the real objects
managed::Object* ComponentGameObject(const managed::Object* self)
{
    return WrapperOf(NativeComponent(self)->GetGameObjectPtr());
}
managed::Object* ComponentTransform(const managed::Object* self)
{
    return WrapperOf(NativeComponent(self)->GetGameObjectPtr()->QueryTransform());
}

const Type* NativeTypeFor(const managed::Class* klass)
{
    if (klass == QuarnEngine::RectTransform::StaticClass())
        return TypeOf<UI::RectTransform>();
    if (klass == QuarnEngine::Transform::StaticClass())
        return TypeOf<::Transform>();
    if (klass == QuarnEngine::Component::StaticClass())
        return TypeOf<::Component>();
    return nullptr;
}

managed::Object* FirstOn(::GameObject* go, const managed::Class* klass, const void* fakeKey)
{
    auto fake = GetFakes().components.find({fakeKey, klass});
    if (fake != GetFakes().components.end())
        return fake->second;
    const Type* type = NativeTypeFor(klass);
    if (type == nullptr || go == nullptr)
        return nullptr;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (go->GetComponentPtrAtIndex(i)->IsDerivedFrom(type))
            return WrapperOf(go->GetComponentPtrAtIndex(i));
    return nullptr;
}

void ComponentFastPath(managed::Object* self, managed::TypeObject* type, void* address)
{
    ::Component* c = NativeComponent(self);
    static_cast<managed::Object**>(address)[-1] = FirstOn(c->GetGameObjectPtr(), type->GetTypeClass(), c);
}
void GameObjectFastPath(managed::Object* self, managed::TypeObject* type, void* address)
{
    ::GameObject* go = ScriptingObjectToNativeOrThrow<::GameObject>(self);
    static_cast<managed::Object**>(address)[-1] = FirstOn(go, type->GetTypeClass(), go);
}

void Collect(::Transform* t, const Type* type, bool recursive, bool includeInactive, bool reverse,
             std::vector<::Component*>& out)
{
    ::GameObject* go = t->GetGameObjectPtr();
    if (includeInactive || go->IsActive())
        for (int i = 0; i < go->GetComponentCount(); ++i)
            if (go->GetComponentPtrAtIndex(i)->IsDerivedFrom(type))
                out.push_back(go->GetComponentPtrAtIndex(i));
    if (!recursive)
        return;
    if (reverse)
    {
        if (t->GetParent() != nullptr)
            Collect(t->GetParent(), type, true, includeInactive, true, out);
        return;
    }
    for (::Transform* child : t->GetChildren())
        Collect(child, type, true, includeInactive, false, out);
}

managed::Array* ComponentsInternal(managed::Object* self, managed::TypeObject* type, bool typedArray, bool recursive,
                                   bool includeInactive, bool reverse, managed::Object* list)
{
    GetFakes().calls.push_back(std::string("GetComponentsInternal ") + (typedArray ? "1" : "0") +
                               (recursive ? "1" : "0") + (includeInactive ? "1" : "0") + (reverse ? "1" : "0") +
                               (list != nullptr ? " list" : " array"));
    GetFakes().lastListArgument = list;
    ::GameObject* go = ScriptingObjectToNativeOrThrow<::GameObject>(self);
    std::vector<::Component*> found;
    const Type* nativeType = NativeTypeFor(type->GetTypeClass());
    if (nativeType != nullptr)
        Collect(go->QueryTransform(), nativeType, recursive, includeInactive, reverse, found);
    if (list != nullptr)
        return nullptr;
    managed::Class* element = typedArray ? type->GetTypeClass() : QuarnEngine::Component::StaticClass();
    managed::Ref<managed::Array> array = managed::Array::New(element, found.size());
    for (size_t i = 0; i < found.size(); ++i)
        array->SetRef(int64_t(i), WrapperOf(found[i]));
    return managed::KeepLocal(array);
}
managed::Object* ComponentInChildren(managed::Object* self, managed::TypeObject* type, bool includeInactive)
{
    GetFakes().calls.push_back(std::string("GetComponentInChildren ") + (includeInactive ? "1" : "0"));
    ::GameObject* go = ScriptingObjectToNativeOrThrow<::GameObject>(self);
    auto fake = GetFakes().components.find({go, type->GetTypeClass()});
    if (fake != GetFakes().components.end())
        return fake->second;
    std::vector<::Component*> found;
    if (const Type* t = NativeTypeFor(type->GetTypeClass()))
        Collect(go->QueryTransform(), t, true, includeInactive, false, found);
    return found.empty() ? nullptr : WrapperOf(found[0]);
}
managed::Object* ComponentInParent(managed::Object* self, managed::TypeObject* type)
{
    ::GameObject* go = ScriptingObjectToNativeOrThrow<::GameObject>(self);
    auto fake = GetFakes().components.find({go, type->GetTypeClass()});
    return fake != GetFakes().components.end() ? fake->second : nullptr;
}
managed::Object* AddComponentWithType(managed::Object* self, managed::TypeObject* type)
{
    return ComponentInParent(self, type);
}
void ComponentsForList(managed::Object* self, managed::TypeObject*, managed::Object* list)
{
    NativeComponent(self);
    GetFakes().calls.push_back("GetComponentsForListInternal");
    GetFakes().lastListArgument = list;
}
bool ActiveInHierarchy(managed::Object* self)
{
    return ScriptingObjectToNativeOrThrow<::GameObject>(self)->IsActive();
}

// ---- RectTransform
void GetRect(managed::Object* self, QuarnEngine::Rect* out)
{
    RectT r = NativeRect(self)->GetRect();
    *out = QuarnEngine::Rect(r.x, r.y, r.width, r.height);
}
#define SPATIAL_RECT_PROPERTY(NAME, GETTER, SETTER)                                                                    \
    void Get##NAME(managed::Object* self, QV2* out)                                                                    \
    {                                                                                                                  \
        Vector2f v = NativeRect(self)->GETTER();                                                                       \
        *out = QV2(v.x, v.y);                                                                                          \
    }                                                                                                                  \
    void Set##NAME(managed::Object* self, const QV2* v)                                                                \
    {                                                                                                                  \
        GetFakes().calls.push_back("set_" #NAME);                                                                      \
        NativeRect(self)->SETTER(Vector2f(v->x, v->y));                                                                \
    }
SPATIAL_RECT_PROPERTY(AnchorMin, GetAnchorMin, SetAnchorMin)
SPATIAL_RECT_PROPERTY(AnchorMax, GetAnchorMax, SetAnchorMax)
SPATIAL_RECT_PROPERTY(AnchoredPosition, GetAnchoredPosition, SetAnchoredPosition)
SPATIAL_RECT_PROPERTY(SizeDelta, GetSizeDelta, SetSizeDelta)
SPATIAL_RECT_PROPERTY(Pivot, GetPivot, SetPivot)
#undef SPATIAL_RECT_PROPERTY

// ---- module fakes
void ScreenPointToRay(managed::Object*, const QV3* p, QuarnEngine::Ray* out)
{
    *out = QuarnEngine::Ray(QV3(p->x, p->y, -10.0f), QV3(0, 0, 1));
}
void WorldToScreenPoint(managed::Object*, const QV3* p, QV3* out)
{
    *out = QV3(p->x * 2, p->y * 2, p->z);
}
bool ContainsScreenPoint(managed::Object*, const QV2* p, managed::Object* camera)
{
    GetFakes().calls.push_back(std::string("RectangleContainsScreenPoint ") + (camera != nullptr ? "camera" : "none"));
    return p->x > 0;
}
void PixelAdjustPoint(const QV2* p, managed::Object* element, managed::Object* canvas, QV2* out)
{
    GetFakes().calls.push_back(std::string("PixelAdjustPoint ") + (element != nullptr ? "element" : "none") +
                               (canvas != nullptr ? " canvas" : " none"));
    *out = QV2(std::floor(p->x), std::floor(p->y));
}
void PixelAdjustRect(managed::Object* rect, managed::Object* canvas, QuarnEngine::Rect* out)
{
    GetFakes().calls.push_back(std::string("PixelAdjustRect ") + (rect != nullptr ? "rect" : "none") +
                               (canvas != nullptr ? " canvas" : " none"));
    *out = QuarnEngine::Rect(1, 2, 3, 4);
}
bool QueriesHitTriggers()
{
    return GetFakes().queriesHitTriggers;
}
int32_t MainGyroIndex()
{
    ++GetFakes().gyroAsked;
    return GetFakes().gyroIndex;
}
void LightmapScaleOffset(managed::Object*, QV4* out)
{
    *out = GetFakes().lightmapScaleOffset;
}
void TexCoord(QV2* out, managed::Object*, const QV2*, const QV3*, int32_t, int32_t set)
{
    *out = GetFakes().texCoords[set & 1];
}
managed::Object* AttachedRigidbody(managed::Object* self)
{
    auto it = GetFakes().attachedRigidbody.find(self);
    return it != GetFakes().attachedRigidbody.end() ? it->second : nullptr;
}
managed::Object* GetMesh(int32_t id)
{
    auto it = GetFakes().meshes.find(id);
    return it != GetFakes().meshes.end() ? it->second : nullptr;
}
void CreateRenderTexture(managed::Object*)
{
    ++GetFakes().createdRenderTextures;
}
void SetRenderTextureDescriptor(managed::Object*, const QuarnEngine::RenderTextureDescriptor* d)
{
    GetFakes().appliedDescriptors.push_back(*d);
}
void GetRenderTextureDescriptor(managed::Object*, QuarnEngine::RenderTextureDescriptor* d)
{
    *d = GetFakes().nativeDescriptor;
}
managed::Object* GetTemporary(const QuarnEngine::RenderTextureDescriptor* d)
{
    GetFakes().temporaryRequest = *d;
    return managed::KeepLocal(managed::New<QuarnEngine::RenderTexture>());
}
managed::Object* BuiltinResource(managed::TypeObject*, managed::String* path)
{
    GetFakes().calls.push_back("GetBuiltinResource " + Utf8(path));
    return GetFakes().builtinResource;
}
managed::Object* CreateScriptable(managed::TypeObject*)
{
    return GetFakes().scriptableInstance;
}
managed::Array* FindObjectsOfType(managed::TypeObject*)
{
    return GetFakes().foundObjects;
}
int32_t InstanceIdOffset()
{
    return 8;
}
managed::Object* CloneSingle(managed::Object*)
{
    GetFakes().calls.push_back("CloneSingle");
    return GetFakes().clone;
}
managed::Object* CloneSingleWithParent(managed::Object*, managed::Object*, bool stays)
{
    GetFakes().calls.push_back(std::string("CloneSingleWithParent ") + (stays ? "1" : "0"));
    return GetFakes().clone;
}
managed::Object* InstantiateSingle(managed::Object*, const QV3*, const QQ*)
{
    GetFakes().calls.push_back("InstantiateSingle");
    return GetFakes().clone;
}
managed::Object* InstantiateSingleWithParent(managed::Object*, managed::Object*, const QV3*, const QQ*)
{
    GetFakes().calls.push_back("InstantiateSingleWithParent");
    return GetFakes().clone;
}
void InternalLog(QuarnEngine::LogType t, managed::String* message, QuarnEngine::Object*)
{
    GetFakes().log.push_back(std::to_string(int(t)) + ":" + Utf8(message));
}
void InternalLogException(managed::Exception*, QuarnEngine::Object*) {}

template <typename R, typename... A> void Reg(const char* name, R (*f)(A...))
{
    managed::RegisterTypedInternalCall(name, f);
}

void RegisterNatives()
{
    Reg("QuarnEngine.Transform::INTERNAL_get_position", &GetPosition);
    Reg("QuarnEngine.Transform::INTERNAL_set_position", &SetPosition);
    Reg("QuarnEngine.Transform::INTERNAL_get_rotation", &GetRotation);
    Reg("QuarnEngine.Transform::INTERNAL_set_rotation", &SetRotation);
    Reg("QuarnEngine.Transform::INTERNAL_get_localRotation", &GetLocalRotation);
    Reg("QuarnEngine.Transform::INTERNAL_set_localRotation", &SetLocalRotation);
    Reg("QuarnEngine.Transform::INTERNAL_get_worldToLocalMatrix", &WorldToLocal);
    Reg("QuarnEngine.Transform::INTERNAL_CALL_TransformDirection", &TransformDirection);
    Reg("QuarnEngine.Transform::INTERNAL_CALL_TransformPoint", &TransformPoint);
    Reg("QuarnEngine.Transform::INTERNAL_CALL_InverseTransformPoint", &InverseTransformPoint);
    Reg("QuarnEngine.Transform::INTERNAL_CALL_RotateAroundInternal", &RotateAroundInternal);
    Reg("QuarnEngine.Transform::INTERNAL_CALL_LookAt", &LookAt);
    Reg("QuarnEngine.Transform::get_childCount", &ChildCount);
    Reg("QuarnEngine.Transform::GetChild", &GetChild);
    Reg("QuarnEngine.Transform::get_parentInternal", &ParentInternal);
    Reg("QuarnEngine.Quaternion::INTERNAL_CALL_FromToRotation", &FromToRotation);
    Reg("QuarnEngine.Quaternion::INTERNAL_CALL_Inverse", &InverseRotation);
    Reg("QuarnEngine.Quaternion::INTERNAL_CALL_AngleAxis", &AngleAxis);
    Reg("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_FromEulerRad", &FromEulerRad);
    Reg("QuarnEngine.Quaternion::INTERNAL_CALL_Internal_ToEulerRad", &ToEulerRad);
    Reg("QuarnEngine.Matrix4x4::INTERNAL_CALL_Inverse", &MatrixInverse);
    Reg("QuarnEngine.Matrix4x4::INTERNAL_CALL_Transpose", &MatrixTranspose);
    Reg("QuarnEngine.Matrix4x4::INTERNAL_CALL_Determinant", &MatrixDeterminant);
    Reg("QuarnEngine.Matrix4x4::get_isIdentity", &MatrixIsIdentity);
    Reg("QuarnEngine.Matrix4x4::INTERNAL_CALL_TRS", &MatrixTRS);
    Reg("QuarnEngine.Bounds::INTERNAL_CALL_Internal_Contains", &BoundsContains);
    Reg("QuarnEngine.Hash128::Internal_Hash128ToString", &Hash128Text);
    Reg("QuarnEngine.Component::get_gameObject", &ComponentGameObject);
    Reg("QuarnEngine.Component::get_transform", &ComponentTransform);
    Reg("QuarnEngine.Component::GetComponentFastPath", &ComponentFastPath);
    Reg("QuarnEngine.GameObject::GetComponentFastPath", &GameObjectFastPath);
    Reg("QuarnEngine.GameObject::GetComponentsInternal", &ComponentsInternal);
    Reg("QuarnEngine.GameObject::GetComponentInChildren", &ComponentInChildren);
    Reg("QuarnEngine.GameObject::GetComponentInParent", &ComponentInParent);
    Reg("QuarnEngine.GameObject::Internal_AddComponentWithType", &AddComponentWithType);
    Reg("QuarnEngine.GameObject::get_activeInHierarchy", &ActiveInHierarchy);
    Reg("QuarnEngine.Component::GetComponentsForListInternal", &ComponentsForList);
    Reg("QuarnEngine.RectTransform::INTERNAL_get_rect", &GetRect);
    Reg("QuarnEngine.RectTransform::INTERNAL_get_anchorMin", &GetAnchorMin);
    Reg("QuarnEngine.RectTransform::INTERNAL_set_anchorMin", &SetAnchorMin);
    Reg("QuarnEngine.RectTransform::INTERNAL_get_anchorMax", &GetAnchorMax);
    Reg("QuarnEngine.RectTransform::INTERNAL_set_anchorMax", &SetAnchorMax);
    Reg("QuarnEngine.RectTransform::INTERNAL_get_anchoredPosition", &GetAnchoredPosition);
    Reg("QuarnEngine.RectTransform::INTERNAL_set_anchoredPosition", &SetAnchoredPosition);
    Reg("QuarnEngine.RectTransform::INTERNAL_get_sizeDelta", &GetSizeDelta);
    Reg("QuarnEngine.RectTransform::INTERNAL_set_sizeDelta", &SetSizeDelta);
    Reg("QuarnEngine.RectTransform::INTERNAL_get_pivot", &GetPivot);
    Reg("QuarnEngine.RectTransform::INTERNAL_set_pivot", &SetPivot);
    Reg("QuarnEngine.Camera::INTERNAL_CALL_ScreenPointToRay", &ScreenPointToRay);
    Reg("QuarnEngine.Camera::INTERNAL_CALL_WorldToScreenPoint", &WorldToScreenPoint);
    Reg("QuarnEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint", &ContainsScreenPoint);
    Reg("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint", &PixelAdjustPoint);
    Reg("QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect", &PixelAdjustRect);
    Reg("QuarnEngine.Physics2D::get_queriesHitTriggers", &QueriesHitTriggers);
    Reg("QuarnEngine.Input::mainGyroIndex_Internal", &MainGyroIndex);
    Reg("QuarnEngine.Renderer::INTERNAL_get_lightmapScaleOffset", &LightmapScaleOffset);
    Reg("QuarnEngine.RaycastHit::INTERNAL_CALL_CalculateRaycastTexCoord", &TexCoord);
    Reg("QuarnEngine.Collider::get_attachedRigidbody", &AttachedRigidbody);
    Reg("QuarnEngine.CombineInstanceHelper::GetMesh", &GetMesh);
    Reg("QuarnEngine.RenderTexture::Internal_CreateRenderTexture", &CreateRenderTexture);
    Reg("QuarnEngine.RenderTexture::INTERNAL_CALL_SetRenderTextureDescriptor", &SetRenderTextureDescriptor);
    Reg("QuarnEngine.RenderTexture::INTERNAL_CALL_GetDescriptor", &GetRenderTextureDescriptor);
    Reg("QuarnEngine.RenderTexture::INTERNAL_CALL_GetTemporary_Internal", &GetTemporary);
    Reg("QuarnEngine.Resources::GetBuiltinResource", &BuiltinResource);
    Reg("QuarnEngine.ScriptableObject::CreateInstanceFromType", &CreateScriptable);
    Reg("QuarnEngine.Object::FindObjectsOfType", &FindObjectsOfType);
    Reg("QuarnEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject", &InstanceIdOffset);
    Reg("QuarnEngine.Object::Internal_CloneSingle", &CloneSingle);
    Reg("QuarnEngine.Object::Internal_CloneSingleWithParent", &CloneSingleWithParent);
    Reg("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle", &InstantiateSingle);
    Reg("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingleWithParent", &InstantiateSingleWithParent);
    Reg("QuarnEngine.DebugLogHandler::Internal_Log", &InternalLog);
    Reg("QuarnEngine.DebugLogHandler::Internal_LogException", &InternalLogException);
}
} // namespace support_detail

Fakes& GetFakes()
{
    static Fakes fakes;
    return fakes;
}

void ResetFakes()
{
    GetFakes() = Fakes();
}

std::string Utf8(const managed::String* s)
{
    return s != nullptr ? managed::Utf8Of(managed::ViewOf(s)) : std::string("<null>");
}

void EnsureStarted()
{
    static bool started = []
    {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        managed::Initialize("Quarn Domain");
        // The foundations first: the spatial classes name Vector2/3/4 and Quaternion.
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterQuarnEngineApiClasses();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeOf<::GameObject>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::GameObject::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<::Transform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Transform::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<UI::RectTransform>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::RectTransform::StaticClass());
        // After the API registration, so these stand-ins replace any real binding of a name.
        support_detail::RegisterNatives();
        return true;
    }();
    (void)started;
}

void SpatialTest::SetUp()
{
    EnsureStarted();
    ResetFakes();
}

void SpatialTest::TearDown()
{
    for (int32_t id : m_Roots)
        if (Object* o = FindObjectInInstanceIDMap(id))
            DestroyGameObjectHierarchyNative(static_cast<::GameObject*>(o));
    m_Roots.clear();
    ResetFakes();
    managed::CollectGarbage();
}

::Transform* SpatialTest::MakeTransform(const char* name, ::Transform* parent)
{
    ::GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
    if (parent != nullptr)
        go->QueryTransform()->SetParent(parent, LocalValuesStay);
    else
        m_Roots.push_back(go->GetInstanceID());
    return go->QueryTransform();
}

UI::RectTransform* SpatialTest::MakeRect(const char* name, ::Transform* parent)
{
    ::GameObject* go = CreateGameObjectWithComponents(name, "RectTransform", nullptr);
    if (parent != nullptr)
        go->QueryTransform()->SetParent(parent, LocalValuesStay);
    else
        m_Roots.push_back(go->GetInstanceID());
    return static_cast<UI::RectTransform*>(go->QueryTransform());
}

QuarnEngine::Transform* SpatialTest::Wrap(::Transform* t)
{
    return static_cast<QuarnEngine::Transform*>(support_detail::WrapperOf(t));
}

QuarnEngine::RectTransform* SpatialTest::WrapRect(UI::RectTransform* t)
{
    return static_cast<QuarnEngine::RectTransform*>(support_detail::WrapperOf(t));
}

QuarnEngine::GameObject* SpatialTest::WrapGO(::GameObject* go)
{
    return static_cast<QuarnEngine::GameObject*>(support_detail::WrapperOf(go));
}
} // namespace spatialtest
