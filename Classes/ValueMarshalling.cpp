#include "Classes/ValueMarshalling.h"

#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/Values.h"

#include <cmath>

namespace valuemarshalling_detail
{
const char kInvalidType[] = "Invalid key/value type.";

struct MarshallingClasses
{
    ScriptingClassPtr hashtable, arrayList, idictionary, ilist, string, dateTime;
    ScriptingClassPtr int32, int64, single, doubleClass, boolean, byte;
    ScriptingMethodPtr moveNext, getCurrent;
};

ScriptingClassPtr CorlibClass(ScriptingClassPtr fromRecord, const char* nameSpace, const char* name)
{
    return fromRecord != nullptr ? fromRecord : managed::GetCorlib()->FindClass(nameSpace, name);
}

// The engine's record of common classes when the scripting manager is up; the same classes
// from the core library otherwise (tools and tests that run without the manager).
MarshallingClasses GetClasses()
{
    CommonScriptingClasses none{};
    const ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    const CommonScriptingClasses& c = manager != nullptr ? manager->GetCommonClasses() : none;
    MarshallingClasses m;
    m.hashtable = CorlibClass(c.hashtableClass, "System.Collections", "Hashtable");
    m.arrayList = CorlibClass(c.arrayListClass, "System.Collections", "ArrayList");
    m.idictionary = CorlibClass(c.idictionaryClass, "System.Collections", "IDictionary");
    m.ilist = CorlibClass(c.ilistClass, "System.Collections", "IList");
    m.string = CorlibClass(c.stringClass, "System", "String");
    m.dateTime = CorlibClass(c.dateTimeClass, "System", "DateTime");
    m.int32 = CorlibClass(c.int32Class, "System", "Int32");
    m.int64 = CorlibClass(c.int64Class, "System", "Int64");
    m.single = CorlibClass(c.singleClass, "System", "Single");
    m.doubleClass = CorlibClass(c.doubleClass, "System", "Double");
    m.boolean = CorlibClass(c.booleanClass, "System", "Boolean");
    m.byte = CorlibClass(c.byteClass, "System", "Byte");
    m.moveNext = c.ienumeratorMoveNext;
    m.getCurrent = c.ienumeratorGetCurrent;
    if (m.moveNext == nullptr || m.getCurrent == nullptr)
    {
        ScriptingClassPtr enumerator = managed::GetCorlib()->FindClass("System.Collections", "IEnumerator");
        m.moveNext = GetScriptingMethodInClass(enumerator, "MoveNext", 0);
        m.getCurrent = GetScriptingMethodInClass(enumerator, "get_Current", 0);
    }
    return m;
}

[[noreturn]] void RaiseInvalidType()
{
    RaiseQuarnException(kInvalidType);
}

// By the plain name first, then by the explicit interface name.
ScriptingMethodPtr FindGetter(ScriptingClassPtr klass, const char* plain, const char* explicitName, int params)
{
    if (ScriptingMethodPtr m = GetScriptingMethodInClass(klass, plain, params))
        return m;
    return explicitName != nullptr ? GetScriptingMethodInClass(klass, explicitName, params) : nullptr;
}

// The class's own method, else the interface's (which dispatches on the object).
ScriptingMethodPtr ClassOrInterfaceMethod(ScriptingClassPtr klass, const char* plain, const char* explicitName,
                                          ScriptingClassPtr iface, int params)
{
    if (ScriptingMethodPtr m = FindGetter(klass, plain, explicitName, params))
        return m;
    return iface != nullptr ? GetScriptingMethodInClass(iface, plain, params) : nullptr;
}

ScriptingMethodPtr RequireMethod(ScriptingMethodPtr m)
{
    if (m == nullptr)
        RaiseInvalidType();
    return m;
}

// The enumerator class's own method, else IEnumerator's (which dispatches on the object).
ScriptingMethodPtr EnumeratorMethod(ScriptingClassPtr klass, const char* name, ScriptingMethodPtr interfaceMethod)
{
    ScriptingMethodPtr m = GetScriptingMethodInClass(klass, name, 0);
    return RequireMethod(m != nullptr ? m : interfaceMethod);
}

bool InvokeBool(ScriptingMethodPtr method, ScriptingObjectPtr object)
{
    ScriptingObjectPtr result = InvokeManagedMethod(method, object);
    return result != nullptr && *static_cast<const uint8_t*>(ScriptingObjectUnbox(result)) != 0;
}

template <typename T>
T InvokeValue(ScriptingMethodPtr method, ScriptingObjectPtr object, void** arguments = nullptr)
{
    ScriptingObjectPtr result = InvokeManagedMethod(method, object, arguments);
    if (result == nullptr)
        RaiseInvalidType();
    return *static_cast<const T*>(ScriptingObjectUnbox(result));
}

void AddToCollection(ScriptingMethodPtr add, ScriptingObjectPtr collection, ScriptingObjectPtr a, ScriptingObjectPtr b)
{
    void* arguments[2] = {a, b};
    InvokeManagedMethod(add, collection, arguments);
}

ScriptingObjectPtr NewCollection(ScriptingClassPtr klass)
{
    ScriptingObjectPtr object = ScriptingObjectNew(klass);
    if (object == nullptr)
        RaiseInvalidType();
    return object;
}

ScriptingObjectPtr DateFromSeconds(const MarshallingClasses& k, double seconds)
{
    // The tick count is made without overflow; one outside the managed range reaches the
    // constructor as such, so the script sees DateTime's own exception.
    double scaled = seconds * 10000000.0;
    int64_t ticks;
    if (!(scaled > -9.0e18 && scaled < 9.0e18))
        ticks = scaled > 0 ? INT64_MAX : -1;
    else if (__builtin_add_overflow(int64_t(scaled), kPlatformReferenceDateTicks, &ticks))
        ticks = INT64_MAX;
    ScriptingMethodPtr ctor = RequireMethod(GetScriptingMethodInClass(k.dateTime, ".ctor", 1));
    void* arguments[1] = {&ticks};
    return InvokeManagedMethod(ctor, nullptr, arguments);
}

ScriptingObjectPtr ManagedNumber(const MarshallingClasses& k, const pal::NumberValue& n)
{
    const std::string& e = n.Encoding();
    if (e.size() != 1)
        return nullptr;
    switch (e[0])
    {
    case 'c':
    {
        bool v = n.BoolValue();
        return ScriptingObjectBox(k.boolean, &v);
    }
    case 'd':
    {
        double v = n.DoubleValue();
        return ScriptingObjectBox(k.doubleClass, &v);
    }
    case 'f':
    {
        float v = n.FloatValue();
        return ScriptingObjectBox(k.single, &v);
    }
    case 'i':
    {
        int32_t v = n.Int32Value();
        return ScriptingObjectBox(k.int32, &v);
    }
    case 'q':
    {
        int64_t v = n.Int64Value();
        return ScriptingObjectBox(k.int64, &v);
    }
    default:
        return nullptr;
    }
}

// Calls visit(element) for each element the enumerator gives.
template <typename Visit>
void Enumerate(const MarshallingClasses& k, ScriptingObjectPtr enumerator, Visit visit)
{
    if (enumerator == nullptr)
        RaiseInvalidType();
    ScriptingClassPtr klass = ScriptingObjectGetClass(enumerator);
    ScriptingMethodPtr moveNext = EnumeratorMethod(klass, "MoveNext", k.moveNext);
    ScriptingMethodPtr current = EnumeratorMethod(klass, "get_Current", k.getCurrent);
    while (InvokeBool(moveNext, enumerator))
        visit(InvokeManagedMethod(current, enumerator));
}

std::shared_ptr<pal::Value> PlatformListFromManaged(const MarshallingClasses& k, ScriptingObjectPtr list)
{
    ScriptingClassPtr klass = ScriptingObjectGetClass(list);
    ScriptingMethodPtr count = RequireMethod(ClassOrInterfaceMethod(
        klass, "get_Count", "System.Collections.Generic.ICollection`1.get_Count",
        managed::GetCorlib()->FindClass("System.Collections", "ICollection"), 0));
    ScriptingMethodPtr getEnumerator = RequireMethod(ClassOrInterfaceMethod(
        klass, "GetEnumerator", "System.Collections.Generic.IEnumerable`1.GetEnumerator",
        managed::GetCorlib()->FindClass("System.Collections", "IEnumerable"), 0));
    int32_t n = InvokeValue<int32_t>(count, list);
    bool bytes = false;
    if (n > 0)
    {
        ScriptingMethodPtr item = RequireMethod(
            ClassOrInterfaceMethod(klass, "get_Item", "System.Collections.Generic.IList`1.get_Item", k.ilist, 1));
        int32_t index = 0;
        void* arguments[1] = {&index};
        ScriptingObjectPtr first = InvokeManagedMethod(item, list, arguments);
        bytes = first != nullptr && ScriptingObjectGetClass(first) == k.byte;
    }
    ScriptingObjectPtr enumerator = InvokeManagedMethod(getEnumerator, list);
    if (bytes)
    {
        auto data = std::make_shared<pal::DataValue>(std::vector<uint8_t>(size_t(n), 0));
        size_t at = 0;
        Enumerate(k, enumerator, [&](ScriptingObjectPtr element) {
            if (element == nullptr || ScriptingObjectGetClass(element) != k.byte)
                RaiseInvalidType();
            uint8_t b = *static_cast<const uint8_t*>(ScriptingObjectUnbox(element));
            // A list that grew while enumerating is caught by its own version check; the data
            // keeps the count it was made with.
            if (at < data->Bytes().size())
                data->MutableBytes()[at] = b;
            ++at;
        });
        return data;
    }
    auto array = std::make_shared<pal::ArrayValue>();
    Enumerate(k, enumerator, [&](ScriptingObjectPtr element) { array->Add(PlatformObjectFromManagedValue(element)); });
    return array;
}
} // namespace valuemarshalling_detail

