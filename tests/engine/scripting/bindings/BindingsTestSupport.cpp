#include "tests/engine/scripting/bindings/BindingsTestSupport.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/TagManager.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace bindingstest
{
void EnsureBindings()
{
    behaviourtest::EnsureStarted();
    static bool done = [] {
        RegisterObjectBindings();
        RegisterTransformBindings();
        RegisterRuntimeBindings();
        // The behaviour world numbers no tag manager class: made by hand, outside the factory.
        TagManager* tags = QUARN_NEW(TagManager, kMemBaseObject)(kMemBaseObject);
        tags->Reset();
        tags->RegisterDefaultTag(20000, "Enemy");
        SetManagerPtr(kTagManagerSlot, tags);
        return true;
    }();
    (void)done;
}

std::string Utf8(managed::String* text)
{
    if (text == nullptr)
        return "<null>";
    core::string s = ScriptingStringToCoreString(text);
    return std::string(s.c_str(), s.size());
}

std::string MessageOf(const managed::ManagedExceptionThrow& thrown)
{
    return thrown.exception->m_Message ? Utf8(thrown.exception->m_Message.Get()) : std::string();
}

managed::String* NewString(const char* utf8)
{
    return utf8 != nullptr ? ScriptingStringNew(utf8) : nullptr;
}

managed::Object* WrapperOf(::Object* object)
{
    return static_cast<managed::Object*>(GetScriptingWrapperForObject(object));
}
} // namespace bindingstest
