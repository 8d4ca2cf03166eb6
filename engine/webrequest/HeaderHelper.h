#pragma once
// Header sets of requests and responses, and the response records of a request's attempts.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"

struct HeaderPair
{
    core::string name;
    core::string value;
};

// Ordered name/value pairs; names match without regard to ASCII letter case and keep the
// case in which they were first added.
class HeaderHelper
{
public:
    HeaderHelper();

    // The stored value or null.
    const core::string* Find(const char* name) const;
    // Appends, replaces or joins with "," (no checks).
    void SetUnchecked(const core::string& name, const core::string& value, bool replace);
    void SetUnchecked(const char* name, const char* value, bool replace);
    // 32 (bad name), 33 (bad value), 34 (a name the system sets), else SetUnchecked and 0.
    int32_t SetHeader(const core::string& name, const core::string& value, bool replace);
    int32_t SetHeader(const char* name, const char* value, bool replace);
    // Removes the header of that name; false when there is none.
    bool Remove(const char* name);
    // Adds the headers of a response header text (one "name: value" per line).
    void ParseHeaderText(const char* text, size_t length);
    void ParseHeaderText(const core::string& text) { ParseHeaderText(text.c_str(), text.size()); }
    dynamic_array<core::string> GetNames() const;

    size_t Count() const { return m_Headers.size(); }
    const HeaderPair& At(size_t i) const { return m_Headers[i]; }
    void Clear() { m_Headers.clear(); }

    static bool IsValidHeaderName(const char* name, size_t length);
    static bool IsValidHeaderValue(const char* name, const char* value, size_t length);
    // One of the 18 names or the two prefixes that callers may not set.
    static bool IsForbiddenHeaderName(const char* name);

private:
    HeaderPair* FindPair(const char* name, size_t length);
    dynamic_array<HeaderPair> m_Headers;
};

// One transmission attempt: its status code and response headers.
class StatusHelper
{
public:
    int64_t GetCode() const { return m_Code; }
    void SetCode(int64_t code) { m_Code = code; }
    bool IsError() const { return m_Code > 399; }
    bool IsFinal() const { return !IsRedirect() && m_Code != 100 && m_Code != 101; }
    bool IsRedirect() const { return IsRedirectCode(m_Code); }
    static bool IsRedirectCode(int64_t code) { return code >= 300 && code <= 308 && code != 304 && code != 306; }

    HeaderHelper& GetHeaders() { return m_Headers; }
    const HeaderHelper& GetHeaders() const { return m_Headers; }

private:
    int64_t m_Code = 0;
    HeaderHelper m_Headers;
    core::string m_Text;
};

// The records of a request's attempts; the last is the request's response. Written by the
// worker and the connection threads while scripts read: every access takes the lock, and
// readers get copies.
class ResponseHelper
{
public:
    ResponseHelper();

    // Appends a zeroed record; answers its index.
    size_t AppendRecord();
    size_t Count() const;
    // -1 when there is no record.
    int64_t GetLastCode() const;
    void SetCode(size_t index, int64_t code);
    int64_t GetCode(size_t index) const;
    // Parses a header text into the record's headers.
    void ParseHeaders(size_t index, const char* text, size_t length);
    // A copy of a header value of a record (false when missing).
    bool FindHeader(size_t index, const char* name, core::string* value) const;
    bool FindLastHeader(const char* name, core::string* value) const;
    // Copies of the last record's headers (empty when there is none).
    HeaderHelper CopyLastHeaders() const;
    bool IsLastFinal() const;
    bool IsLastRedirect() const;

private:
    mutable Mutex m_Lock;
    dynamic_array<StatusHelper> m_Records;
};