ScriptingObjectPtr InvokeManagedMethod(ScriptingMethodPtr method, ScriptingObjectPtr object, void** arguments)
{
    void* target = object;
    if (object != nullptr && ScriptingClassIsValueType(ScriptingObjectGetClass(object)))
        target = ScriptingObjectUnbox(object);
    managed::Ref<managed::Exception> exception;
    managed::Ref<managed::Object> result = method->Invoke(target, arguments, exception);
    if (exception)
        throw managed::ManagedExceptionThrow{exception};
    return managed::KeepLocal(result);
}

ScriptingObjectPtr ManagedHashtableFromPlatformDictionary(const pal::DictionaryValue* dictionary)
{
    using namespace valuemarshalling_detail;
    MarshallingClasses k = GetClasses();
    ScriptingObjectPtr table = NewCollection(k.hashtable);
    ScriptingMethodPtr add = RequireMethod(GetScriptingMethodInClass(k.hashtable, "Add", 2));
    if (dictionary == nullptr)
        return table;
    for (const pal::DictionaryValue::Entry& entry : dictionary->Entries())
    {
        const pal::StringValue* key = pal::AsString(entry.first.get());
        if (key == nullptr)
            RaiseInvalidType();
        ScriptingObjectPtr value = ManagedValueFromPlatformObject(entry.second.get());
        std::optional<std::string> text = key->UTF8();
        if (text && value != nullptr)
            AddToCollection(add, table, ScriptingStringNewLength(text->data(), int(text->size())), value);
    }
    return table;
}

