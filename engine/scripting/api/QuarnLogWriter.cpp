#include "engine/scripting/api/QuarnLogWriter.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace quarnlogwriter_detail
{
void WriteToLog(const managed::String* text)
{
    static managed::InternalCall<void (*)(managed::String*)> call(
        "QuarnEngine.QuarnLogWriter::WriteStringToQuarnLog(System.String)");
    call(const_cast<managed::String*>(text));
}
} // namespace quarnlogwriter_detail

void QuarnLogWriter::WriteChar(char16_t value)
{
    managed::Ref<managed::String> one = managed::String::NewUTF16(&value, 1);
    quarnlogwriter_detail::WriteToLog(one.Get());
}

void QuarnLogWriter::WriteString(const managed::String* value)
{
    quarnlogwriter_detail::WriteToLog(value);
}

void QuarnLogWriter::Init()
{
    managed::Ref<QuarnLogWriter> writer = managed::New<QuarnLogWriter>();
    managed::Console::SetOut(writer.Get());
}

void ClassLibraryInitializer::Init() { QuarnLogWriter::Init(); }

namespace quarnlogwriter_detail
{
void WriteCharOf(QuarnLogWriter* self, char16_t c) { self->WriteChar(c); }
void WriteStringOf(QuarnLogWriter* self, managed::String* s) { self->WriteString(s); }
} // namespace quarnlogwriter_detail

void RegisterQuarnLogWriter(managed::Image& image)
{
    namespace d = quarnlogwriter_detail;
    managed::ClassBuilder<QuarnLogWriter>(image, "QuarnEngine", "QuarnLogWriter")
        .Parent(managed::TextWriter::StaticClass())
        .SelfMethod("Write", &d::WriteCharOf, managed::kMethodPublic | managed::kMethodVirtual)
        .SelfMethod("Write", &d::WriteStringOf, managed::kMethodPublic | managed::kMethodVirtual)
        .Method("Init", &QuarnLogWriter::Init);
    managed::Class* init = MakeStaticClass(image, "QuarnEngine", "ClassLibraryInitializer");
    managed::AddMethod(init, "Init", &ClassLibraryInitializer::Init);
}
} // namespace QuarnEngine
