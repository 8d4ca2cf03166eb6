#include "engine/scripting/api/RectTransform.h"
#include <mutex>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"

namespace QuarnEngine
{
const char* const kLocalCornersError =
    "Calling GetLocalCorners with an array that is null or has less than 4 elements.";
const char* const kWorldCornersError =
    "Calling GetWorldCorners with an array that is null or has less than 4 elements.";

namespace recttransform_detail
{
template <typename V> V GetProperty(RectTransform* self, managed::InternalCall<void (*)(managed::Object*, V*)>& call)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    V out{};
    call(self, &out);
    return out;
}
void SetProperty(RectTransform* self, managed::InternalCall<void (*)(managed::Object*, const Vector2*)>& call,
                 const Vector2& value)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    Vector2 copy = value;
    call(self, &copy);
}

void EdgeInsetAndSize(RectTransform* self, void (*call)(managed::Object*, int32_t, float, float), int32_t edge,
                      float inset, float size)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    call(self, edge, inset, size);
}

typedef managed::InternalCall<void (*)(managed::Object*, Vector2*)> Getter;
typedef managed::InternalCall<void (*)(managed::Object*, const Vector2*)> Setter;

// The event's handler list: replaced whole, compare-and-swap style. The lock only makes
// taking a reference on the current list and the swap itself atomic.
std::mutex g_ReapplyMutex;
managed::Ref<managed::Delegate> g_Reapply;
managed::Class* g_ReapplyClass = nullptr;

managed::Ref<managed::Delegate> LoadReapply()
{
    std::lock_guard<std::mutex> lock(g_ReapplyMutex);
    return g_Reapply;
}

bool CompareExchangeReapply(const managed::Ref<managed::Delegate>& expected,
                            const managed::Ref<managed::Delegate>& value)
{
    std::lock_guard<std::mutex> lock(g_ReapplyMutex);
    if (g_Reapply.Get() != expected.Get())
        return false;
    g_Reapply = value;
    return true;
}

// The event's field type: a combined or reduced list of another delegate class is refused.
void CheckReapplyType(const managed::Delegate* value)
{
    if (value == nullptr || g_ReapplyClass == nullptr || value->GetClass() == g_ReapplyClass)
        return;
    char* from = managed::GetTypeName(value->GetClass());
    char* to = managed::GetTypeName(g_ReapplyClass);
    std::string message = std::string("Unable to cast object of type '") + from + "' to type '" + to + "'.";
    managed::FreeRuntimeMemory(from);
    managed::FreeRuntimeMemory(to);
    managed::RaiseException("System", "InvalidCastException", message.c_str());
}

// One axis of a two-float value.
float& Axis(Vector2& v, int32_t axis)
{
    return axis == 1 ? v.y : v.x;
}
} // namespace recttransform_detail

Rect RectTransform::get_rect()
{
    static managed::InternalCall<void (*)(managed::Object*, Rect*)> call(
        "QuarnEngine.RectTransform::INTERNAL_get_rect(QuarnEngine.Rect&)");
    return recttransform_detail::GetProperty(this, call);
}

#define QUARN_RECT_PROPERTY(NAME)                                                                                      \
    Vector2 RectTransform::get_##NAME()                                                                                \
    {                                                                                                                  \
        static recttransform_detail::Getter call("QuarnEngine.RectTransform::INTERNAL_get_" #NAME                      \
                                                 "(QuarnEngine.Vector2&)");                                            \
        return recttransform_detail::GetProperty(this, call);                                                          \
    }                                                                                                                  \
    void RectTransform::set_##NAME(const Vector2& v)                                                                   \
    {                                                                                                                  \
        static recttransform_detail::Setter call("QuarnEngine.RectTransform::INTERNAL_set_" #NAME                      \
                                                 "(QuarnEngine.Vector2&)");                                            \
        recttransform_detail::SetProperty(this, call, v);                                                              \
    }
QUARN_RECT_PROPERTY(anchorMin)
QUARN_RECT_PROPERTY(anchorMax)
QUARN_RECT_PROPERTY(anchoredPosition)
QUARN_RECT_PROPERTY(sizeDelta)
QUARN_RECT_PROPERTY(pivot)
#undef QUARN_RECT_PROPERTY

