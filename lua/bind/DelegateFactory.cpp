// The delegate factory: adapter creators by delegate type, and delegates over Lua functions
// through the state's delegate cache.
#include "lua/bind/DelegateFactory.h"
#include <string>
#include <unordered_map>
#include "lua/bind/generated/LuaBinder.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaDelegateTarget.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaTypeNames.h"

namespace VelmoraLua
{
namespace delegatefactory_detail
{
struct Entry
{
    DelegateFactory::AdapterCreator creator = nullptr;
    managed::Method* invoke = nullptr;
};
std::unordered_map<const managed::Class*, Entry>& Registry()
{
    static std::unordered_map<const managed::Class*, Entry> registry;
    return registry;
}
const char kNoAdapterPrefix[] = "No Lua adapter for the delegate type ";

// The runtime's delegate reads reach the factory through this hook.
managed::Ref<managed::Object> CreateHook(managed::Class* delegateType, managed::Object* function)
{
    return managed::Ref<managed::Object>(
        DelegateFactory::Create(delegateType, static_cast<LuaFunction*>(function)).Get());
}
} // namespace delegatefactory_detail

void DelegateFactory::Init()
{
    LuaBinder::InitDelegates();
}

void DelegateFactory::Register(managed::Class* delegateType, AdapterCreator creator, managed::Method* invoke)
{
    // A delegate of a module whose classes this program never registered has no type: nothing
    // can hand scripts such a delegate, so there is nothing to adapt.
    if (delegateType == nullptr)
        return;
    if (creator == nullptr || invoke == nullptr)
        managed::ThrowNullReference();
    delegatefactory_detail::Registry()[delegateType] = delegatefactory_detail::Entry{creator, invoke};
    GetLuaReferenceHooks().createDelegate = &delegatefactory_detail::CreateHook;
}

bool DelegateFactory::IsRegistered(const managed::Class* delegateType)
{
    return delegatefactory_detail::Registry().count(delegateType) != 0;
}

managed::Ref<managed::Delegate> DelegateFactory::Create(managed::Class* delegateType, LuaFunction* function,
                                                        LuaTable* self)
{
    namespace d = delegatefactory_detail;
    if (function == nullptr)
        return nullptr;
    auto it = d::Registry().find(delegateType);
    if (it == d::Registry().end())
    {
        std::string text = d::kNoAdapterPrefix;
        if (delegateType != nullptr)
        {
            Utf8Arg name(LuaTypeNames::GetDisplayName(delegateType).Get());
            text += name.c_str() != nullptr ? name.c_str() : "";
        }
        LuaBridgeException::Raise(managed::String::NewUTF8(text.c_str(), text.size()).Get());
    }
    LuaState* state = function->GetLuaState();
    if (state != nullptr)
    {
        managed::Ref<managed::Object> cached = self != nullptr ? state->GetDelegate(function, self) : state->GetDelegate(function);
        auto* hit = dynamic_cast<managed::Delegate*>(cached.Get());
        if (hit != nullptr && hit->GetClass() == delegateType)
            return managed::Ref<managed::Delegate>(hit);
    }
    managed::Ref<LuaDelegateTarget> target = it->second.creator(function, self);
    managed::Ref<managed::Delegate> delegate =
        managed::Delegate::Create(managed::Ref<managed::Object>(target.Get()), it->second.invoke, delegateType);
    target->SetMethod(it->second.invoke);
    if (state != nullptr)
    {
        if (self != nullptr)
            state->AddDelegate(delegate.Get(), function, self);
        else
            state->AddDelegate(delegate.Get(), function);
    }
    return delegate;
}
} // namespace VelmoraLua
