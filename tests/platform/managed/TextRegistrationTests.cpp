#include <gtest/gtest.h>
#include <cstring>
#include "platform/managed/Runtime.h"
#include "tests/platform/managed/TextTestSupport.h"

TEST(TextRegistrationTest, TheClassesAreInTheCoreLibraryUnderTheirNamespaces)
{
    struct Entry
    {
        const char* nameSpace;
        const char* name;
        const char* parent;
    };
    const Entry entries[] = {
        {"System.Text", "StringBuilder", "System.Object"},
        {"System.Text", "Encoding", "System.Object"},
        {"System", "DateTime", "System.ValueType"},
        {"System", "DateTimeKind", "System.Enum"},
        {"System", "TimeSpan", "System.ValueType"},
        {"System", "Math", "System.Object"},
        {"System", "WeakReference", "System.Object"},
        {"System", "Console", "System.Object"},
        {"System", "AppDomain", "System.Object"},
        {"System", "UnhandledExceptionEventArgs", "System.EventArgs"},
        {"System", "UnhandledExceptionEventHandler", "System.MulticastDelegate"},
        {"System", "Uri", "System.Object"},
        {"System", "UriKind", "System.Enum"},
        {"System.IO", "TextWriter", "System.Object"},
        {"System.Diagnostics", "Stopwatch", "System.Object"},
        {"System.Threading", "Monitor", "System.Object"},
        {"System.Threading", "Interlocked", "System.Object"},
        {"System.Threading", "Thread", "System.Object"},
        {"System.Threading", "ThreadStart", "System.MulticastDelegate"},
        {"System.Threading", "WaitHandle", "System.Object"},
        {"System.Threading", "EventWaitHandle", "System.Threading.WaitHandle"},
        {"System.Threading", "ManualResetEvent", "System.Threading.EventWaitHandle"},
        {"System.Threading", "AutoResetEvent", "System.Threading.EventWaitHandle"},
        {"System.Threading", "EventResetMode", "System.Enum"},
        {"System.Threading", "SynchronizationContext", "System.Object"},
        {"System.Threading", "SendOrPostCallback", "System.MulticastDelegate"},
        {"System.Globalization", "CultureInfo", "System.Object"},
    };
    managed::Image* corlib = managed::GetCorlib();
    for (const Entry& e : entries)
    {
        managed::Class* c = corlib->FindClass(e.nameSpace, e.name);
        ASSERT_NE(c, nullptr) << e.nameSpace << "." << e.name;
        EXPECT_STREQ(c->GetAssemblyName(), "mscorlib.dll");
        ASSERT_NE(c->parent, nullptr) << e.name;
        char* parent = managed::GetTypeName(c->parent);
        EXPECT_STREQ(parent, e.parent) << e.name;
        managed::FreeRuntimeMemory(parent);
    }
    // Each registered once, even though registration lists may be asked for again.
    int count = 0;
    for (managed::Class* c : corlib->classes)
        count += std::strcmp(c->name, "StringBuilder") == 0;
    EXPECT_EQ(count, 1);
    EXPECT_NE(managed::FindMethod(managed::Corlib().string, "Format", 2), nullptr);
}