namespace recttransform_detail
{
// Null, shorter than four, or not a Vector3 array: log the error and write nothing.
Vector3* CornerSlots(managed::Array* corners, const char* error)
{
    if (corners == nullptr || corners->GetLength() < 4 || corners->GetElementClass() != managed::ClassOf<Vector3>())
    {
        managed::Ref<managed::String> message = managed::String::NewUTF8(error);
        Debug::LogError(message.Get());
        return nullptr;
    }
    return corners->Data<Vector3>();
}

void FillLocalCorners(RectTransform* self, Vector3* out)
{
    Rect r = self->get_rect();
    float x = r.m_XMin, y = r.m_YMin, xMax = r.m_XMin + r.m_Width, yMax = r.m_YMin + r.m_Height;
    out[0] = Vector3(x, y, 0.0f);
    out[1] = Vector3(x, yMax, 0.0f);
    out[2] = Vector3(xMax, yMax, 0.0f);
    out[3] = Vector3(xMax, y, 0.0f);
}
} // namespace recttransform_detail

void RectTransform::GetLocalCorners(managed::Array* fourCornersArray)
{
    Vector3* slots = recttransform_detail::CornerSlots(fourCornersArray, kLocalCornersError);
    if (slots != nullptr)
        recttransform_detail::FillLocalCorners(this, slots);
}

void RectTransform::GetWorldCorners(managed::Array* fourCornersArray)
{
    Vector3* slots = recttransform_detail::CornerSlots(fourCornersArray, kWorldCornersError);
    if (slots == nullptr)
        return;
    recttransform_detail::FillLocalCorners(this, slots);
    for (int i = 0; i < 4; ++i)
        slots[i] = TransformPoint(slots[i]);
}

Vector2 RectTransform::GetOffsetMin()
{
    return Vector2::Subtract(get_anchoredPosition(), Vector2::Scale(get_sizeDelta(), get_pivot()));
}

void RectTransform::SetOffsetMin(const Vector2& value)
{
    Vector2 d = Vector2::Subtract(value, GetOffsetMin());
    set_sizeDelta(Vector2::Subtract(get_sizeDelta(), d));
    set_anchoredPosition(
        Vector2::Add(get_anchoredPosition(), Vector2::Scale(d, Vector2::Subtract(Vector2::One(), get_pivot()))));
}

Vector2 RectTransform::GetOffsetMax()
{
    return Vector2::Add(get_anchoredPosition(),
                        Vector2::Scale(get_sizeDelta(), Vector2::Subtract(Vector2::One(), get_pivot())));
}

void RectTransform::SetOffsetMax(const Vector2& value)
{
    Vector2 d = Vector2::Subtract(value, GetOffsetMax());
    set_sizeDelta(Vector2::Add(get_sizeDelta(), d));
    set_anchoredPosition(Vector2::Add(get_anchoredPosition(), Vector2::Scale(d, get_pivot())));
}

void RectTransform::SetEdgeInsetAndSize(int32_t edge, float inset, float size)
{
    using recttransform_detail::Axis;
    // The engine's one-call form when it is linked; the property round trips otherwise.
    static managed::OptionalInternalCall<void (*)(managed::Object*, int32_t, float, float)> fused(
        "QuarnEngine.RectTransform::INTERNAL_SetEdgeInsetAndSize");
    if (auto call = fused.Get())
    {
        recttransform_detail::EdgeInsetAndSize(this, call, edge, inset, size);
        return;
    }
    int32_t axis = (edge == 2 || edge == 3) ? 1 : 0;
    bool farEdge = edge == 1 || edge == 2;
    float a = farEdge ? 1.0f : 0.0f;
    Vector2 v = get_anchorMin();
    Axis(v, axis) = a;
    set_anchorMin(v);
    v = get_anchorMax();
    Axis(v, axis) = a;
    set_anchorMax(v);
    v = get_sizeDelta();
    Axis(v, axis) = size;
    set_sizeDelta(v);
    v = get_anchoredPosition();
    Vector2 pivot = get_pivot();
    Axis(v, axis) = farEdge ? -inset - (1.0f - Axis(pivot, axis)) * size : inset + Axis(pivot, axis) * size;
    set_anchoredPosition(v);
}

