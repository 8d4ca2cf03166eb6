#include "engine/ui/core/UICollections.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/ui/core/UILog.h"
#include "platform/managed/Runtime.h"

namespace UICore
{
void CollectionErrors::RaiseOutOfRange()
{
    managed::RaiseException("System", "ArgumentOutOfRangeException",
                            "Index was out of range. Must be non-negative and less than the size of the collection.");
}

void CollectionErrors::RaiseNullItem()
{
    managed::RaiseException("System", "ArgumentNullException", "Value cannot be null.");
}

void CollectionErrors::RaiseNotSupported(const char* what)
{
    managed::RaiseException("System", "NotSupportedException", what);
}

void CollectionErrors::RaiseNotImplemented(const char* what)
{
    managed::RaiseException("System", "NotImplementedException", what);
}

void CollectionErrors::LogRepeatedRelease()
{
    UILog::Error("Pool release refused: the object is already on top of the idle stack.", nullptr);
}

namespace uicollections_detail
{
// Null under the engine object equality: no object, or an engine object that was destroyed.
bool IsNullish(const managed::Object* object)
{
    if (object == nullptr)
        return true;
    const QuarnEngine::Object* engineObject = dynamic_cast<const QuarnEngine::Object*>(object);
    return engineObject != nullptr && !QuarnEngine::ObjectIdentity::IsAlive(engineObject);
}
} // namespace uicollections_detail

bool PropertySetter::ReferencesEqual(const managed::Object* field, const managed::Object* value)
{
    if (uicollections_detail::IsNullish(field))
        return uicollections_detail::IsNullish(value);
    if (dynamic_cast<const QuarnEngine::Object*>(field) != nullptr)
        return field == value;
    return field->Equals(value);
}
} // namespace UICore
