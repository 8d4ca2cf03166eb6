#pragma once
// Shared pieces of the graphics tests: a capture of log entries and a fixture that leaves
// the device layer's globals, tables and capabilities as it found them.
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/LogEntry.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace graphics_tests
{
struct LoggedEntry
{
    std::string message;
    int32_t mode;
};

class GfxLogCapture
{
public:
    GfxLogCapture()
    {
        Clear();
        EngineCallbacks::Get().logEntry().Register(&OnEntry);
    }
    ~GfxLogCapture() { EngineCallbacks::Get().logEntry().Unregister(&OnEntry); }

    static std::vector<LoggedEntry> Entries()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Store();
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
    }
    static int Count(const std::string& message)
    {
        int n = 0;
        for (const LoggedEntry& e : Entries())
            n += e.message == message ? 1 : 0;
        return n;
    }
    static bool Contains(const std::string& part)
    {
        for (const LoggedEntry& e : Entries())
            if (e.message.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void OnEntry(const LogEntry& entry, LogType, bool)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().push_back({entry.message.c_str(), entry.mode});
    }
    static std::mutex& Lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<LoggedEntry>& Store()
    {
        static std::vector<LoggedEntry> s;
        return s;
    }
};

// Every test starts and ends with no device, empty tables, default caps and no map.
class GfxTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override
    {
        DestroyGfxDevice();
        ResetAll();
    }
    static void ResetAll()
    {
        ResetGfxDeviceGlobalsForTests();
        SetGfxPlatformFunctions(GfxPlatformFunctions());
        SetGfxModuleHooks(GfxModuleHooks());
        RegisterGLESDeviceFactory(nullptr);
        RegisterMetalDeviceFactory(nullptr);
        GetGraphicsCaps().ResetToDefaults();
        DestroyTextureIdMap();
        SetupCommandLine(0, nullptr);
    }
};
} // namespace graphics_tests
