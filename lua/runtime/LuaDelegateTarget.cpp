// Delegate targets, Lua event tables, the looper's beats and event operands.
#include "lua/runtime/LuaDelegateTarget.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaEventOperand.h"
#include "lua/runtime/LuaEventTable.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/ClassBuilder.h"

namespace VelmoraLua
{
namespace luadelegatetarget_detail
{
bool Missing(const LuaRef* r)
{
    return LuaRef::Equals(r, nullptr);
}
} // namespace luadelegatetarget_detail

// ---- LuaDelegateTarget ----
managed::Class* LuaDelegateTarget::RegisterClass()
{
    static managed::Class* klass =
        managed::ClassBuilder<LuaDelegateTarget>(*GetBridgeImage(), "VelmoraLua", "LuaDelegateTarget").Get();
    return klass;
}

LuaDelegateTarget::LuaDelegateTarget(LuaFunction* function) : LuaDelegateTarget(function, nullptr) {}

LuaDelegateTarget::LuaDelegateTarget(LuaFunction* function, LuaTable* self)
{
    RegisterClass();
    m_Function = function;
    m_Self = self;
}

LuaDelegateTarget::~LuaDelegateTarget() {}

bool LuaDelegateTarget::BothMissing() const
{
    return luadelegatetarget_detail::Missing(m_Function.Get()) && luadelegatetarget_detail::Missing(m_Self.Get());
}

bool LuaDelegateTarget::Equals(const managed::Object* other) const
{
    namespace d = luadelegatetarget_detail;
    if (other == nullptr)
        return BothMissing();
    auto* o = dynamic_cast<const LuaDelegateTarget*>(other);
    if (o == nullptr || o->BothMissing())
        return false;
    return LuaRef::Equals(m_Function.Get(), o->m_Function.Get()) && LuaRef::Equals(m_Self.Get(), o->m_Self.Get()) &&
           !d::Missing(o->m_Function.Get());
}

bool LuaDelegateTarget::Equals(const LuaDelegateTarget* a, const LuaDelegateTarget* b)
{
    namespace d = luadelegatetarget_detail;
    if (a == b)
        return true;
    if (a == nullptr)
        return b->BothMissing();
    if (b == nullptr)
        return a->BothMissing();
    return LuaRef::Equals(a->m_Function.Get(), b->m_Function.Get()) && LuaRef::Equals(a->m_Self.Get(), b->m_Self.Get()) &&
           !d::Missing(a->m_Function.Get());
}

int32_t LuaDelegateTarget::GetHashCode() const
{
    return managed::Object::GetHashCode();
}

void LuaDelegateTarget::Dispose()
{
    m_Method = nullptr;
    if (m_Function)
    {
        m_Function->DisposeGeneration(1);
        m_Function = nullptr;
    }
    if (m_Self)
    {
        m_Self->DisposeGeneration(1);
        m_Self = nullptr;
    }
}

LuaFunction* LuaDelegateTarget::BeginInvoke()
{
    LuaFunction* f = m_Function.Get();
    if (f == nullptr)
        managed::ThrowNullReference();
    f->BeginCall();
    if (!f->IsCallOpen())
        managed::ThrowNullReference();
    if (m_Self)
    {
        try
        {
            f->PushRef(m_Self.Get());
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            f->EndCall();
            throw;
        }
    }
    return f;
}

// ---- LuaEventTable ----
const char LuaEventTable::kAddName[] = "Add";
const char LuaEventTable::kRemoveName[] = "Remove";

managed::Class* LuaEventTable::RegisterClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = GetBridgeImage();
        managed::ClassBuilder<LuaLooper>(*image, "VelmoraLua", "LuaLooper");
        return managed::ClassBuilder<LuaEventTable>(*image, "VelmoraLua", "LuaEventTable").Get();
    }();
    return klass;
}

LuaEventTable::LuaEventTable(LuaTable* table)
{
    RegisterClass();
    if (table == nullptr)
        managed::ThrowNullReference();
    m_State = table->GetLuaState();
    m_Table = table;
    table->AddUser();
    m_AddFunction = table->GetLuaFunction(kAddName);
    m_RemoveFunction = table->GetLuaFunction(kRemoveName);
}