void RectTransform::SetSizeKeepingAnchors(int32_t axis, float size)
{
    using recttransform_detail::Axis;
    Vector2 parentSize = GetParentSize();
    Vector2 anchorMax = get_anchorMax();
    Vector2 anchorMin = get_anchorMin();
    Vector2 v = get_sizeDelta();
    Axis(v, axis) = size - Axis(parentSize, axis) * (Axis(anchorMax, axis) - Axis(anchorMin, axis));
    set_sizeDelta(v);
}

Vector2 RectTransform::GetParentSize()
{
    managed::Ref<RectTransform> parent = WrapperAs<RectTransform>(get_parentInternal().Get());
    if (!ObjectIdentity::IsAlive(parent.Get()))
        return Vector2::Zero();
    return parent->get_rect().get_size();
}

void RectTransform::AddReapplyHandler(managed::Delegate* handler)
{
    namespace d = recttransform_detail;
    // A handler of another delegate type can never be part of the event's list.
    d::CheckReapplyType(handler);
    for (;;)
    {
        managed::Ref<managed::Delegate> current = d::LoadReapply();
        managed::Ref<managed::Delegate> combined =
            managed::Delegate::Combine(current, managed::Ref<managed::Delegate>(handler));
        d::CheckReapplyType(combined.Get());
        if (d::CompareExchangeReapply(current, combined))
            return;
    }
}

void RectTransform::RemoveReapplyHandler(managed::Delegate* handler)
{
    namespace d = recttransform_detail;
    for (;;)
    {
        managed::Ref<managed::Delegate> current = d::LoadReapply();
        managed::Ref<managed::Delegate> reduced =
            managed::Delegate::Remove(current, managed::Ref<managed::Delegate>(handler));
        d::CheckReapplyType(reduced.Get());
        if (d::CompareExchangeReapply(current, reduced))
            return;
    }
}

managed::Ref<managed::Delegate> RectTransform::GetReapplyHandlers()
{
    return recttransform_detail::LoadReapply();
}

void RectTransform::SendReapplyDrivenProperties(RectTransform* driven)
{
    managed::Ref<managed::Delegate> handlers = recttransform_detail::LoadReapply();
    if (!handlers)
        return;
    void* args[1] = {static_cast<managed::Object*>(driven)};
    handlers->Call(args);
}

managed::Class* RectTransform::ReapplyDelegateClass()
{
    return recttransform_detail::g_ReapplyClass;
}

namespace recttransform_detail
{
Rect RectOf(RectTransform* s)
{
    return s->get_rect();
}
Vector2 AnchorMinOf(RectTransform* s)
{
    return s->get_anchorMin();
}
void SetAnchorMinOf(RectTransform* s, Vector2 v)
{
    s->set_anchorMin(v);
}
Vector2 AnchorMaxOf(RectTransform* s)
{
    return s->get_anchorMax();
}
void SetAnchorMaxOf(RectTransform* s, Vector2 v)
{
    s->set_anchorMax(v);
}
Vector2 AnchoredPositionOf(RectTransform* s)
{
    return s->get_anchoredPosition();
}
void SetAnchoredPositionOf(RectTransform* s, Vector2 v)
{
    s->set_anchoredPosition(v);
}
Vector2 SizeDeltaOf(RectTransform* s)
{
    return s->get_sizeDelta();
}
void SetSizeDeltaOf(RectTransform* s, Vector2 v)
{
    s->set_sizeDelta(v);
}
Vector2 PivotOf(RectTransform* s)
{
    return s->get_pivot();
}
void SetPivotOf(RectTransform* s, Vector2 v)
{
    s->set_pivot(v);
}
void LocalCorners(RectTransform* s, managed::Array* a)
{
    s->GetLocalCorners(a);
}
void WorldCorners(RectTransform* s, managed::Array* a)
{
    s->GetWorldCorners(a);
}
Vector2 OffsetMinOf(RectTransform* s)
{
    return s->GetOffsetMin();
}
void SetOffsetMinOf(RectTransform* s, Vector2 v)
{
    s->SetOffsetMin(v);
}
Vector2 OffsetMaxOf(RectTransform* s)
{
    return s->GetOffsetMax();
}
void SetOffsetMaxOf(RectTransform* s, Vector2 v)
{
    s->SetOffsetMax(v);
}
void EdgeInset(RectTransform* s, int32_t e, float i, float z)
{
    s->SetEdgeInsetAndSize(e, i, z);
}
void SizeKeeping(RectTransform* s, int32_t a, float z)
{
    s->SetSizeKeepingAnchors(a, z);
}
Vector2 ParentSizeOf(RectTransform* s)
{
    return s->GetParentSize();
}
void AddHandler(managed::Delegate* h)
{
    RectTransform::AddReapplyHandler(h);
}
void RemoveHandler(managed::Delegate* h)
{
    RectTransform::RemoveReapplyHandler(h);
}
void Send(RectTransform* driven)
{
    RectTransform::SendReapplyDrivenProperties(driven);
}
} // namespace recttransform_detail

