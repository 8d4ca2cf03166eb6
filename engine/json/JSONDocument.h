#pragma once
// The engine's binding of the JSON library: value and document types over UTF-8 with the
// engine's allocator, the in-situ and copying parses (NaN and the infinities accepted), the
// compact and pretty writers (NaN and the infinities written) into a TempAlloc buffer.
// Include only from engine/json and the JSON transfer headers: the library is heavy.
#include <cstddef>
#include "rapidjson/document.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/json/JSONAllocator.h"

typedef rapidjson::GenericValue<rapidjson::UTF8<>, JSONAllocator> JSONValue;
// A value's destructor frees the tree it holds, of any depth, with a heap list of the containers
// still to free instead of a call per level (the library's own recurses): so does everything
// that destroys a value (SetNull, the setters, assignment, a document, a failed parse). Declared
// before any use of the value type; defined in JSONDocument.cpp.
template <>
rapidjson::GenericValue<rapidjson::UTF8<>, JSONAllocator>::~GenericValue();

// Kind numbers of a value, as the library numbers them.
enum JSONValueKind
{
    kJSONNull = 0,
    kJSONFalse = 1,
    kJSONTrue = 2,
    kJSONObject = 3,
    kJSONArray = 4,
    kJSONString = 5,
    kJSONNumber = 6,
};

// No parse, write or read goes deeper than this many nested objects and arrays; deeper text
// fails to parse. Far above what the engine writes. The parse, the writers, the copy and the
// value's destructor keep their own heap stacks instead of recursing, so a value as deep as
// this costs no more call stack than a flat one: parses run on worker threads with small stacks.
const int kJSONMaxNestingDepth = 512;

class JSONDocument : public rapidjson::GenericDocument<rapidjson::UTF8<>, JSONAllocator, JSONAllocator>
{
public:
    typedef rapidjson::GenericDocument<rapidjson::UTF8<>, JSONAllocator, JSONAllocator> Base;

    JSONDocument() : Base(nullptr, 1024, nullptr) {}
    JSONDocument(const JSONDocument&) = delete;
    JSONDocument& operator=(const JSONDocument&) = delete;

    // `text` is writable and NUL-terminated; strings are decoded inside it and referenced, so
    // it must outlive the document. False (null root, error code and offset kept) on failure.
    bool ParseInSitu(char* text);
    // `text` is NUL-terminated and only read; decoded strings are copied into the document.
    bool ParseCopy(const char* text);

    bool HasParseError() const { return m_ParseResult.IsError(); }
    rapidjson::ParseErrorCode GetParseError() const { return m_ParseResult.Code(); }
    size_t GetErrorOffset() const { return m_ParseResult.Offset(); }

private:
    rapidjson::ParseResult m_ParseResult;
};

// The writers' output: characters under TempAlloc; one character at a time doubles the
// capacity when full (from 1), a reservation grows it to exactly the size plus the count (the
// writers reserve ahead instead, see ReserveAhead).
class JSONOutputBuffer
{
public:
    typedef char Ch;

    JSONOutputBuffer() : m_Chars(kMemTempAlloc) {}

    void Put(char c)
    {
        if (m_Chars.size() == m_Chars.capacity())
            m_Chars.reserve(m_Chars.capacity() == 0 ? 1 : m_Chars.capacity() * 2);
        m_Chars.push_back(c);
    }
    void Reserve(size_t count) { m_Chars.reserve(m_Chars.size() + count); }
    // The writers' reservation before each string: at least doubles the capacity when it grows,
    // as an exact one per string would copy the whole text once per string written.
    void ReserveAhead(size_t count)
    {
        size_t needed = m_Chars.size() + count;
        if (needed > m_Chars.capacity())
            m_Chars.reserve(needed > m_Chars.capacity() * 2 ? needed : m_Chars.capacity() * 2);
    }
    void Flush() {}
    void Clear() { m_Chars.clear(); }

    const char* GetData() const { return m_Chars.data(); }
    size_t GetSize() const { return m_Chars.size(); }
    size_t GetCapacity() const { return m_Chars.capacity(); }

private:
    dynamic_array<char> m_Chars;
};

// Found by argument-dependent lookup inside the library's writers.
inline void PutReserve(JSONOutputBuffer& buffer, size_t count)
{
    buffer.ReserveAhead(count);
}
inline void PutUnsafe(JSONOutputBuffer& buffer, char c)
{
    buffer.Put(c);
}

// Makes `target` an independent deep copy of `source` (strings copied), without recursing;
// `target`'s previous content is released first. `source` must not lie inside `target`.
void CopyJSONValue(JSONValue& target, const JSONValue& source, JSONAllocator& allocator);

// Writes `value` as compact text, or pretty with four spaces per level. False, with the
// buffer emptied, when the value nests deeper than kJSONMaxNestingDepth.
bool WriteJSONText(const JSONValue& value, bool pretty, JSONOutputBuffer& out);
// The same into an engine string (replacing its content; empty on failure).
bool WriteJSONText(const JSONValue& value, bool pretty, core::string& out);
