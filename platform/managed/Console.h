#pragma once
// System.IO.TextWriter and System.Console. A writer overrides the character and string forms
// of Write; every other form ends in those two, as the core library's writer defines.
// Console.Out and Console.Error are settable slots (SetOut/SetError); by default they write
// UTF-8 to the process's standard output and error. Console calls are serialised.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace managed
{
class TextWriter : public Object
{
    MANAGED_OBJECT(TextWriter)
public:
    // The base forms: a character does nothing, a string writes its characters one by one.
    virtual void WriteChar(char16_t value);
    virtual void WriteString(const String* value);
    virtual void Flush() {}

    void WriteText(std::u16string_view text);
    void WriteChars(const Array* buffer);
    void WriteObject(Object* value);
    void WriteBoolean(bool value);
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteSingle(float value);
    void WriteDouble(double value);
    void WriteFormat(const String* format, const Array* args);
    void WriteFormat1(const String* format, Object* arg0);
    void WriteLine();
    void WriteLineString(const String* value);
    void WriteLineObject(Object* value);
    void WriteLineFormat(const String* format, const Array* args);
    void WriteLineFormat1(const String* format, Object* arg0);
    Ref<String> get_NewLine() const;

    // TextWriter.Null: discards everything.
    static TextWriter* Null();
};

struct Console
{
    static Ref<TextWriter> get_Out();
    static Ref<TextWriter> get_Error();
    // A null writer raises ArgumentNullException ("newOut" / "newError").
    static void SetOut(TextWriter* writer);
    static void SetError(TextWriter* writer);
    static void WriteString(const String* value);
    static void WriteObject(Object* value);
    static void WriteFormat(const String* format, const Array* args);
    static void WriteFormat1(const String* format, Object* arg0);
    static void WriteLine();
    static void WriteLineString(const String* value);
    static void WriteLineObject(Object* value);
    static void WriteLineFormat(const String* format, const Array* args);
    static void WriteLineFormat1(const String* format, Object* arg0);
};

void RegisterConsole(Image& image);
} // namespace managed
