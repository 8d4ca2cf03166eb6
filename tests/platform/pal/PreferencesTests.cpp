#include "platform/pal/Preferences.h"
#include "platform/pal/EndSignals.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/PropertyList.h"
#include "platform/pal/testing/FakeMainBundle.h"
#include "platform/pal/testing/MemoryPreferences.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/platform/pal/PalTestUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <cmath>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pal;

namespace
{
PreferenceValue Int(int64_t v) { PreferenceValue p; p.kind = PreferenceKind::kInteger; p.integer = v; return p; }
PreferenceValue Bool(bool v) { PreferenceValue p; p.kind = PreferenceKind::kBoolean; p.integer = v; return p; }
PreferenceValue Float(float v) { PreferenceValue p; p.kind = PreferenceKind::kFloat; p.real = v; return p; }
PreferenceValue Text(std::string v) { PreferenceValue p; p.kind = PreferenceKind::kString; p.text = std::move(v); return p; }

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

class PreferencesFile : public ::testing::Test
{
protected:
    std::string Folder() const { return m_Temp.Root() + "/Library/Preferences"; }
    std::string File() const { return Folder() + "/com.example.game.plist"; }
    TemporaryFolders m_Temp;
};

TEST_F(PreferencesFile, KindsSurviveAFlushAndReload)
{
    {
        FilePreferences prefs(File());
        prefs.Set("int", Int(-7));
        prefs.Set("big", Int(2147483647));
        prefs.Set("flag", Bool(true));
        prefs.Set("ratio", Float(0.25f));
        prefs.Set("name", Text("h\xC3\xA9llo <&> \"q\""));
        prefs.Set("empty", Text(""));
        ASSERT_TRUE(prefs.Synchronize());
    }
    FilePreferences again(File());
    EXPECT_EQ(std::vector<std::string>({"big", "empty", "flag", "int", "name", "ratio"}), again.Keys());
    PreferenceValue v = again.Get("int");
    EXPECT_EQ(PreferenceKind::kInteger, v.kind);
    EXPECT_EQ(-7, v.integer);
    EXPECT_EQ(2147483647, again.Get("big").integer);
    v = again.Get("flag");
    EXPECT_EQ(PreferenceKind::kBoolean, v.kind);
    EXPECT_EQ(1, v.integer);
    v = again.Get("ratio");
    EXPECT_EQ(PreferenceKind::kDouble, v.kind); // the file keeps reals at double precision
    EXPECT_DOUBLE_EQ(0.25, v.real);
    v = again.Get("name");
    EXPECT_EQ(PreferenceKind::kString, v.kind);
    EXPECT_EQ("h\xC3\xA9llo <&> \"q\"", v.text);
    EXPECT_EQ(PreferenceKind::kString, again.Get("empty").kind);
    EXPECT_EQ(PreferenceKind::kNone, again.Get("missing").kind);

    struct stat st;
    ASSERT_EQ(0, ::stat(File().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

// What a game stores, as it stores it: every text it may set as a key and as a string, and the
// edge reals and integers, flushed together and read back in a new store and by Python's plistlib
// (an independent reader of the same file). A key or string the file cannot keep (an empty key,
// control characters, text that is not UTF-8) is refused alone with an error naming it, and
// everything else is kept: kept in memory, one such value made every later flush fail, so no
// change of any key was saved again. A carriage return comes back as one (it was read as a line
// feed), and positive infinity as itself (it was read as 0).
TEST_F(PreferencesFile, WhatAGameStoresComesBackAndWhatTheFileCannotKeepIsRefusedAlone)
{
    struct Row
    {
        const char* what;
        std::string text;
        bool kept;
    };
    const std::vector<Row> rows = {
        {"plain", "plain", true},
        {"the markup's own characters", "<&> \"q\" ']]> <!-- x -->", true},
        {"tab, line feed, carriage return, CR LF", "a\tb\nc\rd\r\ne", true},
        {"accents, CJK, an emoji, the last code point", "h\xC3\xA9llo \xE6\xBC\xA2 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
        {"100,000 characters", std::string(100000, 'k'), true},
        {"the delete character", "a\x7F" "b", true},
        {"a control character", "a\x01" "b", false},
        {"vertical tab and form feed", "a\x0B\x0C" "b", false},
        {"NUL inside", std::string("a\0b", 3), false},
        {"bytes that are not UTF-8", "a\xFF\xFE" "b", false},
        {"an encoded surrogate", "a\xED\xA0\x80" "b", false},
        {"an overlong NUL", "a\xC0\x80" "b", false},
        {"U+FFFE", "a\xEF\xBF\xBE" "b", false},
        {"a sequence cut short", "a\xE6\xBC", false},
    };
    RecordingLog log;
    {
        FilePreferences prefs(File());
        prefs.Set("before", Int(1));
        for (size_t i = 0; i < rows.size(); ++i)
        {
            prefs.Set("value " + std::to_string(i), Text(rows[i].text));
            prefs.Set("key " + std::to_string(i) + " " + rows[i].text, Int(int64_t(i)));
        }
        prefs.Set("", Int(5));
        prefs.Set("after", Int(2));
        const double reals[] = {INFINITY, -INFINITY, 5e-324, 1.7976931348623157e308, 0.1, -2.5};
        for (size_t i = 0; i < std::size(reals); ++i)
        {
            PreferenceValue v;
            v.kind = PreferenceKind::kDouble;
            v.real = reals[i];
            prefs.Set("real " + std::to_string(i), v);
        }
        prefs.Set("nan", PreferenceValue{PreferenceKind::kDouble, 0, NAN, ""});
        prefs.Set("min", Int(INT64_MIN));
        prefs.Set("max", Int(INT64_MAX));
        ASSERT_TRUE(prefs.Synchronize()) << "one value the file cannot keep must not stop the others";
        prefs.Set("", PreferenceValue()); // a removal of what was never kept is quiet
    }
    size_t refused = 0;
    for (const Row& r : rows)
        refused += r.kept ? 0 : 2;
    EXPECT_EQ(log.Lines().size(), refused + 1) << "one error a refused key or string (and the empty key)";
    for (const auto& line : log.Lines())
    {
        EXPECT_EQ(line.level, LogLevel::kError);
        EXPECT_NE(line.message.find("not stored"), std::string::npos) << line.message;
    }
    FilePreferences again(File());
    EXPECT_EQ(again.Get("before").integer, 1);
    EXPECT_EQ(again.Get("after").integer, 2);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].what);
        const PreferenceValue value = again.Get("value " + std::to_string(i));
        const PreferenceValue key = again.Get("key " + std::to_string(i) + " " + rows[i].text);
        if (rows[i].kept)
        {
            EXPECT_EQ(value.kind, PreferenceKind::kString);
            EXPECT_TRUE(value.text == rows[i].text) << "read back " << value.text.size() << " bytes";
            EXPECT_EQ(key.kind, PreferenceKind::kInteger) << "the key did not come back as it was";
            EXPECT_EQ(key.integer, int64_t(i));
        }
        else
        {
            EXPECT_EQ(value.kind, PreferenceKind::kNone);
            EXPECT_EQ(key.kind, PreferenceKind::kNone);
        }
    }
    EXPECT_EQ(again.Get("").kind, PreferenceKind::kNone);
    EXPECT_EQ(again.Get("real 0").real, INFINITY);
    EXPECT_EQ(again.Get("real 1").real, -INFINITY);
    EXPECT_EQ(again.Get("real 2").real, 5e-324);
    EXPECT_EQ(again.Get("real 3").real, 1.7976931348623157e308);
    EXPECT_EQ(again.Get("real 4").real, 0.1);
    EXPECT_EQ(again.Get("real 5").real, -2.5);
    EXPECT_TRUE(std::isnan(again.Get("nan").real));
    EXPECT_EQ(again.Get("min").integer, INT64_MIN);
    EXPECT_EQ(again.Get("max").integer, INT64_MAX);

    // The independent reader: the same values, the carriage returns included.
    if (std::system("python3 -c 'import plistlib' > /dev/null 2>&1") == 0)
    {
        const std::string script = m_Temp.Root() + "/read.py";
        std::ofstream(script) << "import plistlib, sys\n"
                                 "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "print(d['value 2'] == 'a\\tb\\nc\\rd\\r\\ne', d['value 3'] == 'h\\u00e9llo \\u6f22 \\U0001f600 \\U0010ffff',\n"
                                 "      d['real 0'] == float('inf'), d['max'] == 2**63 - 1, len(d))\n";
        FILE* pipe = ::popen(("python3 '" + script + "' '" + File() + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512] = {};
        const size_t got = std::fread(buffer, 1, sizeof(buffer) - 1, pipe);
        ::pclose(pipe);
        const size_t kept = 2 + 2 * 6 /* kept rows */ + 6 + 3;
        EXPECT_EQ(std::string(buffer, got), "True True True True " + std::to_string(kept) + "\n");
    }
}

TEST_F(PreferencesFile, NothingIsWrittenBeforeSynchronize)
{
    FilePreferences prefs(File());
    prefs.Set("a", Int(1));
    EXPECT_NE(0, ::access(File().c_str(), F_OK));
    EXPECT_TRUE(prefs.Synchronize());
    EXPECT_EQ(0, ::access(File().c_str(), F_OK));
}

TEST_F(PreferencesFile, RemoveAndRemoveAllAreFlushed)
{
    {
        FilePreferences prefs(File());
        prefs.Set("a", Int(1));
        prefs.Set("b", Int(2));
        ASSERT_TRUE(prefs.Synchronize());
        prefs.Remove("a");
        prefs.Remove("never-there");
        ASSERT_TRUE(prefs.Synchronize());
    }
    FilePreferences again(File());
    EXPECT_EQ(std::vector<std::string>({"b"}), again.Keys());
    for (const std::string& key : again.Keys())
        again.Remove(key);
    ASSERT_TRUE(again.Synchronize());
    FilePreferences empty(File());
    EXPECT_TRUE(empty.Keys().empty());
}

TEST_F(PreferencesFile, FlushReplacesByRenameAndLeavesNoTemporaryFiles)
{
    FilePreferences prefs(File());
    prefs.Set("a", Int(1));
    ASSERT_TRUE(prefs.Synchronize());
    struct stat before;
    ASSERT_EQ(0, ::stat(File().c_str(), &before));
    prefs.Set("a", Int(2));
    ASSERT_TRUE(prefs.Synchronize());
    struct stat after;
    ASSERT_EQ(0, ::stat(File().c_str(), &after));
    // A new file took the old one's place; the old one was never rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), FolderEntries(Folder()));
}

TEST_F(PreferencesFile, FailedFlushKeepsTheOldFileAndTheChanges)
{
    FilePreferences prefs(File());
    prefs.Set("a", Int(1));
    ASSERT_TRUE(prefs.Synchronize());
    std::string old = ReadTextFile(File());

    // A file-size limit makes the write fail part-way, as a full disk would (and works
    // for root, whom permissions do not stop).
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = old.size() + 64;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    RecordingLog log;
    prefs.Set("a", Int(2));
    prefs.Set("long", Text(std::string(4096, 'x')));
    bool flushed = prefs.Synchronize();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(flushed);
    ASSERT_EQ(1u, log.Lines().size());
    // Why, and that nothing was lost: a full disk is the person's to mend.
    EXPECT_NE(std::string::npos, log.Lines()[0].message.find(std::strerror(EFBIG))) << log.Lines()[0].message;
    EXPECT_NE(std::string::npos, log.Lines()[0].message.find("the last file stays")) << log.Lines()[0].message;
    EXPECT_EQ(old, ReadTextFile(File())) << "the old file is untouched";
    EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), FolderEntries(Folder())) << "no temporary left";
    EXPECT_TRUE(prefs.Synchronize()) << "the changes stayed pending";
    FilePreferences again(File());
    EXPECT_EQ(2, again.Get("a").integer);
    EXPECT_EQ(4096u, again.Get("long").text.size());
}

// A flush never writes a file its reader would refuse: such a file was moved aside as refused at
// the next start, so the game's stored values were gone from then on though every flush had said
// it succeeded. The last good file stays, the changes stay pending, and why is logged. Real
// stores of the same kinds, under the reader's bounds, are written and read back.
TEST_F(PreferencesFile, AFlushNeverWritesAFileItsReaderWouldRefuse)
{
    struct Case
    {
        const char* what;
        size_t keys;       // of one small integer each
        size_t textBytes;  // one string of this many bytes (0: none)
        bool written;
    } cases[] = {
        {"a string of 9 MiB (a file past the reader's 8 MiB)", 0, size_t(9) << 20, false},
        {"70,000 keys (a dictionary past the reader's 65,536 entries)", 70000, 0, false},
        {"a string of 2 MiB", 0, size_t(2) << 20, true},
        {"60,000 keys", 60000, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const std::string& name : FolderEntries(Folder()))
            ::unlink((Folder() + "/" + name).c_str());
        {
            FilePreferences first(File());
            first.Set("kept", Int(1));
            ASSERT_TRUE(first.Synchronize());
        }
        const std::string good = ReadTextFile(File());
        RecordingLog log;
        {
            FilePreferences prefs(File());
            for (size_t i = 0; i < c.keys; ++i)
                prefs.Set("k" + std::to_string(i), Int(int64_t(i)));
            if (c.textBytes > 0)
                prefs.Set("text", Text(std::string(c.textBytes, 't')));
            EXPECT_EQ(c.written, prefs.Synchronize());
            if (!c.written)
            {
                EXPECT_EQ(1u, log.Lines().size());
                if (!log.Lines().empty())
                {
                    EXPECT_NE(std::string::npos, log.Lines()[0].message.find("its reader would refuse"))
                        << log.Lines()[0].message;
                }
                EXPECT_TRUE(good == ReadTextFile(File())) << "the last good file stays";
                // The changes stay pending: without what made the file too large it is written.
                for (size_t i = 0; i < c.keys; ++i)
                    prefs.Set("k" + std::to_string(i), PreferenceValue());
                prefs.Set("text", PreferenceValue());
                prefs.Set("after", Int(2));
                EXPECT_TRUE(prefs.Synchronize());
            }
        }
        const size_t linesBefore = log.Lines().size();
        FilePreferences again(File());
        EXPECT_EQ(1, again.Get("kept").integer);
        EXPECT_EQ(linesBefore, log.Lines().size()) << "the file reads cleanly";
        EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), FolderEntries(Folder()));
        if (c.written)
        {
            EXPECT_EQ(c.keys + 1 + (c.textBytes > 0 ? 1 : 0), again.Keys().size());
            EXPECT_EQ(c.textBytes, again.Get("text").text.size());
        }
        else
            EXPECT_EQ(2, again.Get("after").integer);
    }
}

