#include "Classes/PlatformQueries.h"

#include "Classes/DeviceInfo.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "platform/pal/DeviceFacts.h"

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <nettle/sha1.h>
#include <sys/utsname.h>
#include <typeinfo>
#include <unistd.h>

namespace platformqueries_detail
{
int32_t g_VersionNumber = 0;
int32_t g_PhysicalMB = 0;
std::terminate_handler g_PreviousHandler = nullptr;
bool g_Installed = false;

// Reads a non-negative decimal number; false when none starts at p or it exceeds the limit.
bool ReadNumber(const char*& p, int64_t limit, int64_t& value)
{
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p - '0');
        if (value > limit)
            return false;
        ++p;
    }
    return true;
}

void TerminateWithLog()
{
    HandleUncaughtException(std::current_exception());
    std::abort();
}
} // namespace platformqueries_detail

float GetBatteryLevel()
{
    return static_cast<float>(QuarnGetBatteryLevel());
}

int32_t GetBatteryStatus()
{
    return QuarnGetBatteryStatus();
}

core::string GetOperatingSystemString()
{
    const char* name = QuarnSystemName();
    const char* version = QuarnSystemVersion();
    // Concatenated rather than formatted: the text has no length limit to respect.
    core::string text(name != nullptr ? name : "");
    text += " ";
    text += version != nullptr ? version : "";
    return text;
}

int32_t ParseOperatingSystemVersionNumber(const char* version)
{
    if (version == nullptr)
        return 0;
    int64_t parts[3] = {0, 0, 0};
    const char* p = version;
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0)
        {
            if (*p != '.')
                break;
            ++p;
        }
        if (!platformqueries_detail::ReadNumber(p, 1000000, parts[i]))
        {
            if (i == 0)
                return 0;
            parts[i] = 0;
            break;
        }
    }
    int64_t number = parts[0] * 10000 + parts[1] * 100 + parts[2];
    return number > INT32_MAX ? 0 : static_cast<int32_t>(number);
}

int32_t GetOperatingSystemVersionNumber()
{
    if (platformqueries_detail::g_VersionNumber == 0)
        platformqueries_detail::g_VersionNumber = ParseOperatingSystemVersionNumber(QuarnSystemVersion());
    return platformqueries_detail::g_VersionNumber;
}

core::string GetProcessorType()
{
    struct utsname info;
    if (uname(&info) != 0 || info.machine[0] == '\0')
        return core::string("UNKNOWN");
    return core::string(info.machine);
}

int32_t GetProcessorFrequency()
{
    return 0;
}

int32_t GetPhysicalMemoryMB()
{
    if (platformqueries_detail::g_PhysicalMB != 0)
        return platformqueries_detail::g_PhysicalMB;
    uint64_t bytes = pal::GetDeviceFacts().PhysicalMemory();
    if (bytes == 0)
    {
        long pages = sysconf(_SC_PHYS_PAGES);
        long pageSize = sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }
    uint64_t mb = bytes / 1048576;
    platformqueries_detail::g_PhysicalMB = mb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mb);
    return platformqueries_detail::g_PhysicalMB;
}

int32_t GraphicsMemoryFromPhysicalMB(int32_t physicalMB)
{
    int64_t power = 1;
    while (power < physicalMB)
        power <<= 1;
    return static_cast<int32_t>(power / 4);
}

int32_t GetGraphicsMemoryMB()
{
    return GraphicsMemoryFromPhysicalMB(GetPhysicalMemoryMB());
}

bool SupportsVibration()
{
    return QuarnIsIPhone();
}

bool SupportsAudio()
{
    return true;
}

bool GetAdvertisingIdentifier(AdvertisingIdentifierRecord& out)
{
    const char* identifier = QuarnAdvertisingIdentifier();
    out.identifier = identifier != nullptr ? identifier : "";
    out.trackingEnabled = QuarnAdvertisingTrackingEnabled() != 0;
    return true;
}

core::string Sha1Hex(const void* bytes, size_t length)
{
    struct sha1_ctx ctx;
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_init(&ctx);
    if (length > 0)
        sha1_update(&ctx, length, static_cast<const uint8_t*>(bytes));
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    static const char kHexDigits[] = "0123456789abcdef";
    char text[SHA1_DIGEST_SIZE * 2 + 1];
    for (size_t i = 0; i < SHA1_DIGEST_SIZE; ++i)
    {
        text[i * 2] = kHexDigits[digest[i] >> 4];
        text[i * 2 + 1] = kHexDigits[digest[i] & 15];
    }
    text[SHA1_DIGEST_SIZE * 2] = '\0';
    return core::string(text);
}

void FillGfxPlatformQueries(GfxPlatformFunctions& functions)
{
    functions.getProcessorCount = &QuarnDeviceCPUCount;
    functions.getOSVersion = &GetOperatingSystemVersionNumber;
    functions.getIOSDeviceGeneration = &QuarnDeviceGeneration;
    functions.getVideoMemoryMB = &GetGraphicsMemoryMB;
    functions.getPhysicalMemoryMB = &GetPhysicalMemoryMB;
}

core::string FormatUncaughtException(std::exception_ptr exception)
{
    core::string typeName("unknown");
    core::string reason;
    if (exception)
    {
        try
        {
            std::rethrow_exception(exception);
        }
        catch (const std::exception& e)
        {
            reason = e.what();
        }
        catch (...)
        {
        }
    }
    // The type of the exception object itself, demangled.
    if (exception)
    {
        try
        {
            std::rethrow_exception(exception);
        }
        catch (...)
        {
            if (std::type_info* type = abi::__cxa_current_exception_type())
            {
                int status = 0;
                char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
                typeName = status == 0 && demangled != nullptr ? demangled : type->name();
                std::free(demangled);
            }
        }
    }
    core::string stack;
    void* frames[64];
    int count = backtrace(frames, 64);
    if (char** symbols = backtrace_symbols(frames, count))
    {
        for (int i = 0; i < count; ++i)
        {
            stack += symbols[i];
            stack += "\n";
        }
        std::free(symbols);
    }
    core::string text("Uncaught exception: ");
    text += typeName;
    text += ": ";
    text += reason;
    text += "\n";
    text += stack;
    return text;
}

void HandleUncaughtException(std::exception_ptr exception)
{
    core::string text = FormatUncaughtException(exception);
    WriteLogEntry(text.c_str(), 0, __FILE__, __LINE__, kLogModeLog, 0);
    if (platformqueries_detail::g_PreviousHandler != nullptr)
        platformqueries_detail::g_PreviousHandler();
}

void InstallUncaughtExceptionHandler()
{
    if (platformqueries_detail::g_Installed)
        return;
    platformqueries_detail::g_PreviousHandler = std::set_terminate(&platformqueries_detail::TerminateWithLog);
    platformqueries_detail::g_Installed = true;
}

std::terminate_handler GetPreviousUncaughtExceptionHandler()
{
    return platformqueries_detail::g_PreviousHandler;
}

void ResetPlatformQueriesForTests()
{
    platformqueries_detail::g_VersionNumber = 0;
    platformqueries_detail::g_PhysicalMB = 0;
    if (platformqueries_detail::g_Installed)
        std::set_terminate(platformqueries_detail::g_PreviousHandler);
    platformqueries_detail::g_PreviousHandler = nullptr;
    platformqueries_detail::g_Installed = false;
}
