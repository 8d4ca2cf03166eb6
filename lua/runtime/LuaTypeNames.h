#pragma once
// LuaTypeNames: readable, source-style names of runtime classes for the bridge's messages
// (arrays with bracket suffixes of any rank, generics with their arguments, short names of
// the built-in types), and three small type utilities of the push and registration code.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
class Delegate;
}

namespace VelmoraLua
{
class LuaTypeNames
{
public:
    // A null class raises NullReferenceException. By-ref parameters are recorded with their
    // element class (Method::byRefParameters marks them), so their name is the element's.
    static managed::Ref<managed::String> GetDisplayName(const managed::Class* type);
    static managed::Ref<managed::String> GetGenericDisplayName(const managed::Class* type);
    static managed::Ref<managed::String> GetArraySuffix(const managed::Class* arrayType);
    static managed::Ref<managed::String> GetShortName(const managed::Class* type);
    // `count` names from `start`; an index outside the list raises IndexOutOfRangeException.
    static managed::Ref<managed::Array> GetDisplayNames(const managed::Class* const* types, int32_t typeCount,
                                                        int32_t start, int32_t count);
    static managed::Ref<managed::String> JoinQualified(const managed::String* outer, const managed::String* inner);

    // A boxed built-in number as a double (0 for any other type); null raises.
    static double NumberToDouble(const managed::Object* boxed);
    // The base a wrapped class is registered under; null for structures and for static
    // classes directly under the root object type.
    static managed::Class* GetRegistrationBase(const managed::Class* type);
    // The delegate in the named instance or static field (null when it holds none); a missing
    // field raises NullReferenceException, a non-delegate value InvalidCastException.
    static managed::Ref<managed::Delegate> GetEventDelegate(managed::Object* target, const managed::Class* type,
                                                            const char* fieldName);
};
} // namespace VelmoraLua