// A refused file is the user's: it is moved aside whole under a name that says so before the
// defaults are used, and the next flush writes a well-formed file in its place.
TEST_F(PreferencesFile, CorruptFileGivesDefaultsOnceIsKeptAsideAndIsRewrittenWellFormed)
{
    const std::string corrupt[] = {
        "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1",
        std::string(), // an empty file
        std::string("\x00\x01\x02garbage", 10),
        "<plist version=\"1.0\"><array><integer>1</integer></array></plist>", // not a dictionary
        std::string("bplist00", 8),
    };
    for (const std::string& text : corrupt)
    {
        for (const std::string& name : FolderEntries(Folder()))
            ::unlink((Folder() + "/" + name).c_str());
        WriteTextFile(File(), text);
        RecordingLog log;
        {
            FilePreferences prefs(File());
            EXPECT_EQ(PreferenceKind::kNone, prefs.Get("a").kind);
            EXPECT_TRUE(prefs.Keys().empty());
            EXPECT_EQ(PreferenceKind::kNone, prefs.Get("b").kind);
            ASSERT_EQ(1u, log.Lines().size()) << "one clear line for " << text;
            EXPECT_EQ(LogLevel::kError, log.Lines()[0].level);
            EXPECT_NE(std::string::npos, log.Lines()[0].message.find(File()));
            // Even without changes, the next flush writes a well-formed file.
            EXPECT_TRUE(prefs.Synchronize());
        }
        const std::vector<std::string> names = FolderEntries(Folder());
        ASSERT_EQ(2u, names.size());
        EXPECT_EQ("com.example.game.plist", names[0]);
        EXPECT_EQ(0u, names[1].find("com.example.game.plist.refused-")) << names[1];
        EXPECT_EQ(text, ReadTextFile(Folder() + "/" + names[1])) << "the refused file is kept whole";
        EXPECT_NE(std::string::npos, log.Lines()[0].message.find("kept as " + Folder() + "/" + names[1]));
        FilePreferences again(File());
        EXPECT_TRUE(again.Keys().empty());
        EXPECT_EQ(1u, log.Lines().size()) << "the rewritten file reads cleanly";
    }
    // A second refusal within the same second takes another name; neither is replaced.
    WriteTextFile(File(), "first");
    FilePreferences first(File());
    first.Keys();
    WriteTextFile(File(), "second");
    FilePreferences second(File());
    second.Keys();
    std::vector<std::string> kept;
    for (const std::string& name : FolderEntries(Folder()))
        if (name.find(".refused-") != std::string::npos)
            kept.push_back(ReadTextFile(Folder() + "/" + name));
    std::sort(kept.begin(), kept.end());
    EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), "first"));
    EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), "second"));
}

