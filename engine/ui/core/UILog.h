#pragma once
// The UI library's logging: errors, warnings and caught exceptions go through the scripting
// API's default logger, with an engine object as context where there is one.
namespace managed
{
class Exception;
}
namespace QuarnEngine
{
class Object;
}

namespace UICore
{
struct UILog
{
    static void Error(const char* message, QuarnEngine::Object* context);
    static void Warning(const char* message, QuarnEngine::Object* context);
    static void Exception(managed::Exception* exception, QuarnEngine::Object* context);
};
} // namespace UICore
