#include "engine/ui/core/UILog.h"

#include "engine/scripting/api/Debug.h"
#include "platform/managed/Runtime.h"

namespace UICore
{
void UILog::Error(const char* message, QuarnEngine::Object* context)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(message);
    QuarnEngine::Debug::LogErrorWithContext(text.Get(), context);
}

void UILog::Warning(const char* message, QuarnEngine::Object* context)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(message);
    QuarnEngine::Debug::LogWarningWithContext(text.Get(), context);
}

void UILog::Exception(managed::Exception* exception, QuarnEngine::Object* context)
{
    QuarnEngine::Debug::LogExceptionWithContext(exception, context);
}
} // namespace UICore
