#pragma once
// QuarnEngine.QuarnLogWriter: the text writer installed as the console's standard output, so
// whatever managed code writes to the console ends in the engine log. ClassLibraryInitializer
// is what the native start-up calls by name to install it.
#include "platform/managed/Console.h"

namespace QuarnEngine
{
class QuarnLogWriter : public managed::TextWriter
{
    MANAGED_OBJECT(QuarnLogWriter)
public:
    // One internal call per write: the character as a one-character text, or the text (null
    // passed on).
    void WriteChar(char16_t value) override;
    void WriteString(const managed::String* value) override;
    // Creates a writer and installs it as Console.Out.
    static void Init();
};

struct ClassLibraryInitializer
{
    static void Init();
};

void RegisterQuarnLogWriter(managed::Image& image);
} // namespace QuarnEngine
