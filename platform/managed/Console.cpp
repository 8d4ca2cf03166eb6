// System.IO.TextWriter and System.Console: writers reduce every form to Write(Char) and
// Write(String); the console's slots default to writers over the standard streams.
#include "platform/managed/Console.h"
#include <mutex>
#include <unistd.h>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace console_detail
{
// A writer over a file descriptor, UTF-8; a string is written whole.
class DescriptorWriter : public TextWriter
{
public:
    explicit DescriptorWriter(int fd) : m_Fd(fd) {}
    Class* GetClass() const override { return TextWriter::StaticClass(); }
    void WriteChar(char16_t value) override { WriteText(std::u16string_view(&value, 1)); }
    void WriteString(const String* value) override
    {
        std::string bytes = Utf8Of(ViewOf(value));
        size_t done = 0;
        while (done < bytes.size())
        {
            ssize_t n = ::write(m_Fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break; // a closed stream drops output, as the console does
            done += size_t(n);
        }
    }

private:
    int m_Fd;
};

class NullWriter : public TextWriter
{
public:
    Class* GetClass() const override { return TextWriter::StaticClass(); }
    void WriteChar(char16_t) override {}
    void WriteString(const String*) override {}
};

struct Slots
{
    std::recursive_mutex mutex; // serialises console writes, as the synchronised writers do
    Ref<TextWriter> out;
    Ref<TextWriter> error;
};

Slots& GetSlots()
{
    static Slots* slots = [] {
        Slots* s = new Slots();
        s->out = New<DescriptorWriter>(1);
        s->error = New<DescriptorWriter>(2);
        return s;
    }();
    return *slots;
}

const char16_t kNewLine[] = u"\n";

template <typename F>
void WithOut(F f)
{
    Slots& s = GetSlots();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    Ref<TextWriter> writer = s.out;
    f(writer.Get());
}
} // namespace console_detail

void TextWriter::WriteChar(char16_t value)
{
    (void)value;
}

void TextWriter::WriteString(const String* value)
{
    std::u16string_view text = ViewOf(value);
    for (char16_t c : text)
        WriteChar(c);
}

void TextWriter::WriteText(std::u16string_view text)
{
    Ref<String> s = NewString(text);
    WriteString(s.Get());
}

void TextWriter::WriteChars(const Array* buffer)
{
    if (buffer == nullptr)
        return;
    const char16_t* chars = static_cast<const char16_t*>(buffer->GetData());
    for (uint64_t i = 0; i < buffer->GetLength(); ++i)
        WriteChar(chars[i]);
}

void TextWriter::WriteObject(Object* value)
{
    if (value == nullptr)
        return;
    std::u16string text;
    AppendObjectText(text, value, std::u16string_view());
    WriteText(text);
}

void TextWriter::WriteBoolean(bool value)
{
    WriteText(value ? u"True" : u"False");
}

void TextWriter::WriteInt32(int32_t value)
{
    std::u16string text;
    AppendFormattedSigned(text, value, 4, std::u16string_view());
    WriteText(text);
}

void TextWriter::WriteInt64(int64_t value)
{
    std::u16string text;
    AppendFormattedSigned(text, value, 8, std::u16string_view());
    WriteText(text);
}

void TextWriter::WriteSingle(float value)
{
    std::u16string text;
    AppendFormattedSingle(text, value, std::u16string_view());
    WriteText(text);
}

void TextWriter::WriteDouble(double value)
{
    std::u16string text;
    AppendFormattedDouble(text, value, std::u16string_view());
    WriteText(text);
}

void TextWriter::WriteFormat(const String* format, const Array* args)
{
    Ref<String> text = StringFormat(format, args);
    WriteString(text.Get());
}

void TextWriter::WriteFormat1(const String* format, Object* arg0)
{
    Ref<String> text = StringFormat1(format, arg0);
    WriteString(text.Get());
}

void TextWriter::WriteLine()
{
    for (const char16_t* p = console_detail::kNewLine; *p; ++p)
        WriteChar(*p);
}

void TextWriter::WriteLineString(const String* value)
{
    if (value != nullptr)
        WriteString(value);
    WriteLine();
}

void TextWriter::WriteLineObject(Object* value)
{
    WriteObject(value);
    WriteLine();
}

void TextWriter::WriteLineFormat(const String* format, const Array* args)
{
    WriteFormat(format, args);
    WriteLine();
}

void TextWriter::WriteLineFormat1(const String* format, Object* arg0)
{
    WriteFormat1(format, arg0);
    WriteLine();
}

Ref<String> TextWriter::get_NewLine() const
{
    return NewString(console_detail::kNewLine);
}

TextWriter* TextWriter::Null()
{
    static TextWriter* writer = New<console_detail::NullWriter>().Detach();
    return writer;
}

Ref<TextWriter> Console::get_Out()
{
    console_detail::Slots& s = console_detail::GetSlots();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.out;
}

Ref<TextWriter> Console::get_Error()
{
    console_detail::Slots& s = console_detail::GetSlots();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.error;
}

void Console::SetOut(TextWriter* writer)
{
    if (writer == nullptr)
        RaiseArgumentNull("newOut");
    console_detail::Slots& s = console_detail::GetSlots();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.out = writer;
}

void Console::SetError(TextWriter* writer)
{
    if (writer == nullptr)
        RaiseArgumentNull("newError");
    console_detail::Slots& s = console_detail::GetSlots();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.error = writer;
}

void Console::WriteString(const String* value)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteString(value); });
}

