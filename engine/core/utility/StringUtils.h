#pragma once
// Free functions on text: printf-style and brace-placeholder formatting into engine strings,
// number conversions, byte sizes, ASCII comparisons, trimming, splitting and joining, and the
// process-wide copy buffer and file-time ticks. Results are engine strings under label String
// unless stated. Path functions are in PathUtils.h.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"

// Formatting ---------------------------------------------------------------------------------

// vsnprintf into a 10240-byte buffer; longer output is cut to 10239 characters.
core::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
core::string VFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// The same with the result under label TempAlloc, for short-lived results.
core::string FormatTemp(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Plain wrappers of snprintf and vsnprintf into a caller buffer: the C library's result.
int FormatBuffer(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int VFormatBuffer(char* buffer, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

// Expands "{0}".."{9}" with up to 10 texts given after the template and ended by a null:
// FormatWithArgs("{0} of {1}", a, b, nullptr). "{{" and "}}" write one brace; a placeholder
// whose index has no argument stays visible; "{" followed by a non-digit writes nothing.
core::string FormatWithArgs(const char* templateText, ...) __attribute__((sentinel));

// Numbers and text ---------------------------------------------------------------------------

core::string IntToString(int value);
core::string UnsignedIntToString(unsigned int value);
core::string Int64ToString(int64_t value);
core::string UInt64ToString(uint64_t value);
core::string DoubleToString(double value);
// atol: leading spaces, optional sign, decimal digits; 0 when there are none.
int64_t StringToInt(const char* text);
inline int64_t StringToInt(const core::string& text)
{
    return StringToInt(text.c_str());
}
// strtoull with base 10.
uint64_t StringToUInt64(const char* text);
inline uint64_t StringToUInt64(const core::string& text)
{
    return StringToUInt64(text.c_str());
}
// Optional sign, digits, optionally "." and fraction digits; no exponent, no spaces.
// consumed (may be null) receives the number of characters read.
float SimpleStringToFloat(const char* text, int* consumed = nullptr);
// Human-readable byte count under label TempAlloc: "511 B", "0.5 KB", "0.5 MB", "0.50 GB";
// "Unknown" for negative counts.
core::string FormatBytes(int64_t count);

// Comparison and search (ASCII; folding maps A-Z to a-z only) --------------------------------

inline char ToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
core::string ToLower(const core::string& text);
core::string ToUpper(const core::string& text);
void ToLowerInplace(core::string& text);
void ToUpperInplace(core::string& text);

int StrCmp(const char* a, const char* b);
int StrICmp(const char* a, const char* b);
int StrNICmp(const char* a, const char* b, size_t n);
inline int StrICmp(const core::string& a, const core::string& b)
{
    return StrICmp(a.c_str(), b.c_str());
}
bool BeginsWith(const char* text, const char* prefix);
inline bool BeginsWith(const core::string& text, const char* prefix)
{
    return BeginsWith(text.c_str(), prefix);
}
bool BeginsWithCaseInsensitive(const char* text, const char* prefix);
inline bool BeginsWithCaseInsensitive(const core::string& text, const char* prefix)
{
    return BeginsWithCaseInsensitive(text.c_str(), prefix);
}
bool EndsWith(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWith(const char* text, const char* suffix);
inline bool EndsWith(const core::string& text, const char* suffix)
{
    return EndsWith(text.c_str(), text.size(), suffix, strlen(suffix));
}
bool EndsWithCaseInsensitive(const char* text, size_t textLength, const char* suffix, size_t suffixLength);
bool EndsWithCaseInsensitive(const char* text, const char* suffix);
inline bool EndsWithCaseInsensitive(const core::string& text, const char* suffix)
{
    return EndsWithCaseInsensitive(text.c_str(), text.size(), suffix, strlen(suffix));
}
// One or more ASCII letters, then "://".
bool IsURL(const core::string& text);

// Trimming, splitting, joining ---------------------------------------------------------------

// The text between the first and the last character not in the set; empty when all are.
core::string Trim(const core::string& text, const char* characters = " \t");
// Appends the non-empty pieces between separators. maxParts n >= 2: after n - 1 pieces the
// rest (separators included) is the last piece; 1: the whole text when not empty; 0: no limit.
void Split(const core::string& text, char separator, dynamic_array<core::string>& parts, size_t maxParts = 0);
dynamic_array<core::string> SplitToVector(const char* characters, size_t length, char separator);
// a + separator + b when both are non-empty, else a + b.
core::string JoinWithSeparator(const core::string& a, char separator, const core::string& b);
core::string JoinWithSeparator(const core::string& a, const char* separator, const core::string& b);
core::string Concat(const char* a, const char* b);
// A copy of the string with one character appended, under the string's label.
core::string AppendChar(const core::string& text, char c);
void AppendRange(core::string& text, const char* first, const char* last);

// Services -----------------------------------------------------------------------------------

// The process-wide copy buffer (kept inside the process; not the system clipboard).
core::string GetSystemCopyBuffer();
void SetSystemCopyBuffer(const core::string& text);

// File times: 100-nanosecond intervals since 0001-01-01.
const int64_t kTicksAtUnixEpoch = 621355968000000000LL;
void SecondsToTicks(int64_t unixSeconds, int64_t* ticks);
void ClearTicks(int64_t* ticks);
