// Registers the text, time, threading and environment classes of the core library
// (System, System.Text, System.Threading, System.Diagnostics, System.IO) in "mscorlib.dll".
#include "platform/managed/AppDomain.h"
#include "platform/managed/Console.h"
#include "platform/managed/CultureInfo.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/MathClass.h"
#include "platform/managed/Monitor.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/Stopwatch.h"
#include "platform/managed/StringBuilder.h"
#include "platform/managed/SyncContext.h"
#include "platform/managed/TextSupport.h"
#include "platform/managed/ThreadingInterlocked.h"
#include "platform/managed/ThreadingThread.h"
#include "platform/managed/TimeSpan.h"
#include "platform/managed/Uri.h"
#include "platform/managed/WaitHandle.h"
#include "platform/managed/WeakReference.h"

namespace managed
{
void RegisterCorlibText(Image& image)
{
    // The exceptions these classes raise, made now (where the registry lacks them) so that
    // raising needs no lock and reflection finds them from the start.
    static const char* const kExceptions[][3] = {
        {"System", "FormatException", "SystemException"},
        {"System", "ArithmeticException", "SystemException"},
        {"System", "OverflowException", "ArithmeticException"},
        {"System", "DivideByZeroException", "ArithmeticException"},
        {"System", "NotSupportedException", "SystemException"},
        {"System", "ObjectDisposedException", "InvalidOperationException"},
        {"System", "UriFormatException", "FormatException"},
        {"System", "DuplicateWaitObjectException", "ArgumentException"},
        {"System.Threading", "SynchronizationLockException", "SystemException"},
        {"System.Threading", "ThreadStateException", "SystemException"},
        {"System.Globalization", "CultureNotFoundException", "ArgumentException"},
    };
    for (const auto& e : kExceptions)
        EnsureCorlibExceptionClass(image, e[0], e[1], e[2]);
    RegisterStringFormat(image);
    RegisterStringBuilder(image);
    RegisterTimeSpan(image);
    RegisterDateTime(image);
    RegisterStopwatch(image);
    RegisterMath(image);
    RegisterWeakReference(image);
    RegisterMonitor(image);
    RegisterThread(image);
    RegisterInterlocked(image);
    RegisterWaitHandles(image);
    RegisterAppDomain(image);
    RegisterSynchronizationContext(image);
    RegisterConsole(image);
    RegisterUri(image);
    RegisterEncoding(image);
    RegisterCultureInfo(image);
}
} // namespace managed