void Console::WriteObject(Object* value)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteObject(value); });
}

void Console::WriteFormat(const String* format, const Array* args)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteFormat(format, args); });
}

void Console::WriteFormat1(const String* format, Object* arg0)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteFormat1(format, arg0); });
}

void Console::WriteLine()
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteLine(); });
}

void Console::WriteLineString(const String* value)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteLineString(value); });
}

void Console::WriteLineObject(Object* value)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteLineObject(value); });
}

void Console::WriteLineFormat(const String* format, const Array* args)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteLineFormat(format, args); });
}

void Console::WriteLineFormat1(const String* format, Object* arg0)
{
    console_detail::WithOut([&](TextWriter* w) { w->WriteLineFormat1(format, arg0); });
}

void RegisterConsole(Image& image)
{
    Class* objectArray = Corlib().object->GetArrayClass(1);
    ClassBuilder<TextWriter> w(image, "System.IO", "TextWriter");
    w.Flags(kClassAbstract)
        .Method("Write", &TextWriter::WriteChar, kMethodPublic | kMethodVirtual)
        .Method("Write", &TextWriter::WriteString, kMethodPublic | kMethodVirtual)
        .Method("Write", &TextWriter::WriteObject)
        .Method("Write", &TextWriter::WriteBoolean)
        .Method("Write", &TextWriter::WriteInt32)
        .Method("Write", &TextWriter::WriteInt64)
        .Method("Write", &TextWriter::WriteSingle)
        .Method("Write", &TextWriter::WriteDouble)
        .Method("Write", &TextWriter::WriteFormat1)
        .Method("WriteLine", &TextWriter::WriteLine)
        .Method("WriteLine", &TextWriter::WriteLineString)
        .Method("WriteLine", &TextWriter::WriteLineObject)
        .Method("WriteLine", &TextWriter::WriteLineFormat1)
        .Method("Flush", &TextWriter::Flush, kMethodPublic | kMethodVirtual)
        .Method("get_NewLine", &TextWriter::get_NewLine);
    AddMethod(w.Get(), "Write", &TextWriter::WriteChars)->parameters[0] = Corlib().charType->GetArrayClass(1);
    AddMethod(w.Get(), "Write", &TextWriter::WriteFormat)->parameters[1] = objectArray;
    AddMethod(w.Get(), "WriteLine", &TextWriter::WriteLineFormat)->parameters[1] = objectArray;
    static Ref<Object> s_Null(TextWriter::Null());
    CreateField(w.Get(), "Null", w.Get(), 0, kFieldPublic | kFieldStatic | kFieldInitOnly)->staticAddress = &s_Null;

    Class* c = CreateClass(&image, "System", "Console");
    c->parent = Corlib().object;
    c->flags = kClassAbstract | kClassSealed;
    AddMethod(c, "get_Out", &Console::get_Out);
    AddMethod(c, "get_Error", &Console::get_Error);
    AddMethod(c, "SetOut", &Console::SetOut);
    AddMethod(c, "SetError", &Console::SetError);
    AddMethod(c, "Write", &Console::WriteString);
    AddMethod(c, "Write", &Console::WriteObject);
    AddMethod(c, "Write", &Console::WriteFormat1);
    AddMethod(c, "Write", &Console::WriteFormat)->parameters[1] = objectArray;
    AddMethod(c, "WriteLine", &Console::WriteLine);
    AddMethod(c, "WriteLine", &Console::WriteLineString);
    AddMethod(c, "WriteLine", &Console::WriteLineObject);
    AddMethod(c, "WriteLine", &Console::WriteLineFormat1);
    AddMethod(c, "WriteLine", &Console::WriteLineFormat)->parameters[1] = objectArray;
}
} // namespace managed