// A refused file reached through a link: the link is what is moved aside (a name in the
// preferences folder), never its target, which stays whole where it is; the well-formed file
// written afterwards is a file of its own, not written through the link.
TEST_F(PreferencesFile, ARefusedLinkIsMovedAsideItsTargetUntouched)
{
    const std::string elsewhere = m_Temp.Root() + "/elsewhere";
    ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0700));
    ASSERT_TRUE(MakeDirectories(Folder()));
    const std::string target = elsewhere + "/shared.plist";
    WriteTextFile(target, "not a list");
    ASSERT_EQ(0, ::symlink(target.c_str(), File().c_str()));
    {
        RecordingLog log;
        FilePreferences prefs(File());
        EXPECT_TRUE(prefs.Keys().empty());
        prefs.Set("a", Int(1));
        EXPECT_TRUE(prefs.Synchronize());
    }
    EXPECT_EQ("not a list", ReadTextFile(target));
    EXPECT_EQ(std::vector<std::string>({"shared.plist"}), FolderEntries(elsewhere));
    const std::vector<std::string> names = FolderEntries(Folder());
    ASSERT_EQ(2u, names.size());
    struct stat st;
    ASSERT_EQ(0, ::lstat(File().c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(0u, names[1].find("com.example.game.plist.refused-")) << names[1];
    ASSERT_EQ(0, ::lstat((Folder() + "/" + names[1]).c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is kept aside";
    FilePreferences again(File());
    EXPECT_EQ(1, again.Get("a").integer);
}

// A refused file that cannot be moved aside stays as it is: no flush writes over it.
TEST(Preferences, ARefusedFileThatCannotBeMovedIsNeverWrittenOver)
{
    RecordingLog log;
    FilePreferences prefs("/proc/self/status"); // read, refused, and not renamed by the kernel
    prefs.Set("k", Int(1));
    EXPECT_FALSE(prefs.Synchronize());
    ASSERT_EQ(1u, log.Lines().size()) << "no write was tried";
    EXPECT_EQ("Preferences file /proc/self/status is not a property list and cannot be moved aside; starting from "
              "defaults, the file is not written over",
              log.Lines()[0].message);
}

// Property lists the reader takes in every encoding are preferences as they are in UTF-8.
TEST_F(PreferencesFile, AUtf16FileIsRead)
{
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist version=\"1.0\"><dict>"
                             "<key>name</key><string>Ren\xC3\xA9</string><key>level</key><integer>7</integer></dict></plist>";
    for (bool bigEndian : {false, true})
    {
        std::string utf16 = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (size_t i = 0; i < utf8.size(); ++i)
        {
            uint32_t c = uint8_t(utf8[i]);
            if (c == 0xC3)
                c = 0xC0 | (uint8_t(utf8[++i]) & 0x3F); // the one two-byte letter
            utf16 += bigEndian ? char(c >> 8) : char(c);
            utf16 += bigEndian ? char(c) : char(c >> 8);
        }
        WriteTextFile(File(), utf16);
        RecordingLog log;
        FilePreferences prefs(File());
        EXPECT_EQ("Ren\xC3\xA9", prefs.Get("name").text);
        EXPECT_EQ(7, prefs.Get("level").integer);
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), FolderEntries(Folder()));
    }
}

// A binary list (another program's file) holds keys and strings the XML file cannot: read in as
// they were, each later flush wrote a file its reader refused, so nothing was saved again.
TEST_F(PreferencesFile, WhatABinaryFileHoldsThatTheXmlFileCannotIsDroppedAtLoad)
{
    struct Row
    {
        const char* what;
        std::string key;
        std::string text; // empty: the value is the integer 1
        bool kept;
    };
    const std::vector<Row> rows = {
        {"a plain key and string", "name", "Ren\xC3\xA9 \xF0\x9F\x98\x80", true},
        {"a key with a control character", "bad\x01key", "", false},
        {"an empty key", "", "", false},
        {"a string with a control character", "s", "a\x02" "b", false},
        {"a string with vertical tab", "t", "a\x0B" "b", false},
        {"a key with a carriage return", "cr\rkey", "x\ry", true},
        {"the edges of the text XML holds", "edges", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF", true},
    };
    plist_t dict = plist_new_dict();
    for (const Row& r : rows)
        plist_dict_set_item(dict, r.key.c_str(), r.text.empty() ? plist_new_uint(1) : plist_new_string(r.text.c_str()));
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bin, &length);
    plist_free(dict);
    ASSERT_NE(bin, nullptr);
    WriteTextFile(File(), std::string(bin, length));
    plist_to_bin_free(bin);

    RecordingLog log;
    {
        FilePreferences prefs(File());
        prefs.Set("new", Int(9));
        EXPECT_TRUE(prefs.Synchronize()) << "what the file could not keep blocked every flush";
    }
    size_t dropped = 0;
    for (const Row& r : rows)
        dropped += r.kept ? 0 : 1;
    EXPECT_EQ(log.Lines().size(), dropped) << "one error a dropped entry";
    FilePreferences again(File());
    EXPECT_EQ(again.Get("new").integer, 9);
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        const PreferenceValue v = again.Get(r.key);
        if (!r.kept)
        {
            EXPECT_EQ(v.kind, PreferenceKind::kNone);
            continue;
        }
        if (r.text.empty())
        {
            EXPECT_EQ(v.integer, 1);
        }
        else
        {
            EXPECT_TRUE(v.text == r.text) << "read back " << v.text.size() << " bytes";
        }
    }
}