ScriptingObjectPtr ManagedValueFromPlatformObject(const pal::Value* object)
{
    using namespace valuemarshalling_detail;
    if (object == nullptr)
        return nullptr;
    MarshallingClasses k = GetClasses();
    switch (object->Kind())
    {
    case pal::ValueKind::kDictionary:
        return ManagedHashtableFromPlatformDictionary(pal::AsDictionary(object));
    case pal::ValueKind::kArray:
    {
        ScriptingObjectPtr list = NewCollection(k.arrayList);
        ScriptingMethodPtr add = RequireMethod(GetScriptingMethodInClass(k.arrayList, "Add", 1));
        for (const pal::ValueRef& element : pal::AsArray(object)->Elements())
            if (ScriptingObjectPtr value = ManagedValueFromPlatformObject(element.get()))
            {
                void* arguments[1] = {value};
                InvokeManagedMethod(add, list, arguments);
            }
        return list;
    }
    case pal::ValueKind::kString:
    {
        std::optional<std::string> text = pal::AsString(object)->UTF8();
        if (!text)
            return nullptr;
        return reinterpret_cast<ScriptingObjectPtr>(ScriptingStringNewLength(text->data(), int(text->size())));
    }
    case pal::ValueKind::kData:
    {
        ScriptingObjectPtr list = NewCollection(k.arrayList);
        ScriptingMethodPtr add = RequireMethod(GetScriptingMethodInClass(k.arrayList, "Add", 1));
        for (uint8_t b : pal::AsData(object)->Bytes())
        {
            void* arguments[1] = {ScriptingObjectBox(k.byte, &b)};
            InvokeManagedMethod(add, list, arguments);
        }
        return list;
    }
    case pal::ValueKind::kDate:
        return DateFromSeconds(k, pal::AsDate(object)->SecondsSinceReferenceDate());
    case pal::ValueKind::kNumber:
        return ManagedNumber(k, *pal::AsNumber(object));
    default:
        RaiseInvalidType();
    }
}

