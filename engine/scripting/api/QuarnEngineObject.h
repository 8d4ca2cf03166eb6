#pragma once
// QuarnEngine.Object: the managed base of every wrapper of an engine object. Its first field,
// at byte 16, is the cached native pointer.
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Object : public managed::Object
{
    MANAGED_OBJECT(Object)
public:
    // A wrapper's last release happens on the main thread, where engine objects live.
    Object() { SetFlags(kFlagReleaseOnMainThread); }
    // The runtime's Object.Equals: a destroyed object equals null (so a delegate skips an entry
    // whose target is destroyed, as every caller of a gone call does).
    bool Equals(const managed::Object* other) const override;
    void* m_CachedPtr = nullptr;
};

// Makes the class record in "QuarnEngine.dll" (once).
managed::Class* RegisterObjectClass();
} // namespace QuarnEngine
