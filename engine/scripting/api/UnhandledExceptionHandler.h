#pragma once
// QuarnEngine.UnhandledExceptionHandler: subscribed to the domain's unhandled-exception event by
// RegisterUECatcher (called by name at scripting start-up); logs an uncaught exception with its
// inner exceptions and reports it to the native layer as three texts.
#include "platform/managed/Runtime.h"

namespace managed
{
class UnhandledExceptionEventArgs;
class Delegate;
} // namespace managed

namespace QuarnEngine
{
struct UnhandledExceptionHandler
{
    static void RegisterUECatcher();
    static void HandleUnhandledException(managed::Object* sender, managed::UnhandledExceptionEventArgs* args);
    static void PrintException(managed::String* title, managed::Exception* exception);
    static void NativeUnhandledExceptionHandler(managed::String* exceptionType, managed::String* message,
                                                managed::String* stackTrace);
    // The cached handler delegate (null until the first registration).
    static managed::Delegate* GetCachedHandler();
};

void RegisterUnhandledExceptionHandler(managed::Image& image);
} // namespace QuarnEngine