TEST_F(PreferencesFile, MissingFileIsEmptyAndQuiet)
{
    RecordingLog log;
    FilePreferences prefs(File());
    EXPECT_TRUE(prefs.Keys().empty());
    EXPECT_TRUE(prefs.Synchronize());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_NE(0, ::access(File().c_str(), F_OK)) << "nothing to write, nothing written";
}

TEST_F(PreferencesFile, ForeignKindsInTheFileAreSkipped)
{
    WriteTextFile(File(), "<plist version=\"1.0\"><dict><key>when</key><date>2020-01-01T00:00:00Z</date>"
                          "<key>blob</key><data>AAEC</data><key>n</key><integer>5</integer></dict></plist>");
    FilePreferences prefs(File());
    EXPECT_EQ(std::vector<std::string>({"n"}), prefs.Keys());
}

TEST(Preferences, DefaultPathFollowsTheBundleIdentifier)
{
    TemporaryFolders temp;
    FakeMainBundle bundle;
    SetFolders(&temp);
    SetMainBundle(&bundle);
    EXPECT_EQ(temp.Root() + "/Library/Preferences/velmora.plist", DefaultPreferencesPath());
    ASSERT_TRUE(bundle.SetInfo("<plist><dict><key>CFBundleIdentifier</key><string>com.example.game</string></dict></plist>"));
    EXPECT_EQ(temp.Root() + "/Library/Preferences/com.example.game.plist", DefaultPreferencesPath());
    // An identifier that would leave the folder is not used as a file name.
    ASSERT_TRUE(bundle.SetInfo("<plist><dict><key>CFBundleIdentifier</key><string>../../x</string></dict></plist>"));
    EXPECT_EQ(temp.Root() + "/Library/Preferences/velmora.plist", DefaultPreferencesPath());
    temp.SetAbsent(pal::Folder::kLibrary, true);
    EXPECT_EQ("", DefaultPreferencesPath());
    SetMainBundle(nullptr);
    SetFolders(nullptr);
}

