#include "engine/scripting/api/UnhandledExceptionHandler.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/AppDomain.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace unhandledexceptionhandler_detail
{
managed::Class* s_Class = nullptr;
// The cached delegate, a registered static root.
managed::Ref<managed::Object> s_Handler;
} // namespace unhandledexceptionhandler_detail

void UnhandledExceptionHandler::NativeUnhandledExceptionHandler(managed::String* exceptionType,
                                                                managed::String* message,
                                                                managed::String* stackTrace)
{
    static managed::InternalCall<void (*)(managed::String*, managed::String*, managed::String*)> call(
        "QuarnEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler(System.String,System.String,System."
        "String)");
    call(exceptionType, message, stackTrace);
}

void UnhandledExceptionHandler::PrintException(managed::String*, managed::Exception* exception)
{
    managed::Ref<managed::Exception> current(exception);
    while (current)
    {
        Debug::LogException(current.Get());
        current = current->m_InnerException;
    }
}

void UnhandledExceptionHandler::HandleUnhandledException(managed::Object*, managed::UnhandledExceptionEventArgs* args)
{
    if (args == nullptr)
        managed::ThrowNullReference();
    managed::Object* thrown = args->get_ExceptionObject();
    managed::Exception* exception = nullptr;
    if (thrown != nullptr && thrown->GetClass() != nullptr && thrown->GetClass()->IsSubclassOf(managed::Corlib().exception))
        exception = dynamic_cast<managed::Exception*>(thrown);
    if (exception == nullptr)
    {
        NativeUnhandledExceptionHandler(nullptr, nullptr, nullptr);
        return;
    }
    managed::Ref<managed::Exception> keep(exception);
    PrintException(nullptr, exception);
    char* typeName = managed::GetTypeFullName(exception->GetClass());
    managed::Ref<managed::String> type = managed::String::NewUTF8(typeName);
    managed::FreeRuntimeMemory(typeName);
    NativeUnhandledExceptionHandler(type.Get(), exception->m_Message.Get(), exception->m_StackTrace.Get());
}

void UnhandledExceptionHandler::RegisterUECatcher()
{
    namespace d = unhandledexceptionhandler_detail;
    if (!d::s_Handler)
    {
        managed::Method* method = managed::FindMethod(d::s_Class, "HandleUnhandledException", 2);
        d::s_Handler = managed::Delegate::Create(nullptr, method, managed::AppDomain::HandlerClass());
        managed::AddStaticRoot(&d::s_Handler);
    }
    managed::AppDomain::get_CurrentDomain()->add_UnhandledException(GetCachedHandler());
}

managed::Delegate* UnhandledExceptionHandler::GetCachedHandler()
{
    return static_cast<managed::Delegate*>(unhandledexceptionhandler_detail::s_Handler.Get());
}

void RegisterUnhandledExceptionHandler(managed::Image& image)
{
    namespace d = unhandledexceptionhandler_detail;
    managed::Class* c = MakeStaticClass(image, "QuarnEngine", "UnhandledExceptionHandler");
    d::s_Class = c;
    managed::AddMethod(c, "RegisterUECatcher", &UnhandledExceptionHandler::RegisterUECatcher);
    managed::AddMethod(c, "HandleUnhandledException", &UnhandledExceptionHandler::HandleUnhandledException,
                       managed::kMethodPrivate);
    managed::AddMethod(c, "PrintException", &UnhandledExceptionHandler::PrintException, managed::kMethodPrivate);
}
} // namespace QuarnEngine
