#pragma once
// QuarnEngine.Debug: the static logging and debug-line front. Each entry point makes one call
// on the process-wide default logger, which writes through the native-backed DebugLogHandler.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
// Formats the format text and its arguments into one text and hands it to the native log.
class DebugLogHandler : public LogHandler
{
    MANAGED_OBJECT(DebugLogHandler)
public:
    void LogFormat(LogType logType, QuarnEngine::Object* context, managed::String* format,
                   managed::Array* args) override;
    void LogException(managed::Exception* exception, QuarnEngine::Object* context) override;
    static void Internal_Log(LogType logType, managed::String* message, QuarnEngine::Object* context);
    static void Internal_LogException(managed::Exception* exception, QuarnEngine::Object* context);
};

struct Debug
{
    // The default logger, made by the class initialiser on first use.
    static Logger* GetLogger();

    static void Log(managed::Object* message);
    static void LogWithContext(managed::Object* message, QuarnEngine::Object* context);
    static void LogFormat(managed::String* format, managed::Array* args);
    static void LogFormatWithContext(QuarnEngine::Object* context, managed::String* format, managed::Array* args);
    static void LogError(managed::Object* message);
    static void LogErrorWithContext(managed::Object* message, QuarnEngine::Object* context);
    static void LogErrorFormat(managed::String* format, managed::Array* args);
    static void LogErrorFormatWithContext(QuarnEngine::Object* context, managed::String* format,
                                          managed::Array* args);
    static void LogWarning(managed::Object* message);
    static void LogWarningWithContext(managed::Object* message, QuarnEngine::Object* context);
    static void LogWarningFormat(managed::String* format, managed::Array* args);
    static void LogWarningFormatWithContext(QuarnEngine::Object* context, managed::String* format,
                                            managed::Array* args);
    static void LogAssertion(managed::Object* message);
    static void LogException(managed::Exception* exception);
    static void LogExceptionWithContext(managed::Exception* exception, QuarnEngine::Object* context);

    static void DrawLine(Vector3 start, Vector3 end, Color color, float duration, bool depthTest);
    static void DrawLine(Vector3 start, Vector3 end, Color color, float duration);
    static void DrawLine(Vector3 start, Vector3 end, Color color);
    static void DrawLine(Vector3 start, Vector3 end);
    static void DrawRay(Vector3 start, Vector3 direction, Color color, float duration, bool depthTest);
    static void DrawRay(Vector3 start, Vector3 direction, Color color, float duration);
    static void DrawRay(Vector3 start, Vector3 direction, Color color);
    static void DrawRay(Vector3 start, Vector3 direction);

    static void Break();
    static void DebugBreak();
    static void ClearDeveloperConsole();
    static bool get_developerConsoleVisible();
    static void set_developerConsoleVisible(bool visible);
    static bool get_isDebugBuild();
};

void RegisterDebug(managed::Image& image);
} // namespace QuarnEngine