TEST(Preferences, MemoryBackendCountsFlushes)
{
    MemoryPreferences prefs;
    SetPreferences(&prefs);
    GetPreferences().Set("k", Int(3));
    EXPECT_EQ(3, GetPreferences().Get("k").integer);
    EXPECT_TRUE(GetPreferences().Synchronize());
    EXPECT_EQ(1, prefs.synchronizeCalls);
    SetPreferences(nullptr);
}

// A refused preferences file is named with the reason, as a refused bundle resource is.
TEST_F(PreferencesFile, ARefusedFileIsLoggedWithItsReason)
{
    std::string attributes = "<plist><dict";
    for (int i = 0; i < 128000; ++i)
        attributes += " a" + std::to_string(i) + "=\"\"";
    attributes += "/></plist>";
    struct Case
    {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"garbage", " is not a property list; starting from defaults"},
        {attributes, " has attributes or tags no property list has; starting from defaults"},
        {"<plist><dict a=\"1\"/></plist>", " has attributes or tags no property list has; starting from defaults"},
        {"<plist version=\"1.0\"><array/></plist>", " does not hold a dictionary; starting from defaults"},
        {std::string(kPlistMaxBytes + 1, ' '), " is longer than a property list may be; starting from defaults"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        WriteTextFile(File(), c.bytes);
        RecordingLog log;
        FilePreferences prefs(File());
        EXPECT_TRUE(prefs.Keys().empty());
        ASSERT_EQ(1u, log.Lines().size());
        const std::string line = log.Lines()[0].message;
        const std::string kept = "; kept as " + File() + ".refused-";
        EXPECT_EQ("Preferences file " + File() + c.reason, line.substr(0, line.find(kept)) + "; starting from defaults");
        EXPECT_NE(std::string::npos, line.find(kept)) << line;
    }
}

// What an earlier run ended between making its temporary and renaming it (a forced end, a
// power cut) goes at the next first read: only the temporaries of this very file, in its own
// folder, older than this process. Another file's temporaries, other names and a temporary newer
// than the start (another process writing now) are kept; a folder, a link and a refused file too.
TEST_F(PreferencesFile, AnEarlierRunsStaleTemporariesOfThisFileAreRemovedAtTheFirstRead)
{
    ASSERT_TRUE(MakeDirectories(Folder()));
    const std::string kept = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><integer>3</integer></dict></plist>";
    ASSERT_TRUE(WriteFileAtomically(File(), kept.data(), kept.size()));
    struct Entry
    {
        const char* name;
        bool stale;   // written before this process began (mtime in the past)
        bool removed; // expected gone after the first read
        bool folder = false;
    };
    const Entry entries[] = {
        {"com.example.game.plist.writing-Ab3xZ9", true, true},
        {"com.example.game.plist.writing-000000", true, true},
        {"com.example.game.plist.writing-aB3xZ9", false, false},  // newer than the start: a write under way
        {"com.example.game.plist.writing-Ab3xZ", true, false},    // five characters
        {"com.example.game.plist.writing-Ab3xZ9x", true, false},  // seven
        {"com.example.game.plist.writing-Ab-xZ9", true, false},   // not mkstemp's letters
        {"com.example.game.plist.Ab3xZ9", true, false},           // no marker: a person's, maybe
        {"com.example.game.plist.backup", true, false},           // a person's copy: six letters too
        {"com.example.game.plist.orig01", true, false},
        {"com.example.game.plist.refused-20270101T000000Z", true, false},
        {"com.example.other.plist.writing-Ab3xZ9", true, false},  // another file's
        {"game.plist.writing-Ab3xZ9", true, false},
        {"com.example.game.plist.writing-Qq1Qq1", true, false, true}, // a folder of that name
    };
    for (const Entry& e : entries)
    {
        const std::string path = Folder() + "/" + e.name;
        if (e.folder)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else
            ASSERT_TRUE(pal::WriteFileAtomically(path, "x", 1));
        if (e.stale)
        {
            struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
    }
    // A link of a stale name to a file outside the folder: neither followed nor removed.
    const std::string outside = m_Temp.Root() + "/outside";
    ASSERT_TRUE(WriteFileAtomically(outside, "keep", 4));
    ASSERT_EQ(symlink(outside.c_str(), (Folder() + "/com.example.game.plist.writing-LnK000").c_str()), 0);
    RecordingLog log;
    {
        FilePreferences prefs(File());
        EXPECT_EQ(prefs.Get("k").integer, 3);
    }
    const std::vector<std::string> left = FolderEntries(Folder());
    for (const Entry& e : entries)
        EXPECT_EQ(std::find(left.begin(), left.end(), e.name) == left.end(), e.removed) << e.name;
    EXPECT_NE(std::find(left.begin(), left.end(), "com.example.game.plist.writing-LnK000"), left.end());
    EXPECT_NE(std::find(left.begin(), left.end(), "com.example.game.plist"), left.end());
    size_t said = 0;
    for (const RecordingLog::Line& line : log.Lines())
        said += line.message.find("a temporary file an earlier run left unfinished") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 2u);
}

// Another client on the same home starting while this one writes: the temporary under way is
// older than that start, yet a live write's, so the start leaves it and the write completes.
namespace
{
std::string g_LiveWritePath;
int g_LiveWriteRemovedDuring = -1;
void StartAnotherRunMidWrite(const char* temporary)
{
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, temporary, times, 0);
    g_LiveWriteRemovedDuring = RemoveStaleTemporariesOf(g_LiveWritePath);
}
} // namespace

