#pragma once
// LuaDelegateTarget: the target object of a managed delegate that calls a Lua function
// (optionally with a Lua table as self). The delegate factory's generated adapters derive
// from it, one per delegate type. Equality follows the references, so two targets built
// apart from the same function and self are equal; the hash stays the identity hash.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
class Method;
}

namespace VelmoraLua
{
class LuaFunction;
class LuaTable;

class LuaDelegateTarget : public managed::Object
{
    MANAGED_OBJECT(LuaDelegateTarget)
public:
    explicit LuaDelegateTarget(LuaFunction* function);
    LuaDelegateTarget(LuaFunction* function, LuaTable* self);
    ~LuaDelegateTarget() override;

    LuaFunction* GetFunction() const { return m_Function.Get(); }
    LuaTable* GetSelf() const { return m_Self.Get(); }
    managed::Method* GetMethod() const { return m_Method; }
    void SetMethod(managed::Method* method) { m_Method = method; }

    bool Equals(const managed::Object* other) const override;
    static bool Equals(const LuaDelegateTarget* a, const LuaDelegateTarget* b);
    static bool NotEqual(const LuaDelegateTarget* a, const LuaDelegateTarget* b) { return !Equals(a, b); }
    // The identity hash: equal targets may hash apart.
    int32_t GetHashCode() const override;

    // Clears the method and releases function and self (each for generation 1). Harmless
    // twice.
    void Dispose();

    static managed::Class* RegisterClass();

protected:
    // Opens a call of the function with self pushed first (when there is one); the managed
    // null error without a function. Adapters push their arguments, call and end.
    LuaFunction* BeginInvoke();

    managed::Ref<LuaFunction> m_Function;
    managed::Ref<LuaTable> m_Self;
    managed::Method* m_Method = nullptr;

private:
    bool BothMissing() const;
};
} // namespace VelmoraLua
