#include "engine/scripting/api/QuarnException.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
const char* const QuarnException::kDefaultMessage = "An engine runtime error occurred.";

namespace quarnexception_detail
{
managed::Class* s_Class = nullptr;

managed::Ref<managed::Object> Factory(const managed::Class*)
{
    return managed::Ref<managed::Object>(managed::New<QuarnException>().Get());
}
managed::Ref<QuarnException> MakeDefault() { return managed::New<QuarnException>(); }
managed::Ref<QuarnException> MakeWithMessage(managed::String* message) { return managed::New<QuarnException>(message); }
managed::Ref<QuarnException> MakeWithInner(managed::String* message, managed::Exception* inner)
{
    return managed::New<QuarnException>(message, inner);
}
int32_t HResultOf(QuarnException* self) { return self->get_HResult(); }
} // namespace quarnexception_detail

QuarnException::QuarnException() : managed::Exception(StaticClass())
{
    m_Message = managed::String::NewUTF8(kDefaultMessage);
}

QuarnException::QuarnException(const managed::String* message) : managed::Exception(StaticClass())
{
    m_Message = const_cast<managed::String*>(message);
}

QuarnException::QuarnException(const managed::String* message, managed::Exception* innerException)
    : managed::Exception(StaticClass())
{
    m_Message = const_cast<managed::String*>(message);
    m_InnerException = innerException;
}

managed::Class* QuarnException::StaticClass() { return quarnexception_detail::s_Class; }

managed::Class* RegisterQuarnException(managed::Image& image)
{
    namespace d = quarnexception_detail;
    if (d::s_Class != nullptr)
        return d::s_Class;
    // A record made earlier under this name (a stand-in) is taken over, never doubled.
    managed::Class* c = image.FindClass("QuarnEngine", "QuarnException");
    if (c == nullptr)
        c = managed::CreateClass(&image, "QuarnEngine", "QuarnException");
    managed::Class* systemException = managed::GetCorlib()->FindClass("System", "SystemException");
    c->parent = systemException != nullptr ? systemException : managed::Corlib().exception;
    c->instanceSize = int32_t(sizeof(QuarnException));
    c->factory = &d::Factory;
    d::s_Class = c;
    managed::Method* m = managed::AddMethod(c, ".ctor", &d::MakeDefault);
    m->flags = (m->flags & ~uint32_t(managed::kMethodStatic)) | managed::kMethodSpecialName | managed::kMethodNewObject;
    m = managed::AddMethod(c, ".ctor", &d::MakeWithMessage);
    m->flags = (m->flags & ~uint32_t(managed::kMethodStatic)) | managed::kMethodSpecialName | managed::kMethodNewObject;
    m = managed::AddMethod(c, ".ctor", &d::MakeWithInner);
    m->flags = (m->flags & ~uint32_t(managed::kMethodStatic)) | managed::kMethodSpecialName | managed::kMethodNewObject;
    managed::AddSelfMethod(c, "get_HResult", &d::HResultOf);
    return c;
}
} // namespace QuarnEngine