TEST_F(PreferencesFile, AWriteUnderWayIsNotTakenForAnEarlierRunsTemporary)
{
    ASSERT_TRUE(MakeDirectories(Folder()));
    ASSERT_TRUE(WriteFileAtomically(File(), "old", 3));
    g_LiveWritePath = File();
    SetAtomicWriteSeamForTesting(&StartAnotherRunMidWrite);
    const bool written = WriteFileAtomically(File(), "new", 3);
    SetAtomicWriteSeamForTesting(nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(g_LiveWriteRemovedDuring, 0);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(File(), &text));
    EXPECT_EQ(text, "new");
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"com.example.game.plist"});
}

namespace
{
// Runs `read` on a thread of its own and waits for it at most 10 s: a read that blocks (an open of
// a pipe with no writer) is let go by opening the pipe for writing, and reported.
bool ReturnsWithoutBlocking(const std::function<void()>& read, const std::string& pipe)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread reader([&] {
        read();
        done.set_value();
    });
    const bool returned = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned)
    {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    reader.join();
    return returned;
}

size_t RefusedCopies(const std::vector<std::string>& names)
{
    return size_t(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.find(".refused-") != std::string::npos; }));
}
} // namespace

// What sits at the preferences file's name and is no readable regular file. A pipe held the start
// for good (its open waited for a writer); it and a folder are refused at once and kept aside like
// a damaged file. A file that cannot be read (permission) was logged as "is not a property list"
// and moved aside: it is said what failed, and it stays where it is, never written over. The file
// helpers' own reader takes no pipe either.
TEST_F(PreferencesFile, WhatIsNoReadableRegularFileNeitherBlocksNorIsLost)
{
    ASSERT_TRUE(MakeDirectories(Folder()));
    const std::string pipe = m_Temp.Root() + "/pipe";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    std::string bytes;
    int error = 0;
    EXPECT_TRUE(ReturnsWithoutBlocking(
        [&] {
            EXPECT_FALSE(ReadWholeFile(pipe, &bytes));
            error = errno;
        },
        pipe));
    EXPECT_EQ(EINVAL, error) << "not a regular file";

    enum Kind
    {
        kPipe,
        kFolder,
        kUnreadable,
    };
    for (const Kind kind : {kPipe, kFolder, kUnreadable})
    {
        SCOPED_TRACE(kind == kPipe ? "a pipe" : kind == kFolder ? "a folder" : "a file it may not read");
        for (const std::string& name : FolderEntries(Folder()))
        {
            const std::string path = Folder() + "/" + name;
            if (::unlink(path.c_str()) != 0)
                ::rmdir(path.c_str());
        }
        if (kind == kPipe)
            ASSERT_EQ(0, ::mkfifo(File().c_str(), 0600));
        else if (kind == kFolder)
            ASSERT_EQ(0, ::mkdir(File().c_str(), 0700));
        else
        {
            WriteTextFile(File(), "<plist><dict><key>a</key><integer>7</integer></dict></plist>");
            ASSERT_EQ(0, ::chmod(File().c_str(), 0600));
            // The folders reachable and the preferences folder writable by the user read as, so that
            // only the file's own permission refuses the read (as root, nothing would).
            for (const std::string& folder : {m_Temp.Root(), m_Temp.Root() + "/Library"})
                ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
            ASSERT_EQ(0, ::chmod(Folder().c_str(), 0777));
        }
        RecordingLog log;
        FilePreferences prefs(File());
        bool loaded = false;
        if (kind == kUnreadable)
        {
            if (::seteuid(65534) != 0)
                GTEST_SKIP() << "cannot read as another user here";
            prefs.Keys();
            loaded = true;
            ASSERT_EQ(0, ::seteuid(0));
        }
        else
            loaded = ReturnsWithoutBlocking([&] { prefs.Keys(); }, File());
        EXPECT_TRUE(loaded) << "the first read returns at once";
        ASSERT_EQ(1u, log.Lines().size());
        const std::string line = log.Lines()[0].message;
        const std::vector<std::string> names = FolderEntries(Folder());
        prefs.Set("b", Int(2));
        if (kind == kUnreadable)
        {
            EXPECT_EQ("Preferences file " + File() +
                          " could not be read (Permission denied); starting from defaults, the file is kept where it is "
                          "and not written over",
                      line);
            EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), names) << "kept where it is";
            EXPECT_FALSE(prefs.Synchronize());
            EXPECT_EQ("<plist><dict><key>a</key><integer>7</integer></dict></plist>", ReadTextFile(File()));
        }
        else
        {
            EXPECT_EQ(0u, line.find("Preferences file " + File() + " is not a regular file; kept as " + File() +
                                    ".refused-"))
                << line;
            ASSERT_EQ(1u, names.size()) << "the name is free for the next flush";
            EXPECT_EQ(1u, RefusedCopies(names));
            struct stat st;
            ASSERT_EQ(0, ::lstat((Folder() + "/" + names[0]).c_str(), &st));
            EXPECT_EQ(kind == kPipe, S_ISFIFO(st.st_mode)) << "kept aside as it was";
            EXPECT_TRUE(prefs.Synchronize());
            ASSERT_EQ(0, ::lstat(File().c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            FilePreferences again(File());
            EXPECT_EQ(2, again.Get("b").integer);
        }
    }
}

