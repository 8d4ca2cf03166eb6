// Entering the showcase's Audio screen again and again keeps nothing: the client started
// headless on UI and switched by its keys between Audio (6) and UI (2) a hundred times, each
// switch sent once the client has logged the screen before it (and, on Audio, the mixer's first
// snapshot move of that visit, after the bells' play: what an entry starts has run), its
// resident memory read back on UI after the 10th entry and after the 100th.
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/support/ProcessRun.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>

namespace sampleaudiomemorytests_detail
{
bool HaveSample()
{
    struct stat info;
    const std::string data = std::string(QUARN_SAMPLE_FOLDER) + "/Data";
    return stat(data.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The driver: one input-script step a switch, released by a file the driver writes once the
// client's log shows the previous switch done; "rss N KB" after entries 10 and 100.
std::string Driver(const pal::TemporaryFolders& home, int entries)
{
    const std::string root = home.Root();
    std::string script;
    for (int i = 1; i <= 2 * entries; ++i)
    {
        const char* key = i % 2 == 1 ? "6" : "2";
        script += "wait-file " + root + "/go" + std::to_string(i) + "\nkey-down " + key + "\nframe\nkey-up " + key +
                  "\nframe\n";
    }
    std::ofstream(root + "/input.txt") << script;
    const std::string log = "'" + root + "/client.log'";
    return "set -u\n'" + std::string(QUARN_CLIENT_PATH) + "' -bundle-path '" + QUARN_SAMPLE_FOLDER +
           "' -documents-path '" + root + "/Documents' -library-path '" + root + "/Library' -caches-path '" + root +
           "/Caches' -sample-screen UI -window-size 400x240 -quit-after-frames 100000000 -input-script '" + root +
           "/input.txt' > " + log + " 2>&1 &\npid=$!\n"
           "count() { grep -c -- \"$1\" " + log + "; }\n"
           "waitlog() { while [ \"$(count \"$1\")\" -lt \"$2\" ]; do kill -0 $pid 2>/dev/null || { echo \"the client ended waiting for $1\"; exit 1; }; sleep 0.1; done; }\n"
           "waitlog 'SampleScreens: showing UI (argument)' 1\n"
           "i=0\nwhile [ $i -lt " + std::to_string(2 * entries) + " ]; do\n"
           "  i=$((i + 1))\n  touch '" + root + "/go'$i\n"
           "  if [ $((i % 2)) -eq 1 ]; then\n"
           "    waitlog 'SampleScreens: showing Audio (key)' $(((i + 1) / 2))\n"
           "    waitlog 'Main: mixer to snapshot' $(((i + 1) / 2))\n"
           "  else\n"
           "    waitlog 'SampleScreens: showing UI (key)' $((i / 2))\n"
           "    entry=$((i / 2))\n"
           "    if [ $entry -eq 10 ] || [ $entry -eq " + std::to_string(entries) + " ]; then\n"
           "      echo \"rss $entry $(awk '/^VmRSS:/ {print $2}' /proc/$pid/status) KB\"\n"
           "    fi\n"
           "  fi\n"
           "done\nkill $pid\nwait $pid\n"
           "grep -c 'SampleScreens: showing Audio (key)' " + log + " | sed 's/^/audio entries /'\n";
}
} // namespace sampleaudiomemorytests_detail

TEST(SampleAudioScreen, AHundredEntriesLeaveTheResidentMemoryWhereTenDid)
{
    namespace d = sampleaudiomemorytests_detail;
    if (!d::HaveSample())
        GTEST_SKIP() << "no sample project at " << QUARN_SAMPLE_FOLDER;
    pal::TemporaryFolders home;
    const int entries = 100;
    std::ofstream(home.Root() + "/drive.sh") << d::Driver(home, entries);
    const testsupport::ProcessResult run =
        testsupport::RunProcess("env -u DISPLAY LP_NUM_THREADS=0 sh '" + home.Root() + "/drive.sh' 2>&1");
    std::smatch m;
    const std::regex ten("rss 10 ([0-9]+) KB"), hundred("rss " + std::to_string(entries) + " ([0-9]+) KB");
    ASSERT_TRUE(std::regex_search(run.output, m, ten)) << run.output;
    const long at10 = std::stol(m[1].str());
    ASSERT_TRUE(std::regex_search(run.output, m, hundred)) << run.output;
    const long at100 = std::stol(m[1].str());
    EXPECT_NE(run.output.find("audio entries " + std::to_string(entries)), std::string::npos) << run.output;
    std::printf("resident %ld KB after 10 entries, %ld KB after %d\n", at10, at100, entries);
    // Ninety more entries: a few MiB each would be hundreds; what the process's allocators keep
    // from the churn (some 8 MiB here over the ninety, with the engine's own count flat) stays
    // well under a quarter of a MiB an entry.
    EXPECT_LT(at100 - at10, 20 * 1024) << "resident " << at10 << " KB after 10 entries, " << at100 << " KB after "
                                       << entries;
}
