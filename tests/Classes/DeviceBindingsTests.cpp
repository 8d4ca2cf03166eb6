#include "Classes/DeviceBindings.h"
#include "Classes/DeviceInfo.h"
#include "engine/core/threads/Thread.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/testing/FakeDeviceFacts.h"
#include "platform/pal/testing/FakeFileAttributes.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
const char* const kBindingNames[] = {
    "QuarnEngine.iOS.Device::get_generation",
    "QuarnEngine.iOS.Device::get_systemVersion",
    "QuarnEngine.iOS.Device::SetNoBackupFlag",
    "QuarnEngine.iOS.Device::ResetNoBackupFlag",
    "QuarnEngine.iOS.Device::get_vendorIdentifier",
    "QuarnEngine.iOS.Device::GetAdvertisingIdentifier",
    "QuarnEngine.iOS.Device::get_advertisingTrackingEnabled",
};

// The engine assembly is opened once per program: that runs the queued registration lists,
// as the scripting runtime does at start-up.
void StartScripting()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        managed::Initialize("Quarn Domain");
        AddDeviceBindingsRegistration();
        AddDeviceBindingsRegistration(); // a second start-up queues nothing more
        managed::OpenAssembly("QuarnEngine.dll");
        return true;
    }();
    (void)started;
}

// Resolved by name as the managed side does, with the parameter list it spells.
template <typename F>
F Resolve(const char* fullName)
{
    return reinterpret_cast<F>(managed::ResolveInternalCall(fullName, managed::InternalCallSignatureOf<F>()));
}

std::string Text(ScriptingStringPtr s)
{
    core::string text = ScriptingStringToCoreString(s);
    return std::string(text.c_str(), text.size());
}

class DeviceBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartScripting();
        pal::SetDeviceFacts(&m_Facts);
        QuarnResetDeviceInfoForTests();
    }
    void TearDown() override
    {
        pal::SetDeviceFacts(nullptr);
        pal::SetFileAttributes(nullptr);
        pal::SetFolders(nullptr);
        QuarnResetDeviceInfoForTests();
        managed::CollectGarbage();
    }
    pal::FakeDeviceFacts m_Facts;
};
} // namespace

TEST_F(DeviceBindings, EveryBindingIsRegisteredWhenTheEngineAssemblyOpens)
{
    for (const char* name : kBindingNames)
        EXPECT_NE(nullptr, managed::FindInternalCall(name)) << name;
    EXPECT_EQ(nullptr, managed::FindInternalCall("QuarnEngine.iOS.Device::get_nonsense"));
}

TEST_F(DeviceBindings, GenerationFollowsTheModelIdentifier)
{
    auto generation = Resolve<int32_t (*)()>("QuarnEngine.iOS.Device::get_generation()");
    m_Facts.modelIdentifier = "iPad4,7";
    EXPECT_EQ(23, generation());
    QuarnResetDeviceInfoForTests();
    m_Facts.modelIdentifier = "iPhone10,3";
    EXPECT_EQ(39, generation());
    QuarnResetDeviceInfoForTests();
    m_Facts.modelIdentifier = "AppleTV5,3";
    EXPECT_EQ(0, generation());
}

TEST_F(DeviceBindings, TextsCrossAsManagedStringsAndMissingOnesAsNull)
{
    auto systemVersion = Resolve<ScriptingStringPtr (*)()>("QuarnEngine.iOS.Device::get_systemVersion()");
    auto vendor = Resolve<ScriptingStringPtr (*)()>("QuarnEngine.iOS.Device::get_vendorIdentifier");
    m_Facts.systemVersion = std::string("11.2");
    m_Facts.vendorIdentifier = std::string("5F2C8A7E-0B1D-4E3A-9C6F-1A2B3C4D5E6F");
    EXPECT_EQ("11.2", Text(systemVersion()));
    EXPECT_EQ("5F2C8A7E-0B1D-4E3A-9C6F-1A2B3C4D5E6F", Text(vendor()));

    QuarnResetDeviceInfoForTests();
    m_Facts.systemVersion.reset();
    m_Facts.vendorIdentifier.reset();
    EXPECT_EQ(nullptr, systemVersion());
    EXPECT_EQ(nullptr, vendor());
}

TEST_F(DeviceBindings, AdvertisingIdentifierAndTracking)
{
    auto identifier = Resolve<ScriptingStringPtr (*)()>("QuarnEngine.iOS.Device::GetAdvertisingIdentifier()");
    auto tracking = Resolve<bool (*)()>("QuarnEngine.iOS.Device::get_advertisingTrackingEnabled()");

    m_Facts.hasAdvertisingService = false;
    EXPECT_EQ(nullptr, identifier());
    EXPECT_FALSE(tracking());

    m_Facts.hasAdvertisingService = true;
    m_Facts.advertisingService = {"11111111-1111-4111-8111-111111111111", true};
    EXPECT_EQ("11111111-1111-4111-8111-111111111111", Text(identifier()));
    EXPECT_TRUE(tracking());

    m_Facts.advertisingService = {"22222222-2222-4222-8222-222222222222", false};
    EXPECT_EQ("22222222-2222-4222-8222-222222222222", Text(identifier()));
    EXPECT_FALSE(tracking());

    // Without the service the last identifier stays and tracking counts as off.
    m_Facts.hasAdvertisingService = false;
    EXPECT_EQ("22222222-2222-4222-8222-222222222222", Text(identifier()));
    EXPECT_FALSE(tracking());
}

TEST_F(DeviceBindings, BackupFlagIsSetAndResetOnThePath)
{
    pal::TemporaryFolders folders;
    pal::SetFolders(&folders);
    pal::FakeFileAttributes attributes;
    pal::SetFileAttributes(&attributes);
    std::string file = folders.Root() + "/Documents/save.dat";
    ASSERT_TRUE(pal::WriteFileAtomically(file, "x", 1));

    auto setFlag = Resolve<void (*)(ScriptingStringPtr)>("QuarnEngine.iOS.Device::SetNoBackupFlag(string)");
    auto resetFlag = Resolve<void (*)(ScriptingStringPtr)>("QuarnEngine.iOS.Device::ResetNoBackupFlag(string)");

    setFlag(ScriptingStringNew(file.c_str()));
    EXPECT_TRUE(attributes.HasBackupMark(file.c_str()));
    resetFlag(ScriptingStringNew(file.c_str()));
    EXPECT_FALSE(attributes.HasBackupMark(file.c_str()));

    // A missing path, an empty and a null string change nothing and do not fail.
    std::string missing = folders.Root() + "/Documents/none.dat";
    setFlag(ScriptingStringNew(missing.c_str()));
    setFlag(ScriptingStringNew(""));
    setFlag(nullptr);
    resetFlag(nullptr);
    EXPECT_TRUE(attributes.marked.empty());
}
