#pragma once
// LuaTypeChecker: the bridge's table of the managed types behind the value-type codes (64
// entries, null where a code names no type) and the conversion that reflected field writes
// use. One per state; LuaState::GetMainTypeChecker answers the main state's.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
class LuaTypeChecker : public managed::Object
{
    MANAGED_OBJECT(LuaTypeChecker)
public:
    static const int32_t kTypeCount = 64;

    LuaTypeChecker();
    ~LuaTypeChecker() override;

    // The type of a value-type code; null for a code without one or outside 0..63.
    static managed::Class* GetValueType(int32_t code);
    // The run-time class of type objects.
    static managed::Class* TypeObjectClass();
    // A type object passes unconverted; any other value goes through the core library's
    // general conversion (its failures are managed exceptions).
    static managed::Ref<managed::Object> ChangeType(managed::Object* value, managed::Class* type);

    static managed::Class* RegisterClass();
};
} // namespace VelmoraLua