// A name whose links lead nowhere in the end: a loop holds nothing to keep, as a dangling link holds
// nothing. It was taken for an unreadable file, kept and never written over, so that no change
// was ever saved again; it is kept aside as a pipe is, and the flush writes a file in its place.
// A link to a folder and an empty file are refused and kept aside the same way.
TEST_F(PreferencesFile, ALoopOfLinksALinkToAFolderAndAnEmptyFileAreKeptAsideAndWrittenAnew)
{
    ASSERT_TRUE(MakeDirectories(Folder()));
    const std::string folder = m_Temp.Root() + "/a-folder";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    struct Row
    {
        const char* what;
        const char* why;
        bool link; // what is kept aside is the link itself
    };
    const Row rows[] = {{"a link to itself", "is a loop of links", true},
                        {"two links to each other", "is a loop of links", true},
                        {"a link to a folder", "is not a regular file", true},
                        {"an empty file", "", false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        for (const std::string& name : FolderEntries(Folder()))
            ::unlink((Folder() + "/" + name).c_str());
        const std::string what = row.what;
        if (what == "a link to itself")
        {
            ASSERT_EQ(0, ::symlink(File().c_str(), File().c_str()));
        }
        else if (what == "two links to each other")
        {
            ASSERT_EQ(0, ::symlink(File().c_str(), (Folder() + "/other").c_str()));
            ASSERT_EQ(0, ::symlink((Folder() + "/other").c_str(), File().c_str()));
        }
        else if (what == "a link to a folder")
        {
            ASSERT_EQ(0, ::symlink(folder.c_str(), File().c_str()));
        }
        else
            WriteTextFile(File(), "");
        RecordingLog log;
        FilePreferences prefs(File());
        EXPECT_EQ(0, prefs.Get("a").integer);
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ(0u, log.Lines()[0].message.find("Preferences file " + File() + " " + row.why)) << log.Lines()[0].message;
        EXPECT_NE(std::string::npos, log.Lines()[0].message.find("; kept as " + File() + ".refused-"))
            << log.Lines()[0].message;
        prefs.Set("b", Int(2));
        EXPECT_TRUE(prefs.Synchronize());
        struct stat st;
        ASSERT_EQ(0, ::lstat(File().c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(2, FilePreferences(File()).Get("b").integer);
        size_t kept = 0;
        for (const std::string& name : FolderEntries(Folder()))
            if (name.find(".refused-") != std::string::npos)
            {
                ++kept;
                ASSERT_EQ(0, ::lstat((Folder() + "/" + name).c_str(), &st));
                EXPECT_EQ(row.link, S_ISLNK(st.st_mode)) << "kept aside as it was";
            }
        EXPECT_EQ(1u, kept);
        EXPECT_TRUE(FolderEntries(folder).empty()) << "the folder a link led to is untouched";
    }
}

// A file refused at every start (a damaged one written back by something else) leaves the last few
// refused copies, not one a start: 50 starts left 50 (51 MB). A readable file is never copied.
TEST_F(PreferencesFile, OnlyTheLastFewRefusedCopiesAreKept)
{
    for (int start = 0; start < 12; ++start)
    {
        WriteTextFile(File(), "damaged " + std::to_string(start));
        RecordingLog log;
        FilePreferences prefs(File());
        prefs.Keys();
        ASSERT_EQ(1u, log.Lines().size());
    }
    std::vector<std::string> kept;
    for (const std::string& name : FolderEntries(Folder()))
        if (name.find(".refused-") != std::string::npos)
            kept.push_back(ReadTextFile(Folder() + "/" + name));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(std::vector<std::string>({"damaged 10", "damaged 11", "damaged 9"}), kept) << "the newest three";

    // A good file read and flushed at every start gains no copies.
    for (const std::string& name : FolderEntries(Folder()))
        ::unlink((Folder() + "/" + name).c_str());
    for (int start = 0; start < 12; ++start)
    {
        RecordingLog log;
        FilePreferences prefs(File());
        EXPECT_EQ(start == 0 ? 0 : start - 1, prefs.Get("n").integer);
        prefs.Set("n", Int(start));
        EXPECT_TRUE(prefs.Synchronize());
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), FolderEntries(Folder()));
}

// A preferences file that is a link (to a shared or synced folder) stays a link: a flush replaced it
// with a regular file of its own. The link's target is replaced whole (written beside it, renamed
// onto it), through a chain of links too, and a link whose target is missing makes the target.
TEST_F(PreferencesFile, AFlushThroughALinkKeepsTheLinkAndReplacesItsTarget)
{
    const std::string elsewhere = m_Temp.Root() + "/elsewhere";
    ASSERT_EQ(0, ::mkdir(elsewhere.c_str(), 0700));
    ASSERT_TRUE(MakeDirectories(Folder()));
    enum Kind
    {
        kLink,
        kChain,
        kRelative,
        kDangling,
    };
    for (const Kind kind : {kLink, kChain, kRelative, kDangling})
    {
        SCOPED_TRACE(int(kind));
        for (const std::string& folder : {Folder(), elsewhere})
            for (const std::string& name : FolderEntries(folder))
                ::unlink((folder + "/" + name).c_str());
        const std::string target = elsewhere + "/shared.plist";
        if (kind != kDangling)
        {
            PlistDictionaryWriter writer;
            writer.SetInteger("a", 1);
            std::string xml;
            ASSERT_TRUE(writer.ToXml(&xml));
            WriteTextFile(target, xml);
        }
        if (kind == kChain)
        {
            ASSERT_EQ(0, ::symlink(target.c_str(), (elsewhere + "/middle").c_str()));
            ASSERT_EQ(0, ::symlink((elsewhere + "/middle").c_str(), File().c_str()));
        }
        else if (kind == kRelative)
            ASSERT_EQ(0, ::symlink("../../elsewhere/shared.plist", File().c_str()));
        else
            ASSERT_EQ(0, ::symlink(target.c_str(), File().c_str()));
        {
            RecordingLog log;
            FilePreferences prefs(File());
            EXPECT_EQ(kind == kDangling ? 0 : 1, prefs.Get("a").integer);
            prefs.Set("b", Int(2));
            EXPECT_TRUE(prefs.Synchronize());
            EXPECT_TRUE(log.Lines().empty());
        }
        struct stat st;
        ASSERT_EQ(0, ::lstat(File().c_str(), &st));
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        ASSERT_EQ(0, ::lstat(target.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(std::vector<std::string>({"com.example.game.plist"}), FolderEntries(Folder()));
        EXPECT_EQ(kind == kChain ? std::vector<std::string>({"middle", "shared.plist"})
                                 : std::vector<std::string>({"shared.plist"}),
                  FolderEntries(elsewhere))
            << "no temporary left beside the target";
        PropertyList list;
        ASSERT_TRUE(list.Load(target));
        int64_t b = 0;
        EXPECT_TRUE(list.Root().Get("b").GetInteger(&b));
        EXPECT_EQ(2, b);
        FilePreferences again(File());
        EXPECT_EQ(2, again.Get("b").integer);
    }
}

// A write during the end on a disk that does not answer (the seam holds the write between its
// data and its rename until the test lets it go): the call returns while the write is still held,
// and the exit, with the disk answering, leaves the newest write's file, whole. In a child of its
// own: the end, once begun, stays begun.
namespace
{
int g_HeldDiskFd = -1;
int g_DiskAnswerFd = -1;
void HoldUntilTheDiskAnswers(const char*)
{
    char byte = 0;
    while (::read(g_HeldDiskFd, &byte, 1) < 0 && errno == EINTR)
    {
    }
}
void AnswerTheDisk()
{
    if (::write(g_DiskAnswerFd, "go", 2) != 2)
        _exit(4);
}
} // namespace

TEST_F(PreferencesFile, AWriteDuringTheEndDoesNotWaitForAHeldDisk)
{
    struct Case
    {
        const char* what;
        std::function<bool(const std::string& file)> write; // true when the calls returned true
        const char* expected;
    };
    const std::string before = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    const Case cases[] = {
        {"a file replaced", [](const std::string& file) { return WriteFileAtomically(file, "new", 3); }, "new"},
        {"the same file twice, the first still held: the second's stays",
         [](const std::string& file) { return WriteFileAtomically(file, "first", 5) && WriteFileAtomically(file, "second", 6); },
         "second"},
        {"the preferences flushed",
         [](const std::string& file) {
             FilePreferences prefs(file);
             prefs.Set("k", Int(42));
             return prefs.Synchronize();
         },
         "<integer>42</integer>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeDirectories(Folder()));
        ASSERT_TRUE(WriteFileAtomically(File(), before.data(), before.size()));
        int disk[2];
        ASSERT_EQ(::pipe(disk), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Without an exit the call waited for the disk (the parent ends the child); 2: a call
            // failed; 5: the file changed while the disk was held. The disk answers only once the
            // child's exit has begun (its handler runs before the end's own): the exit lands the
            // write within the end's bound.
            NoteEndBegun();
            g_HeldDiskFd = disk[0];
            g_DiskAnswerFd = disk[1];
            SetAtomicWriteSeamForTesting(&HoldUntilTheDiskAnswers);
            const bool written = c.write(File());
            const bool heldStill = ReadTextFile(File()) == before;
            std::atexit(&AnswerTheDisk);
            std::exit(!written ? 2 : heldStill ? 0 : 5);
        }
        ::close(disk[0]);
        int status = -1;
        bool ended = false;
        for (int i = 0; i < 2000 && !ended; ++i)
        {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                usleep(5000);
        }
        if (!ended)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ::close(disk[1]);
        EXPECT_TRUE(ended) << "the write during the end waited for the held disk";
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_NE(ReadTextFile(File()).find(c.expected), std::string::npos) << "the exit did not land the write";
        EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"com.example.game.plist"});
        std::remove(File().c_str());
    }
}

// A write during the end still held by the disk when the exit's wait for it runs out: the exit
// leaves the old file whole and no temporary of the write beside it (nothing at the next start
// may find a half-written file by its name, and a folder the write's caller does not clean at
// its start keeps none). In a child: the end, once begun, stays begun.
namespace
{
int g_ReachedFd = -1;
int g_NeverAnswersFd = -1;
void TellThenHoldForGood(const char*)
{
    if (::write(g_ReachedFd, "r", 1) != 1)
        _exit(6);
    char byte = 0;
    while (::read(g_NeverAnswersFd, &byte, 1) < 0 && errno == EINTR)
    {
    }
}
} // namespace

TEST_F(PreferencesFile, AnExitPastItsWaitForAHeldEndWriteLeavesNoTemporary)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& file)> write; // the writes asked (held by the seam)
    };
    const std::string before = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    const Case cases[] = {
        {"one write held", [](const std::string& file) { WriteFileAtomically(file, "new", 3); }},
        {"a second write queued behind the held one",
         [](const std::string& file) {
             WriteFileAtomically(file, "first", 5);
             WriteFileAtomically(file, "second", 6);
         }},
        {"the preferences flushed",
         [](const std::string& file) {
             FilePreferences prefs(file);
             prefs.Set("k", Int(42));
             prefs.Synchronize();
         }},
        {"a write through a link: its temporary is beside the link's target",
         [](const std::string& file) { WriteFileAtomically(file + ".link", "new", 3); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeDirectories(Folder()));
        ASSERT_TRUE(WriteFileAtomically(File(), before.data(), before.size()));
        const bool linked = std::string(c.what).find("link") != std::string::npos;
        if (linked)
        {
            ASSERT_EQ(::symlink("com.example.game.plist", (File() + ".link").c_str()), 0);
        }
        int reached[2];
        int never[2];
        ASSERT_EQ(::pipe(reached), 0);
        ASSERT_EQ(::pipe(never), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            NoteEndBegun();
            g_ReachedFd = reached[1];
            g_NeverAnswersFd = never[0];
            SetAtomicWriteSeamForTesting(&TellThenHoldForGood);
            c.write(File());
            // The first write has its temporary written and is held before its rename.
            char byte = 0;
            if (::read(reached[0], &byte, 1) != 1)
                _exit(3);
            std::exit(0);
        }
        ::close(reached[1]);
        ::close(never[0]);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ::close(reached[0]);
        ::close(never[1]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "child status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(ReadTextFile(File()), before);
        std::vector<std::string> expected{"com.example.game.plist"};
        if (linked)
            expected.push_back("com.example.game.plist.link");
        EXPECT_EQ(FolderEntries(Folder()), expected);
        for (const std::string& name : FolderEntries(Folder()))
            std::remove((Folder() + "/" + name).c_str());
    }
}
