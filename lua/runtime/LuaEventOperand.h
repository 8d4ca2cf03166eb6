#pragma once
// LuaEventOperand: what a generated getter of a managed event hands to Lua, so that scripts
// write `obj.onThing = obj.onThing + fn` (or `- fn`). The operator marks the operand with the
// operation and the handler; the generated setter then adds or removes the handler.
#include <cstdint>
#include "platform/managed/Delegate.h"

namespace VelmoraLua
{
class LuaEventOperand : public managed::Object
{
public:
    enum Operation : int32_t
    {
        kNone = 0,
        kAdd = 1,
        kRemove = 2,
    };

    // `member`: the event's full name ("QuarnEngine.Camera.onPreCull"), a literal; the operators'
    // errors name it.
    explicit LuaEventOperand(managed::Class* eventType, const char* member = nullptr);
    LuaEventOperand(int32_t operation, managed::Delegate* handler);
    ~LuaEventOperand() override;
    managed::Class* GetClass() const override;
    static managed::Class* StaticClass();

    // The operators mark the operand itself and return it.
    static LuaEventOperand* op_Addition(LuaEventOperand* operand, managed::Delegate* handler);
    static LuaEventOperand* op_Subtraction(LuaEventOperand* operand, managed::Delegate* handler);

    int32_t GetOperation() const { return m_Operation; }
    managed::Delegate* GetHandler() const { return m_Handler.Get(); }
    managed::Class* GetEventType() const { return m_EventType; }
    const char* GetMember() const { return m_Member; }

private:
    int32_t m_Operation = kNone;
    managed::Ref<managed::Delegate> m_Handler;
    managed::Class* m_EventType = nullptr;
    const char* m_Member = nullptr;
};
} // namespace VelmoraLua
