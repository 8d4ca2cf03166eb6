#pragma once
// Invariant-culture formatting and parsing of the primitive numbers, as the core library's
// ToString(format) and Parse do: the standard formats "C", "D", "E", "F", "G", "N", "P",
// "R", "X" (each with an optional precision, either case) and custom patterns ("0.00",
// "#,##0", "0.#%", sections split by ';'). A null or empty format is the default form
// ("G"). Bad formats and bad input raise System.FormatException, values out of range
// System.OverflowException; nothing crashes on any input.
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/managed/Object.h"

namespace managed
{
class String;

// ---- formatting: append the text of the value to `out` ---------------------------------
// `byteSize` is the integer's width (1, 2, 4, 8): "X" of a negative value shows that many
// bytes of two's complement, as the core library does for each type.
void AppendFormattedSigned(std::u16string& out, int64_t value, int byteSize, std::u16string_view format);
void AppendFormattedUnsigned(std::u16string& out, uint64_t value, std::u16string_view format);
void AppendFormattedDouble(std::u16string& out, double value, std::u16string_view format);
void AppendFormattedSingle(std::u16string& out, float value, std::u16string_view format);
// "True" / "False".
void AppendFormattedBoolean(std::u16string& out, bool value);

// Managed-string forms (format may be null). Never null unless memory runs out.
Ref<String> FormatSigned(int64_t value, int byteSize, const String* format);
Ref<String> FormatUnsigned(uint64_t value, const String* format);
Ref<String> FormatDouble(double value, const String* format);
Ref<String> FormatSingle(float value, const String* format);

// ---- parsing ------------------------------------------------------------------------------
// Integers: optional surrounding white space and a leading sign, decimal digits. Raises
// FormatException on anything else and OverflowException outside [minValue, maxValue];
// `typeName` ("Int32") names the type in the overflow message.
int64_t ParseSigned(std::u16string_view text, int64_t minValue, int64_t maxValue, const char* typeName);
uint64_t ParseUnsigned(std::u16string_view text, uint64_t maxValue, const char* typeName);
// Hexadecimal digits only (the HexNumber style): the bits as they stand, width checked.
uint64_t ParseHex(std::u16string_view text, int byteSize, const char* typeName);
// Floating point: white space, sign, digits with ',' group separators, '.', exponent; the
// symbols "NaN", "Infinity", "-Infinity". A finite text beyond the type's range raises
// OverflowException.
double ParseDouble(std::u16string_view text);
float ParseSingle(std::u16string_view text);
// "True" / "False" in any case, with surrounding white space.
bool ParseBoolean(std::u16string_view text);

// The Try forms: false instead of raising, `result` untouched on failure.
bool TryParseSigned(std::u16string_view text, int64_t minValue, int64_t maxValue, int64_t& result);
bool TryParseUnsigned(std::u16string_view text, uint64_t maxValue, uint64_t& result);
bool TryParseDouble(std::u16string_view text, double& result);
bool TryParseSingle(std::u16string_view text, float& result);
bool TryParseBoolean(std::u16string_view text, bool& result);

// Managed-string forms: a null string raises ArgumentNullException ("s").
int32_t ParseInt32(const String* s);
int64_t ParseInt64(const String* s);
double ParseDouble(const String* s);
float ParseSingle(const String* s);

// ---- exceptions ---------------------------------------------------------------------------
// "Input string was not in a correct format."
[[noreturn]] void RaiseFormatException(const char* message = nullptr);
// "Value was either too large or too small for an Int32." (the article follows the name).
[[noreturn]] void RaiseOverflowException(const char* typeName);
// Raises the core library exception (namespace, name) whose parent is the "System" class
// named (start-up registers any such class the registry lacks).
[[noreturn]] void RaiseCorlibException(const char* nameSpace, const char* name, const char* parentName,
                                       const char* message);

// ---- helpers shared by the text classes -----------------------------------------------
std::u16string_view ViewOf(const String* s);
Ref<String> NewString(std::u16string_view text);
// UTF-16 from and to UTF-8 (ill-formed input becomes U+FFFD).
std::u16string U16(std::string_view utf8);
std::string Utf8Of(std::u16string_view text);
// A managed string as UTF-8; null gives "".
std::string Utf8Of(const String* s);

} // namespace managed