LuaEventTable::~LuaEventTable() {}

void LuaEventTable::CallWith(LuaFunction* target, LuaFunction* function, LuaTable* self)
{
    if (function == nullptr)
        return;
    if (target == nullptr)
        managed::ThrowNullReference();
    target->BeginCall();
    if (!target->IsCallOpen())
        managed::ThrowNullReference();
    try
    {
        target->PushRef(m_Table.Get());
        target->PushRef(function);
        target->PushRef(self);
        target->Call();
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        target->EndCall();
        throw;
    }
    target->EndCall();
}

void LuaEventTable::Add(LuaFunction* function, LuaTable* self)
{
    CallWith(m_AddFunction.Get(), function, self);
}

void LuaEventTable::Remove(LuaFunction* function, LuaTable* self)
{
    CallWith(m_RemoveFunction.Get(), function, self);
}

void LuaEventTable::Dispose()
{
    if (m_Table)
        m_Table->Dispose();
    if (m_AddFunction)
        m_AddFunction->Dispose();
    if (m_RemoveFunction)
        m_RemoveFunction->Dispose();
    m_State = nullptr;
    m_Table = nullptr;
    m_AddFunction = nullptr;
    m_RemoveFunction = nullptr;
}

void LuaEventTable::DisposeGeneration(int32_t generation)
{
    if (m_Disposed)
        return;
    m_Disposed = true;
    if (m_AddFunction)
        m_AddFunction->DisposeGeneration(generation);
    if (m_RemoveFunction)
        m_RemoveFunction->DisposeGeneration(generation);
    m_AddFunction = nullptr;
    m_RemoveFunction = nullptr;
    if (m_Table)
        m_Table->DisposeGeneration(generation);
    m_Table = nullptr;
    m_State = nullptr;
}

// ---- LuaLooper ----
const char* const LuaLooper::kBeatNames[3] = {"UpdateBeat", "LateUpdateBeat", "FixedUpdateBeat"};

LuaLooper::LuaLooper(LuaState* state)
{
    LuaEventTable::RegisterClass();
    if (LuaState::Equals(state, nullptr))
        managed::ThrowNullReference();
    m_State = state;
    for (int i = 0; i < 3; ++i)
    {
        managed::Ref<managed::String> name = managed::String::NewUTF8(kBeatNames[i]);
        managed::Ref<LuaTable> table = state->GetTable(name.Get(), false);
        if (table)
        {
            m_Events[i] = managed::New<LuaEventTable>(table.Get());
            // The event holds its own use; the lookup's one is given back.
            table->Dispose();
        }
    }
}

LuaLooper::~LuaLooper() {}

void LuaLooper::Destroy()
{
    if (!m_State)
        return;
    for (auto& e : m_Events)
    {
        if (e)
            e->Dispose();
        e = nullptr;
    }
    m_State = nullptr;
}

// ---- LuaEventOperand ----
managed::Class* LuaEventOperand::StaticClass()
{
    return LuaStackOps::EventOperandClass();
}

managed::Class* LuaEventOperand::GetClass() const
{
    return StaticClass();
}

LuaEventOperand::LuaEventOperand(managed::Class* eventType, const char* member)
    : m_EventType(eventType), m_Member(member)
{
}

LuaEventOperand::LuaEventOperand(int32_t operation, managed::Delegate* handler)
    : m_Operation(operation), m_Handler(handler)
{
}

LuaEventOperand::~LuaEventOperand() {}

LuaEventOperand* LuaEventOperand::op_Addition(LuaEventOperand* operand, managed::Delegate* handler)
{
    if (operand == nullptr)
        managed::ThrowNullReference();
    operand->m_Operation = kAdd;
    operand->m_Handler = handler;
    return operand;
}

LuaEventOperand* LuaEventOperand::op_Subtraction(LuaEventOperand* operand, managed::Delegate* handler)
{
    if (operand == nullptr)
        managed::ThrowNullReference();
    operand->m_Operation = kRemove;
    operand->m_Handler = handler;
    return operand;
}
} // namespace VelmoraLua
