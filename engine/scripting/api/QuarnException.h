#pragma once
// QuarnEngine.QuarnException: the engine's own exception (a System.SystemException) with the
// result code 0x80004003.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class QuarnException : public managed::Exception
{
public:
    static const int32_t kResultCode = int32_t(0x80004003u);
    static const char* const kDefaultMessage;

    QuarnException();
    explicit QuarnException(const managed::String* message);
    QuarnException(const managed::String* message, managed::Exception* innerException);

    static managed::Class* StaticClass();
    // The result code; the core library's exceptions keep none, so this class carries it.
    int32_t m_HResult = kResultCode;
    int32_t get_HResult() const { return m_HResult; }
};

// Makes the class record in "QuarnEngine.dll" (once).
managed::Class* RegisterQuarnException(managed::Image& image);
} // namespace QuarnEngine