void RegisterRectTransformOperations(managed::Image& image)
{
    namespace d = recttransform_detail;
    managed::Class* c = RegisterRectTransformClass();
    managed::Class* handler = managed::CreateClass(&image, "QuarnEngine", "ReapplyDrivenProperties");
    handler->parent = managed::Corlib().multicastDelegate;
    handler->flags = managed::kClassSealed;
    handler->declaringClass = c;
    c->nested.push_back(handler);
    d::g_ReapplyClass = handler;
    managed::AddSelfMethod(c, "get_rect", &d::RectOf);
    managed::AddSelfMethod(c, "get_anchorMin", &d::AnchorMinOf);
    managed::AddSelfMethod(c, "set_anchorMin", &d::SetAnchorMinOf);
    managed::AddSelfMethod(c, "get_anchorMax", &d::AnchorMaxOf);
    managed::AddSelfMethod(c, "set_anchorMax", &d::SetAnchorMaxOf);
    managed::AddSelfMethod(c, "get_anchoredPosition", &d::AnchoredPositionOf);
    managed::AddSelfMethod(c, "set_anchoredPosition", &d::SetAnchoredPositionOf);
    managed::AddSelfMethod(c, "get_sizeDelta", &d::SizeDeltaOf);
    managed::AddSelfMethod(c, "set_sizeDelta", &d::SetSizeDeltaOf);
    managed::AddSelfMethod(c, "get_pivot", &d::PivotOf);
    managed::AddSelfMethod(c, "set_pivot", &d::SetPivotOf);
    managed::AddSelfMethod(c, "GetLocalCorners", &d::LocalCorners);
    managed::AddSelfMethod(c, "GetWorldCorners", &d::WorldCorners);
    managed::AddSelfMethod(c, "get_offsetMin", &d::OffsetMinOf);
    managed::AddSelfMethod(c, "set_offsetMin", &d::SetOffsetMinOf);
    managed::AddSelfMethod(c, "get_offsetMax", &d::OffsetMaxOf);
    managed::AddSelfMethod(c, "set_offsetMax", &d::SetOffsetMaxOf);
    managed::AddSelfMethod(c, "SetEdgeInsetAndSize", &d::EdgeInset);
    managed::AddSelfMethod(c, "SetSizeKeepingAnchors", &d::SizeKeeping);
    managed::AddSelfMethod(c, "GetParentSize", &d::ParentSizeOf, managed::kMethodPrivate);
    managed::Method* add = managed::AddMethod(c, "add_reapplyDrivenProperties", &d::AddHandler);
    managed::Method* remove = managed::AddMethod(c, "remove_reapplyDrivenProperties", &d::RemoveHandler);
    add->parameters[0] = handler;
    remove->parameters[0] = handler;
    managed::AddMethod(c, "SendReapplyDrivenProperties", &d::Send, managed::kMethodPrivate);
    managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&d::g_Reapply));
}
} // namespace QuarnEngine
