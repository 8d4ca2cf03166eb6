#include "engine/scripting/api/RectOffset.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace rectoffset_detail
{
::RectOffset* GetRef(ScriptingObjectPtr self)
{
    ::RectOffset* offset =
        self != nullptr
            ? static_cast<::RectOffset*>(static_cast<RectOffset*>(static_cast<managed::Object*>(self))->m_Ptr)
            : nullptr;
    if (offset == nullptr)
        managed::RaiseNullReferenceException("GetRef");
    return offset;
}

void Init(ScriptingObjectPtr self)
{
    static_cast<RectOffset*>(static_cast<managed::Object*>(self))->m_Ptr = QUARN_NEW(::RectOffset, kMemManaged)();
}

void Cleanup(ScriptingObjectPtr self)
{
    RectOffset* object = static_cast<RectOffset*>(static_cast<managed::Object*>(self));
    ::RectOffset* offset = static_cast<::RectOffset*>(object->m_Ptr);
    object->m_Ptr = nullptr;
    if (offset != nullptr)
        QUARN_DELETE(offset, kMemManaged);
}

int32_t GetLeft(ScriptingObjectPtr self)
{
    return GetRef(self)->left;
}
void SetLeft(ScriptingObjectPtr self, int32_t v)
{
    GetRef(self)->left = v;
}
int32_t GetRight(ScriptingObjectPtr self)
{
    return GetRef(self)->right;
}
void SetRight(ScriptingObjectPtr self, int32_t v)
{
    GetRef(self)->right = v;
}
int32_t GetTop(ScriptingObjectPtr self)
{
    return GetRef(self)->top;
}
void SetTop(ScriptingObjectPtr self, int32_t v)
{
    GetRef(self)->top = v;
}
int32_t GetBottom(ScriptingObjectPtr self)
{
    return GetRef(self)->bottom;
}
void SetBottom(ScriptingObjectPtr self, int32_t v)
{
    GetRef(self)->bottom = v;
}
int32_t GetHorizontal(ScriptingObjectPtr self)
{
    const ::RectOffset* o = GetRef(self);
    return o->left + o->right;
}
int32_t GetVertical(ScriptingObjectPtr self)
{
    const ::RectOffset* o = GetRef(self);
    return o->top + o->bottom;
}
void Add(ScriptingObjectPtr self, const Rectf* rect, Rectf* out)
{
    const ::RectOffset* o = GetRef(self);
    *out = Rectf(rect->x - float(o->left), rect->y - float(o->top), rect->width + float(o->left + o->right),
                 rect->height + float(o->top + o->bottom));
}
void Remove(ScriptingObjectPtr self, const Rectf* rect, Rectf* out)
{
    const ::RectOffset* o = GetRef(self);
    *out = Rectf(rect->x + float(o->left), rect->y + float(o->top), rect->width - float(o->left + o->right),
                 rect->height - float(o->top + o->bottom));
}
} // namespace rectoffset_detail

RectOffset::RectOffset()
{
    SetFlags(kFlagReleaseOnMainThread);
    static managed::InternalCall<void (*)(ScriptingObjectPtr)> init("QuarnEngine.RectOffset::Init");
    init(this);
}

RectOffset::RectOffset(managed::Object* sourceStyle, void* offsetPtr) : m_Ptr(offsetPtr), m_SourceStyle(sourceStyle)
{
    SetFlags(kFlagReleaseOnMainThread);
}

void RectOffset::Finalize()
{
    if (m_SourceStyle != nullptr)
        return;
    static managed::InternalCall<void (*)(ScriptingObjectPtr)> cleanup("QuarnEngine.RectOffset::Cleanup");
    cleanup(this);
}

void RegisterRectOffsetBindings()
{
    namespace d = rectoffset_detail;
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::Init", &d::Init);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::Cleanup", &d::Cleanup);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::get_left", &d::GetLeft);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::set_left", &d::SetLeft);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::get_right", &d::GetRight);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::set_right", &d::SetRight);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::get_top", &d::GetTop);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::set_top", &d::SetTop);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::get_bottom", &d::GetBottom);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::set_bottom", &d::SetBottom);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::get_horizontal", &d::GetHorizontal);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::get_vertical", &d::GetVertical);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::INTERNAL_CALL_Add", &d::Add);
    managed::RegisterTypedInternalCall("QuarnEngine.RectOffset::INTERNAL_CALL_Remove", &d::Remove);
}

void RegisterRectOffset(managed::Image& image)
{
    managed::ClassBuilder<RectOffset>(image, "QuarnEngine", "RectOffset")
        .Field("m_Ptr", &RectOffset::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate)
        .Field("m_SourceStyle", &RectOffset::m_SourceStyle, managed::Corlib().intPtr, managed::kFieldPrivate);
}
} // namespace QuarnEngine