std::shared_ptr<pal::DictionaryValue> PlatformDictionaryFromManaged(ScriptingObjectPtr dictionary)
{
    using namespace valuemarshalling_detail;
    if (dictionary == nullptr)
        return nullptr;
    MarshallingClasses k = GetClasses();
    ScriptingClassPtr klass = ScriptingObjectGetClass(dictionary);
    ScriptingMethodPtr getEnumerator = RequireMethod(ClassOrInterfaceMethod(
        klass, "GetEnumerator", nullptr, managed::GetCorlib()->FindClass("System.Collections", "IEnumerable"), 0));
    ScriptingObjectPtr enumerator = InvokeManagedMethod(getEnumerator, dictionary);
    if (enumerator == nullptr)
        RaiseInvalidType();
    ScriptingClassPtr enumeratorClass = ScriptingObjectGetClass(enumerator);
    ScriptingMethodPtr moveNext = EnumeratorMethod(enumeratorClass, "MoveNext", k.moveNext);
    ScriptingMethodPtr keyGetter =
        FindGetter(enumeratorClass, "get_Key", "System.Collections.IDictionaryEnumerator.get_Key", 0);
    ScriptingMethodPtr valueGetter =
        FindGetter(enumeratorClass, "get_Value", "System.Collections.IDictionaryEnumerator.get_Value", 0);

    auto result = std::make_shared<pal::DictionaryValue>();
    while (InvokeBool(moveNext, enumerator))
    {
        ScriptingObjectPtr key;
        ScriptingObjectPtr value;
        if (keyGetter != nullptr && valueGetter != nullptr)
        {
            key = InvokeManagedMethod(keyGetter, enumerator);
            value = InvokeManagedMethod(valueGetter, enumerator);
        }
        else
        {
            // This core library's enumerators give the entry (DictionaryEntry or
            // KeyValuePair) as the current element instead of answering the entry getters.
            ScriptingObjectPtr entry =
                InvokeManagedMethod(EnumeratorMethod(enumeratorClass, "get_Current", k.getCurrent), enumerator);
            if (entry == nullptr)
                RaiseInvalidType();
            ScriptingClassPtr entryClass = ScriptingObjectGetClass(entry);
            key = InvokeManagedMethod(RequireMethod(GetScriptingMethodInClass(entryClass, "get_Key", 0)), entry);
            value = InvokeManagedMethod(RequireMethod(GetScriptingMethodInClass(entryClass, "get_Value", 0)), entry);
        }
        if (key == nullptr || ScriptingObjectGetClass(key) != k.string)
            RaiseInvalidType();
        std::shared_ptr<pal::StringValue> platformKey = PlatformStringFromManagedString(static_cast<ScriptingStringPtr>(key));
        std::shared_ptr<pal::Value> platformValue = PlatformObjectFromManagedValue(value);
        if (platformKey && platformValue)
            result->Set(platformKey, platformValue);
    }
    return result;
}

