#pragma once
// DelegateFactory: managed delegates over Lua functions. Each wrapped delegate type has a
// generated adapter (a LuaDelegateTarget) and a creator registered by Init; Create builds a
// delegate whose single entry holds its adapter strongly (nothing else holds it), reusing the
// state's delegate cache for the same function, self and type.
#include <cstdint>
#include "platform/managed/Delegate.h"

namespace VelmoraLua
{
class LuaFunction;
class LuaTable;
class LuaDelegateTarget;

struct DelegateFactory
{
    // Makes the adapter of a function (and self) for one delegate type.
    typedef managed::Ref<LuaDelegateTarget> (*AdapterCreator)(LuaFunction* function, LuaTable* self);

    // Registers the engine's wrapped delegate types (the generated list). Idempotent.
    static void Init();
    // Registers one delegate type with its adapter's creator and invoke record.
    static void Register(managed::Class* delegateType, AdapterCreator creator, managed::Method* invoke);
    static bool IsRegistered(const managed::Class* delegateType);
    // Null for a null function; LuaBridgeException naming the type when it has no adapter.
    static managed::Ref<managed::Delegate> Create(managed::Class* delegateType, LuaFunction* function,
                                                  LuaTable* self = nullptr);
};
} // namespace VelmoraLua
