#pragma once
// QuarnEngine.StackTraceUtility: turns managed stack traces and exceptions into the plain
// text the engine's log shows under a message. The native side reaches the four entry points
// (SetProjectFolder, ExtractStackTrace, ExtractStringFromExceptionInternal,
// PostprocessStacktrace) by name through the class registry.
#include <cstdint>
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
class StackTraceUtility
{
public:
    static void SetProjectFolder(managed::String* folder);
    // The calling thread's managed stack, without this method's own frame.
    static managed::Ref<managed::String> ExtractStackTrace();
    // Frames innermost first, as managed::CaptureStackFrames gives them.
    static managed::Ref<managed::String> FormatStackFrames(const managed::CapturedFrame* frames, int32_t count);
    static bool IsSystemFrameLine(managed::Object* line);
    // message and stackTrace receive strings (kept alive in the thread's local area).
    static void ExtractStringFromExceptionInternal(managed::Object* exception, managed::Object** message,
                                                   managed::Object** stackTrace);
    static managed::Ref<managed::String> PostprocessStacktrace(managed::String* text, bool strip);

    // The private static field the bridge exception reads through its field record.
    static const char kProjectFolderFieldName[];
    static managed::Ref<managed::String> projectFolder;
};

// Registers the class in "QuarnEngine.dll" (once) and answers its record.
managed::Class* RegisterStackTraceUtility();
} // namespace QuarnEngine
