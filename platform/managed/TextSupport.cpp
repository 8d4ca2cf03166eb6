// The argument exceptions carry their parameter name, as the core library's do.
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace text_support_detail
{
[[noreturn]] void RaiseNamed(const char* className, const char* message, const char* paramName)
{
    Ref<Exception> e = NewException(GetCorlib(), "System", className, message);
    if (!e)
        RaiseException("System", className, message);
    if (paramName != nullptr)
        e->m_ParamName = String::NewUTF8(paramName);
    Raise(std::move(e));
}
} // namespace text_support_detail

void RaiseArgumentOutOfRange(const char* paramName, const char* message)
{
    text_support_detail::RaiseNamed("ArgumentOutOfRangeException",
                                    message != nullptr ? message : "Specified argument was out of the range of valid values.",
                                    paramName);
}

void RaiseArgumentNull(const char* paramName)
{
    text_support_detail::RaiseNamed("ArgumentNullException", "Value cannot be null.", paramName);
}

void RaiseArgument(const char* message, const char* paramName)
{
    text_support_detail::RaiseNamed("ArgumentException", message, paramName);
}

Class* EnsureCorlibExceptionClass(Image& corlib, const char* nameSpace, const char* name, const char* parentName)
{
    if (Class* existing = corlib.FindClass(nameSpace, name))
        return existing;
    Class* parent = corlib.FindClass("System", parentName);
    if (parent == nullptr)
        parent = Corlib().exception;
    Class* c = CreateClass(&corlib, nameSpace, name);
    c->parent = parent;
    c->instanceSize = Corlib().exception->instanceSize;
    c->factory = Corlib().exception->factory;
    return c;
}

void RaiseInvalidOperation(const char* message)
{
    RaiseException("System", "InvalidOperationException", message);
}
} // namespace managed