std::shared_ptr<pal::Value> PlatformObjectFromManagedValue(ScriptingObjectPtr object)
{
    using namespace valuemarshalling_detail;
    if (object == nullptr)
        return nullptr;
    MarshallingClasses k = GetClasses();
    ScriptingClassPtr klass = ScriptingObjectGetClass(object);
    if (ScriptingClassIsSubclassOf(klass, k.idictionary))
        return PlatformDictionaryFromManaged(object);
    // Arrays are lists to scripts, though this core library does not list the interface on
    // their classes; the interface's members accept them.
    if (ScriptingClassIsSubclassOf(klass, k.ilist) || klass->kind == managed::kClassKindArray)
        return PlatformListFromManaged(k, object);
    if (klass == k.string)
        return PlatformStringFromManagedString(static_cast<ScriptingStringPtr>(object));
    if (klass == k.dateTime)
    {
        ScriptingObjectPtr universal =
            InvokeManagedMethod(RequireMethod(GetScriptingMethodInClass(k.dateTime, "ToUniversalTime", 0)), object);
        int64_t ticks = InvokeValue<int64_t>(RequireMethod(GetScriptingMethodInClass(k.dateTime, "get_Ticks", 0)), universal);
        return std::make_shared<pal::DateValue>(double(ticks - kPlatformReferenceDateTicks) / 10000000.0);
    }
    const void* v = ScriptingObjectUnbox(object);
    if (klass == k.int32)
        return pal::NumberValue::Int32(*static_cast<const int32_t*>(v));
    if (klass == k.int64)
        return pal::NumberValue::Int64(*static_cast<const int64_t*>(v));
    if (klass == k.single)
        return pal::NumberValue::Float(*static_cast<const float*>(v));
    if (klass == k.doubleClass)
        return pal::NumberValue::Double(*static_cast<const double*>(v));
    if (klass == k.boolean)
        return pal::NumberValue::Bool(*static_cast<const uint8_t*>(v) != 0);
    RaiseInvalidType();
}

std::shared_ptr<pal::StringValue> PlatformStringFromManagedString(ScriptingStringPtr string)
{
    if (string == nullptr)
        return nullptr;
    const managed::String* s = reinterpret_cast<const managed::String*>(string);
    return std::make_shared<pal::StringValue>(std::u16string(s->GetChars(), size_t(s->GetLength())));
}

core::string CoreStringFromPlatformString(const pal::StringValue* string)
{
    if (string == nullptr)
        return core::string(kMemString);
    std::optional<std::string> text = string->UTF8();
    if (!text)
        return core::string(kMemString);
    return core::string(text->data(), text->size(), kMemString);
}

std::shared_ptr<pal::StringValue> PlatformStringFromCoreString(const core::string& text)
{
    std::shared_ptr<pal::StringValue> s = pal::StringValue::FromUTF8(text.c_str(), text.size());
    return s ? s : pal::StringValue::Empty();
}

std::shared_ptr<pal::StringValue> PlatformStringFromCoreString(const char* text)
{
    std::shared_ptr<pal::StringValue> s = text != nullptr ? pal::StringValue::FromUTF8(text, std::strlen(text)) : nullptr;
    return s ? s : pal::StringValue::Empty();
}

ScriptingArrayPtr StringVectorToScriptingArray(const std::vector<core::string>& strings)
{
    ScriptingClassPtr stringClass = valuemarshalling_detail::GetClasses().string;
    ScriptingArrayPtr array = ScriptingArrayNew(stringClass, 8, strings.size());
    for (size_t i = 0; i < strings.size(); ++i)
        ScriptingArraySetRef(array, int32_t(i),
                             reinterpret_cast<ScriptingObjectPtr>(
                                 ScriptingStringNewLength(strings[i].c_str(), int(strings[i].size()))));
    return array;
}
