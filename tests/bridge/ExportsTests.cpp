#include "bridge/VelmoraIOS.h"
#include "tests/bridge/BridgeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace exportstests
{
TEST(Exports, SharedLibraryExportsEveryFunctionAndDataSymbol)
{
    void* library = dlopen(VELMORAIOS_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    const char* names[] = {
        "VelmoraIOS_ChannelAgent_SetInitCallback", "VelmoraIOS_ChannelAgent_SetLoginCallback",
        "VelmoraIOS_ChannelAgent_SetLogoutCallback", "VelmoraIOS_ChannelAgent_SetExitCallback",
        "VelmoraIOS_ChannelAgent_SetReserveCallback", "VelmoraIOS_ChannelAgent_GetChannelID",
        "VelmoraIOS_ChannelAgent_GetAgentID", "VelmoraIOS_ChannelAgent_GetInitUrl", "VelmoraIOS_ChannelAgent_Init",
        "VelmoraIOS_ChannelAgent_Login", "VelmoraIOS_ChannelAgent_Logout", "VelmoraIOS_ChannelAgent_Pay",
        "VelmoraIOS_ChannelAgent_ReportEnterZone", "VelmoraIOS_ChannelAgent_ReportCreateRole",
        "VelmoraIOS_ChannelAgent_ReportLoginRole", "VelmoraIOS_ChannelAgent_ReportLogoutRole",
        "VelmoraIOS_ChannelAgent_ReportLevelUp", "VelmoraIOS_ChannelAgent_FacebookActive",
        "VelmoraIOS_AudioRecorder_Start", "VelmoraIOS_AudioRecorder_Stop", "VelmoraIOS_AudioPlayer_Play",
        "VelmoraIOS_AudioPlayer_Stop", "VelmoraIOS_EndForExit", "VelmoraIOS_GetVersion", "VelmoraIOS_GetDeviceID",
        "VelmoraIOS_AudioGvoice_getInitResult", "VelmoraIOS_AudioGvoice_startRecorder",
        "VelmoraIOS_AudioGvoice_stopRecorder", "VelmoraIOS_AudioGvoice_startPlay", "VelmoraIOS_AudioGvoice_stopPlay",
        "VelmoraIOS_AudioGvoice_setListener", "AmrToWave", "CafToAmr", "AutonomousStringCopy", "_MakeStringCopy",
        "VelmoraIOSVersionNumber", "VelmoraIOSVersionString", "G_UIAPP_CONTROLLER_PORTRAIT",
        "VelmoraIOS_ChannelAgent_DeleteSplash", "VelmoraIOS_WebView_Open", "VelmoraIOS_ImagePicker_PickFromCamera",
        "VelmoraIOS_ImagePicker_PickFromPhoto", "VelmoraIOS_ViewControllerFinder_GetSafeAreaImpl",
        "VelmoraIOS_DialogManager_ShowMessage", "VelmoraIOS_DialogManager_ShowConfirm"};
    for (const char* name : names)
        EXPECT_NE(nullptr, dlsym(library, name)) << name;
    // Internals stay hidden.
    EXPECT_EQ(nullptr, dlsym(library, "_ZN10velmoraios12BundelHelper9findValueEPKc"));
    EXPECT_EQ(nullptr, dlsym(library, "_ZN10velmoraios9MacFinder13getMacAddressEv"));

    auto version = static_cast<const char*>(dlsym(library, "VelmoraIOSVersionString"));
    ASSERT_NE(nullptr, version);
    EXPECT_STREQ("@(#)PROGRAM:VelmoraIOS  PROJECT:VelmoraIOS-1\n", version);
    auto number = static_cast<const double*>(dlsym(library, "VelmoraIOSVersionNumber"));
    ASSERT_NE(nullptr, number);
    EXPECT_EQ(1.0, *number);
    auto portrait = static_cast<const int*>(dlsym(library, "G_UIAPP_CONTROLLER_PORTRAIT"));
    ASSERT_NE(nullptr, portrait);
    EXPECT_EQ(1, *portrait);

    auto copy = reinterpret_cast<char* (*)(const char*)>(dlsym(library, "AutonomousStringCopy"));
    ASSERT_NE(nullptr, copy);
    char* text = copy("héllo");
    EXPECT_STREQ("héllo", text);
    std::free(text);
    dlclose(library);
}

TEST(Exports, SharedLibrarySeesTheSameBackendsAsTheProgram)
{
    // pal is one shared library: a bundle installed here is the one the bridge library reads.
    bridgetest::TestBundle bundle;
    bundle.Write("Info.plist", bridgetest::PlistXml(bridgetest::PlistEntry("CFBundleVersion", "7.7.7")));
    void* library = dlopen(VELMORAIOS_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    auto getVersion = reinterpret_cast<char* (*)()>(dlsym(library, "VelmoraIOS_GetVersion"));
    ASSERT_NE(nullptr, getVersion);
    char* version = getVersion();
    EXPECT_STREQ("7.7.7", version);
    std::free(version);
    dlclose(library);
}

TEST(Exports, StringCopies)
{
    EXPECT_EQ(nullptr, AutonomousStringCopy(nullptr));
    EXPECT_EQ(nullptr, _MakeStringCopy(nullptr));
    const char source[] = "";
    char* empty = AutonomousStringCopy(source);
    ASSERT_NE(nullptr, empty);
    EXPECT_NE(source, empty);
    EXPECT_EQ('\0', empty[0]);
    std::free(empty);
    char* other = _MakeStringCopy("abc");
    EXPECT_STREQ("abc", other);
    std::free(other);
}
} // namespace exportstests
