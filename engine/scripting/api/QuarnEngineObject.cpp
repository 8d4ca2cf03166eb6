#include "engine/scripting/api/QuarnEngineObject.h"
#include <cstddef>
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Object, m_CachedPtr) == 16, "the cached native pointer is the first field, at byte 16");
#pragma GCC diagnostic pop

bool Object::Equals(const managed::Object* other) const
{
    return ObjectIdentity::Equals(this, other);
}

managed::Class* RegisterObjectClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        return managed::ClassBuilder<Object>(*image, "QuarnEngine", "Object")
            .Field("m_CachedPtr", &Object::m_CachedPtr, managed::Corlib().intPtr, managed::kFieldPrivate)
            .Get();
    }();
    return klass;
}
} // namespace QuarnEngine
