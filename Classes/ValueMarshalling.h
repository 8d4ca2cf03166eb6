#pragma once
// Conversions between managed values and the platform's value objects (pal/Values.h), both
// ways and recursively, and the small string bridges of the platform layer. Anything outside
// the type rules raises QuarnEngine.QuarnException "Invalid key/value type." into the calling
// script; the partly built container is dropped. Main thread, from script calls.
#include <memory>
#include <vector>
#include "engine/core/containers/String.h"
#include "engine/scripting/ScriptingTypes.h"

namespace pal
{
class Value;
class DictionaryValue;
class StringValue;
} // namespace pal

// Ticks from year 1 to the platform's reference date 2001-01-01.
const int64_t kPlatformReferenceDateTicks = 631139040000000000LL;

// Dictionary, array, string, data, date or number to the managed value; null for a number
// with an encoding outside "c", "d", "f", "i", "q" (and for a string without UTF-8 text).
// Raises for any other object. A null object gives null.
ScriptingObjectPtr ManagedValueFromPlatformObject(const pal::Value* object);
// A new Hashtable; an empty one for a null dictionary. Raises for a key that is not a string.
ScriptingObjectPtr ManagedHashtableFromPlatformDictionary(const pal::DictionaryValue* dictionary);

// IDictionary, IList, String, DateTime and the boxed Int32, Int64, Single, Double and Boolean
// to the platform value; null for a null object. Raises for anything else.
std::shared_ptr<pal::Value> PlatformObjectFromManagedValue(ScriptingObjectPtr object);
// The object must implement IDictionary. A null object gives null (a script assigning null).
std::shared_ptr<pal::DictionaryValue> PlatformDictionaryFromManaged(ScriptingObjectPtr dictionary);

// Null for a null managed string; its code units are kept as they are.
std::shared_ptr<pal::StringValue> PlatformStringFromManagedString(ScriptingStringPtr string);
// Empty (memory label String) for a null string or one without UTF-8 text.
core::string CoreStringFromPlatformString(const pal::StringValue* string);
// The empty platform string for null text or text that is not valid UTF-8.
std::shared_ptr<pal::StringValue> PlatformStringFromCoreString(const core::string& text);
std::shared_ptr<pal::StringValue> PlatformStringFromCoreString(const char* text);
// A new managed string array, element i made from strings[i] with its stored length.
ScriptingArrayPtr StringVectorToScriptingArray(const std::vector<core::string>& strings);

// Calls the method with the arguments (null: none) on the object, on its unboxed value when the
// object's class is a value type; a managed exception continues into the calling script.
ScriptingObjectPtr InvokeManagedMethod(ScriptingMethodPtr method, ScriptingObjectPtr object, void** arguments = nullptr);
