#include "platform/pal/UrlOpener.h"
#include "platform/pal/testing/FakeMainBundle.h"
#include "platform/pal/testing/UrlOpenerRecording.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace urlopenertests
{
class UrlOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bundle.SetInfo(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleURLTypes</key>
  <array>
    <dict><key>CFBundleURLSchemes</key><array><string>MyGame</string><string>mygame-dev</string></array></dict>
    <dict><key>CFBundleURLSchemes</key><array><string>file</string></array></dict>
  </array>
</dict></plist>)"));
        pal::SetMainBundle(&bundle);
        pal::SetUrlOpener(&recorder);
    }
    void TearDown() override
    {
        pal::SetUrlOpener(nullptr);
        pal::SetMainBundle(nullptr);
    }
    pal::FakeMainBundle bundle;
    pal::RecordingUrlOpener recorder;
};

TEST_F(UrlOpenerTest, OnlyWebMailAndTheApplicationsOwnSchemesOpen)
{
    struct Case
    {
        const char* url;
        bool opens;
    } cases[] = {
        {"http://example.com/page", true},
        {"HTTPS://example.com/?q=1#top", true},
        {"mailto:someone@example.com", true},
        {"mygame://level/3", true},
        {"MYGAME-DEV:debug", true},
        {"file:///etc/passwd", false}, // never, even when the Info.plist lists it
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"smb://server/share", false},
        {"not a url", false},
        {"http://example.com/a b", false},
        {"-oProxyCommand=evil", false},
        {"", false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases)
    {
        EXPECT_EQ(pal::OpenUrlWithSystem(c.url), c.opens) << c.url;
        if (c.opens)
            expected.push_back(c.url);
    }
    EXPECT_EQ(recorder.Opened(), expected);
    EXPECT_EQ(pal::ApplicationUrlSchemes(), (std::vector<std::string>{"mygame", "mygame-dev", "file"}));
}

TEST(XdgUrlOpener, PassesTheUrlAsOneArgumentWithoutAShell)
{
    std::string folder = ::testing::TempDir() + "xdg-open-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::string record = folder + "/record.txt";
    std::string script = folder + "/xdg-open";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record << ".part'\nmv '" << record << ".part' '"
            << record << "'\n";
    }
    chmod(script.c_str(), 0755);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (folder + ":" + oldPath).c_str(), 1);

    const std::string url = "https://example.com/?q=$(touch " + folder + "/PWNED);x'y\"z&w=`id`";
    pal::XdgUrlOpener opener;
    bool started = opener.Open(url);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (access(record.c_str(), R_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/PWNED"));
    EXPECT_FALSE(opener.Open("--help"));
    std::filesystem::remove_all(folder);
}
} // namespace urlopenertests
