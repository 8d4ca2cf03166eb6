#include "engine/scripting/api/SetupCoroutine.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Enumerator.h"
#include "platform/managed/Format.h"
#include "platform/managed/Reflection.h"
#include "platform/managed/TextSupport.h"

namespace QuarnEngine
{
const char* const SetupCoroutine::kZeroAddressMessage = "The address of the move-next result must not be zero.";

namespace setupcoroutine_detail
{
// MoveNext through the enumerator interface: the C++ interface when the object has it, else
// the registered MoveNext override of its class.
bool MoveNextOf(managed::Object* enumerator)
{
    if (enumerator == nullptr)
        managed::ThrowNullReference();
    // A coroutine steps the same enumerator type frame after frame: the answer of the (slow,
    // name-comparing) dynamic cast is kept for the last dynamic type seen on this thread.
    thread_local const std::type_info* lastType = nullptr;
    thread_local bool lastIsEnumerator = false;
    const std::type_info* type = &typeid(*enumerator);
    if (type != lastType)
    {
        lastIsEnumerator = dynamic_cast<managed::IEnumerator*>(enumerator) != nullptr;
        lastType = type;
    }
    if (lastIsEnumerator)
        return static_cast<managed::IEnumerator*>(enumerator)->MoveNext();
    managed::Class* klass = enumerator->GetClass();
    managed::Method* moveNext = nullptr;
    if (klass != nullptr && klass->IsSubclassOf(managed::Corlib().enumerator, true))
        moveNext = managed::GetVirtualMethod(enumerator, managed::FindMethod(managed::Corlib().enumerator, "MoveNext", 0));
    // Only a class's own override can be called on an object that is no C++ enumerator.
    if (moveNext == nullptr || moveNext->owner == managed::Corlib().enumerator)
        managed::RaiseException("System", "InvalidCastException", "Specified cast is not valid.");
    managed::Ref<managed::Exception> error;
    managed::Ref<managed::Object> result = moveNext->Invoke(enumerator, nullptr, error);
    if (error)
        managed::Raise(error);
    return result && managed::Unbox<bool>(result.Get());
}

// Whether the arguments bind to the method's parameters as reflection's default binder does.
bool ArgumentsBind(const managed::Method* method, managed::Array* args)
{
    int count = args != nullptr ? int(args->GetLength()) : 0;
    if (method->GetParamCount() != count)
        return false;
    for (int i = 0; i < count; ++i)
    {
        managed::Class* parameter = method->parameters[size_t(i)];
        managed::Object* argument = args->GetRef(i);
        alignas(16) uint64_t slot[8] = {};
        void* out = nullptr;
        if (parameter != nullptr && parameter->IsValueType() && parameter->instanceSize > int32_t(sizeof(slot)))
        {
            if (argument == nullptr || argument->GetClass() != parameter)
                return false;
            continue;
        }
        if (!managed::BindArgument(parameter, argument, slot, out))
            return false;
    }
    return true;
}
} // namespace setupcoroutine_detail

void SetupCoroutine::InvokeMoveNext(managed::Object* enumerator, void* returnValueAddress)
{
    if (returnValueAddress == nullptr)
        managed::RaiseArgument(kZeroAddressMessage, "returnValueAddress");
    bool more = setupcoroutine_detail::MoveNextOf(enumerator);
    *static_cast<uint8_t*>(returnValueAddress) = more ? 1 : 0;
}

managed::Ref<managed::Object> SetupCoroutine::InvokeMember(managed::Object* behaviour, managed::String* name,
                                                           managed::Object* variable)
{
    if (behaviour == nullptr)
        managed::ThrowNullReference();
    if (name == nullptr)
        managed::RaiseArgumentNull("name");
    managed::Ref<managed::Array> args;
    if (variable != nullptr)
    {
        args = managed::Array::New(managed::Corlib().object, 1);
        if (!args)
            managed::RaiseException("System", "OutOfMemoryException", nullptr);
        args->SetRef(0, variable);
    }
    // Type.InvokeMember: the lookup flags without the invoke-method bit.
    const int32_t lookup = kInvokeMemberFlags & (managed::kBindingInstance | managed::kBindingPublic |
                                                 managed::kBindingNonPublic);
    managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(behaviour->GetClass());
    managed::Ref<managed::Array> methods = managed::TypeGetMethods(type.Get(), lookup);
    managed::MethodInfo* match = nullptr;
    managed::Ref<managed::Object> keep;
    for (uint64_t i = 0; methods && i < methods->GetLength(); ++i)
    {
        managed::MethodInfo* info = static_cast<managed::MethodInfo*>(methods->GetRef(int64_t(i)));
        managed::Ref<managed::String> methodName = info->get_Name();
        if (!methodName || !methodName->Equals(name) ||
            !setupcoroutine_detail::ArgumentsBind(info->GetMethod(), args.Get()))
            continue;
        if (match != nullptr)
            managed::RaiseException("System.Reflection", "AmbiguousMatchException", "Ambiguous match found.");
        match = info;
    }
    if (match == nullptr)
    {
        char* typeName = managed::GetTypeFullName(behaviour->GetClass());
        std::string text = std::string("Method '") + (typeName != nullptr ? typeName : "") + "." +
                           managed::Utf8Of(managed::ViewOf(name)) + "' not found.";
        managed::FreeRuntimeMemory(typeName);
        managed::RaiseMissingMethodException(text.c_str());
    }
    return match->Invoke(behaviour, args.Get());
}

void RegisterSetupCoroutine()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* c = MakeStaticClass(image, "QuarnEngine", "SetupCoroutine");
        managed::Method* moveNext = managed::AddMethod(c, "InvokeMoveNext", &SetupCoroutine::InvokeMoveNext);
        moveNext->parameters[0] = managed::Corlib().enumerator;
        managed::AddMethod(c, "InvokeMember", &SetupCoroutine::InvokeMember);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine
