#include "platform/pal/MainBundle.h"
#include "platform/pal/PropertyList.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/platform/pal/PalTestUtil.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <pthread.h>
#include <cstring>
#include <string>
#include <vector>

using namespace pal;

namespace
{
const char kInfo[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.example.game</string>
  <key>CFBundleShortVersionString</key><string>1.2.3</string>
  <key>UIStatusBarHidden</key><true/>
  <key>Count</key><integer>-42</integer>
  <key>Ratio</key><real>0.5</real>
  <key>UISupportedInterfaceOrientations</key>
  <array><string>UIInterfaceOrientationPortrait</string><string>UIInterfaceOrientationLandscapeLeft</string></array>
  <key>Nested</key><dict><key>get-task-allow</key><false/></dict>
</dict>
</plist>
)";
} // namespace

TEST(PropertyList, ReadsXmlOfEveryKind)
{
    PropertyList list;
    ASSERT_TRUE(list.Parse(kInfo, sizeof(kInfo) - 1));
    PlistNode root = list.Root();
    EXPECT_EQ(PlistKind::kDictionary, root.Kind());
    EXPECT_EQ(7u, root.Count());

    std::string text;
    EXPECT_TRUE(root.Get("CFBundleIdentifier").GetString(&text));
    EXPECT_EQ("com.example.game", text);
    bool flag = false;
    EXPECT_TRUE(root.Get("UIStatusBarHidden").GetBoolean(&flag));
    EXPECT_TRUE(flag);
    int64_t number = 0;
    EXPECT_TRUE(root.Get("Count").GetInteger(&number));
    EXPECT_EQ(-42, number);
    double real = 0;
    EXPECT_TRUE(root.Get("Ratio").GetReal(&real));
    EXPECT_DOUBLE_EQ(0.5, real);

    PlistNode orientations = root.Get("UISupportedInterfaceOrientations");
    EXPECT_EQ(2u, orientations.Count());
    EXPECT_TRUE(orientations.At(1).GetString(&text));
    EXPECT_EQ("UIInterfaceOrientationLandscapeLeft", text);
    EXPECT_TRUE(orientations.At(2).IsNone());
    EXPECT_TRUE(root.Get("Nested").Get("get-task-allow").GetBoolean(&flag));
    EXPECT_FALSE(flag);

    // Wrong kinds and missing keys answer false and leave the output alone.
    text = "kept";
    EXPECT_FALSE(root.Get("Count").GetString(&text));
    EXPECT_EQ("kept", text);
    EXPECT_FALSE(root.Get("Missing").GetInteger(&number));
    EXPECT_TRUE(root.Get("Missing").Get("deeper").IsNone());
    EXPECT_TRUE(orientations.Get("x").IsNone());
    EXPECT_EQ(0u, root.Get("Count").Count());
}

TEST(PropertyList, MalformedInputIsRefused)
{
    const std::string inputs[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
        "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer></dict>", // no closing tag
        std::string("bplist00\x01\x02\x03", 11),
        std::string(kInfo).substr(0, 200),
    };
    for (const std::string& input : inputs)
    {
        PropertyList list;
        bool parsed = list.Parse(input.data(), input.size());
        // Whatever the parser salvages, a refused input leaves no tree behind.
        if (!parsed)
        {
            EXPECT_TRUE(list.Root().IsNone());
        }
        EXPECT_FALSE(parsed && list.Root().Kind() == PlistKind::kDictionary && list.Root().Count() == 7) << input;
    }
    PropertyList list;
    EXPECT_FALSE(list.Parse(nullptr, 10));
    bool missing = false;
    EXPECT_FALSE(list.Load("/nonexistent/Info.plist", &missing));
    EXPECT_TRUE(missing);
}

// A binary list of one dictionary entry whose key and value objects are given whole (marker and
// bytes); one-byte offsets and references.
std::string BinaryListOfOneEntry(const std::string& key, const std::string& value)
{
    std::string out = "bplist00";
    const size_t dict = out.size();
    out += std::string("\xD1\x01\x02", 3);
    const size_t keyAt = out.size();
    out += key;
    const size_t valueAt = out.size();
    out += value;
    const size_t table = out.size();
    out += char(dict);
    out += char(keyAt);
    out += char(valueAt);
    std::string trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 3; // objects
    trailer[31] = char(table);
    return out + trailer;
}

TEST(PropertyList, BinaryTextHoldingANulIsRefusedBeforeTheLibraryReadsIt)
{
    // libplist asserts that a key's (and a string's) length is its C length when it is read: a
    // binary list whose text holds a NUL would abort the process at the first look at its keys.
    const std::string ascii = std::string("\x52", 1) + "ab";
    const std::string asciiNul = std::string("\x53" "a\0b", 4);
    const std::string utf16 = std::string("\x62\x6c\x20\x00\x41", 5);
    const std::string utf16Nul = std::string("\x62\x6c\x20\x00\x00", 5);
    const std::string one = std::string("\x10\x01", 2);
    struct Row
    {
        const char* name;
        std::string bytes;
        bool parses;
    } rows[] = {
        {"ASCII key", BinaryListOfOneEntry(ascii, one), true},
        {"UTF-16 key and value", BinaryListOfOneEntry(utf16, utf16), true},
        {"ASCII key holding a NUL", BinaryListOfOneEntry(asciiNul, one), false},
        {"UTF-16 key holding a NUL", BinaryListOfOneEntry(utf16Nul, one), false},
        {"value holding a NUL", BinaryListOfOneEntry(ascii, asciiNul), false},
        {"UTF-16 value holding a NUL", BinaryListOfOneEntry(ascii, utf16Nul), false},
    };
    for (const Row& row : rows)
    {
        PropertyList list;
        EXPECT_EQ(list.Parse(row.bytes.data(), row.bytes.size()), row.parses) << row.name;
        if (!row.parses)
        {
            EXPECT_EQ(list.Error(), PlistError::kMalformed) << row.name;
            continue;
        }
        ASSERT_EQ(list.Root().Kind(), PlistKind::kDictionary) << row.name;
        EXPECT_EQ(list.Root().Keys().size(), 1u) << row.name;
    }
}

class BundleFolder : public ::testing::Test
{
protected:
    void SetUp() override { SetFolders(&m_Temp); }
    void TearDown() override { SetFolders(nullptr); }
    std::string BundleFile(const char* name) const { return m_Temp.Root() + "/Bundle/" + name; }
    TemporaryFolders m_Temp;
};

TEST_F(BundleFolder, ReadsInfoPlistBesideTheData)
{
    WriteTextFile(BundleFile("Info.plist"), kInfo);
    FolderBundle bundle;
    EXPECT_EQ(m_Temp.Root() + "/Bundle", bundle.BundlePath());
    std::string identifier;
    EXPECT_TRUE(bundle.InfoDictionary().Get("CFBundleIdentifier").GetString(&identifier));
    EXPECT_EQ("com.example.game", identifier);
    // Read once: later changes to the file do not show.
    WriteTextFile(BundleFile("Info.plist"), "<plist><dict/></plist>");
    EXPECT_EQ(7u, bundle.InfoDictionary().Count());
}

TEST_F(BundleFolder, MalformedInfoPlistGivesNoneWithOneLogLine)
{
    WriteTextFile(BundleFile("Info.plist"), "<plist><dict><key>CFBundleIdentifier</key><string>x");
    RecordingLog log;
    FolderBundle bundle;
    EXPECT_TRUE(bundle.InfoDictionary().IsNone());
    EXPECT_TRUE(bundle.InfoDictionary().IsNone());
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ(LogLevel::kError, log.Lines()[0].level);
    EXPECT_NE(std::string::npos, log.Lines()[0].message.find("Info.plist"));
}

TEST_F(BundleFolder, MissingInfoPlistIsQuiet)
{
    RecordingLog log;
    FolderBundle bundle;
    EXPECT_TRUE(bundle.InfoDictionary().IsNone());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BundleFolder, ResourcesStayInsideTheBundle)
{
    WriteTextFile(BundleFile("channel_info.plist"),
                  "<plist version=\"1.0\"><dict><key>ChannelID</key><string>42</string></dict></plist>");
    WriteTextFile(m_Temp.Root() + "/secret.plist", "<plist><dict/></plist>");
    pal::MakeDirectories(BundleFile("Folder.plist"));
    FolderBundle bundle;
    EXPECT_EQ(BundleFile("channel_info.plist"), bundle.PathForResource("channel_info", "plist"));
    EXPECT_FALSE(bundle.PathForResource("embedded", "mobileprovision"));
    EXPECT_FALSE(bundle.PathForResource("../secret", "plist"));
    EXPECT_FALSE(bundle.PathForResource("..", "plist"));
    EXPECT_FALSE(bundle.PathForResource("secret", "/../../secret.plist"));
    EXPECT_FALSE(bundle.PathForResource("Folder", "plist")) << "folders are not resources";
    EXPECT_FALSE(bundle.PathForResource(nullptr, "plist"));

    PropertyList channel;
    ASSERT_TRUE(LoadPropertyListResource(bundle, "channel_info", "plist", &channel));
    std::string id;
    EXPECT_TRUE(channel.Root().Get("ChannelID").GetString(&id));
    EXPECT_EQ("42", id);
    EXPECT_FALSE(LoadPropertyListResource(bundle, "missing", "plist", &channel));
}

TEST_F(BundleFolder, MalformedResourceIsLoggedAndRefused)
{
    WriteTextFile(BundleFile("channel_info.plist"), "garbage");
    RecordingLog log;
    FolderBundle bundle;
    PropertyList channel;
    EXPECT_FALSE(LoadPropertyListResource(bundle, "channel_info", "plist", &channel));
    EXPECT_EQ(1u, log.Lines().size());
}

namespace propertylistnestingtests
{
std::string NestedXml(unsigned depth, const char* open, const char* close, const char* inner);
std::string SharedBinary(uint32_t outer, uint32_t inner);
} // namespace propertylistnestingtests

// The log says why a resource was not read: a list nested too deep or expanding too much is a
// property list, only not one this reader takes.
TEST_F(BundleFolder, ARefusedResourceIsLoggedWithItsReason)
{
    using namespace propertylistnestingtests;
    struct Case
    {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"garbage", " is not a property list; ignoring it"},
        {NestedXml(kPlistMaxNesting + 1, "<array>", "</array>", ""),
         " nests arrays and dictionaries too deep to be read; ignoring it"},
        {SharedBinary(25000, 250), " expands to too many objects to be read; ignoring it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        WriteTextFile(BundleFile("channel_info.plist"), c.bytes);
        RecordingLog log;
        FolderBundle bundle;
        PropertyList channel;
        EXPECT_FALSE(LoadPropertyListResource(bundle, "channel_info", "plist", &channel));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].message, BundleFile("channel_info.plist") + c.reason);
    }
}

namespace propertylistnestingtests
{
std::string NestedXml(unsigned depth, const char* open, const char* close, const char* inner)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (unsigned i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (unsigned i = 0; i < depth; ++i)
        text += close;
    return text + "</plist>";
}

void PutBigEndian(std::string& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// A binary list of `depth` arrays, each holding `fanOut` references to the next (the same
// object: shared), the innermost holding the integer 1.
std::string NestedBinary(unsigned depth, unsigned fanOut = 1)
{
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (unsigned i = 0; i < depth; ++i)
    {
        offsets.push_back(out.size());
        out += char(0xA0 | fanOut);
        for (unsigned k = 0; k < fanOut; ++k)
            PutBigEndian(out, i + 1, 4);
    }
    offsets.push_back(out.size());
    out += char(0x10);
    out += char(0x01);
    const uint64_t table = out.size();
    for (uint64_t offset : offsets)
        PutBigEndian(out, offset, 4);
    out += std::string(6, '\0');
    out += char(4); // offset size
    out += char(4); // reference size
    PutBigEndian(out, offsets.size(), 8);
    PutBigEndian(out, 0, 8);
    PutBigEndian(out, table, 8);
    return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const size_t kSmallStack = 4 * 0x8000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
const size_t kSmallStack = 4 * 0x8000;
#else
const size_t kSmallStack = 0x8000;
#endif
#else
const size_t kSmallStack = 0x8000;
#endif

struct SmallStackParse
{
    const std::string* bytes;
    bool parsed;
    unsigned depth;
    PlistError error = PlistError::kNone;
};

void* ParseOnSmallStack(void* argument)
{
    SmallStackParse* job = static_cast<SmallStackParse*>(argument);
    PropertyList list;
    job->parsed = list.Parse(job->bytes->data(), job->bytes->size());
    job->error = list.Error();
    job->depth = 0;
    for (PlistNode node = list.Root(); node.Kind() == PlistKind::kArray || node.Kind() == PlistKind::kDictionary;
         ++job->depth)
        node = node.Kind() == PlistKind::kArray ? node.At(0) : node.Get("a");
    return nullptr; // the list is released here, still on the small stack
}
// Runs the parse on a thread with the workers' small stack.
SmallStackParse ParseOnSmallStack(const std::string& bytes)
{
    SmallStackParse job{&bytes, false, 0};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kSmallStack);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &ParseOnSmallStack, &job) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job;
}

std::string Repeated(const std::string& part, size_t times)
{
    std::string out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// A binary list whose top array holds `outer` references to one array of `inner` references
// to one integer: tiny, but each use of the shared array is a copy in the tree.
std::string SharedBinary(uint32_t outer, uint32_t inner)
{
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    auto array = [&](uint32_t count, uint32_t child) {
        offsets.push_back(out.size());
        out += char(0xAF);
        out += char(0x12); // a 4-byte count follows
        PutBigEndian(out, count, 4);
        for (uint32_t k = 0; k < count; ++k)
            PutBigEndian(out, child, 4);
    };
    array(outer, 1);
    array(inner, 2);
    offsets.push_back(out.size());
    out += char(0x10);
    out += char(0x07);
    const uint64_t table = out.size();
    for (uint64_t offset : offsets)
        PutBigEndian(out, offset, 4);
    out += std::string(6, '\0');
    out += char(4);
    out += char(4);
    PutBigEndian(out, offsets.size(), 8);
    PutBigEndian(out, 0, 8);
    PutBigEndian(out, table, 8);
    return out;
}
} // namespace propertylistnestingtests

// The nesting and node bounds hold for the document as the XML library reads it: markup inside
// attribute values, processing instructions, comments and character data neither opens nor
// closes anything, and what is not XML is not read at all. Each runs on a worker's small stack.
TEST(PropertyList, BoundsHoldForTheDocumentAsTheXmlLibraryReadsIt)
{
    using namespace propertylistnestingtests;
    const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    const unsigned cap = kPlistMaxNesting;
    struct Case
    {
        const char* what;
        std::string bytes;
        PlistError error;
        unsigned depth; // when read
    };
    const Case cases[] = {
        {"a closing tag in an attribute value (not XML: '<' in an attribute)",
         plist + Repeated("<array x=\"</array>\">", 2000), PlistError::kMalformed, 0},
        {"the same 200,000 times", plist + Repeated("<array x=\"</array>\">", 200000), PlistError::kMalformed, 0},
        {"a dictionary's closing tag in an attribute value", plist + Repeated("<dict x=\"</dict>\">", 2000),
         PlistError::kMalformed, 0},
        {"a closing tag in a processing instruction", plist + Repeated("<array><?x </array>?>", 2000),
         PlistError::kTooDeep, 0},
        {"an empty-element mark in an attribute value (no element but plist has attributes)",
         plist + Repeated("<array x=\"/>\">", 2000), PlistError::kAttributes, 0},
        {"an empty-element mark in the plist's attribute value",
         "<?xml version=\"1.0\"?><plist version=\"/>\">" + Repeated("<array>", 2000), PlistError::kTooDeep, 0},
        {"closing tags in comments", plist + Repeated("<array><!-- </array> -->", 2000), PlistError::kTooDeep, 0},
        {"closing tags in character data",
         plist + Repeated("<array><string><![CDATA[</array>]]></string>", 2000), PlistError::kTooDeep, 0},
        {"an empty container past the cap", NestedXml(cap, "<array>", "</array>", "<array/>"), PlistError::kTooDeep, 0},
        {"at the cap with markup in instructions, comments and character data",
         NestedXml(cap, "<array><?x </array>?><!-- </array> -->", "</array>",
                   "<string><![CDATA[</array></array>]]></string>"),
         PlistError::kNone, cap},
        {"an entity of the document's own declarations",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"<array><array>\">]><plist><array>&a;</array></plist>",
         PlistError::kMalformed, 0},
        {"an entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<plist><string>&d;&d;&d;&d;&d;&d;&d;&d;</string></plist>",
         PlistError::kMalformed, 0},
        {"predefined entities and character references", plist + "<array><string>&lt;/array&gt;&#60;/dict&#x3E;</string></array></plist>",
         PlistError::kNone, 1},
        {"a binary list sharing one array 25,000 times (101 KB, 6 million nodes)", SharedBinary(25000, 250),
         PlistError::kTooLarge, 0},
        {"a binary list sharing one array 100 times (542 bytes, 2,001 nodes)", SharedBinary(100, 19), PlistError::kNone, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SmallStackParse job = ParseOnSmallStack(c.bytes);
        EXPECT_EQ(job.parsed, c.error == PlistError::kNone);
        EXPECT_EQ(int(job.error), int(c.error));
        if (job.parsed)
        {
            EXPECT_EQ(job.depth, c.depth);
        }
    }
    // The character data reads as the XML library gives it.
    PropertyList list;
    const std::string text = plist + "<array><string>&lt;/array&gt;&#60;/dict&#x3E;</string></array></plist>";
    ASSERT_TRUE(list.Parse(text.data(), text.size()));
    std::string value;
    EXPECT_TRUE(list.Root().At(0).GetString(&value));
    EXPECT_EQ(value, "</array></dict>");
}

// What libplist made of the forms of an XML list, the reader here makes too.
TEST(PropertyList, XmlFormsReadAsBefore)
{
    struct Case
    {
        const char* body; // inside <plist>
        const char* xml;  // the tree written back by libplist, without its header; null: refused
    } cases[] = {
        {"<dict><key>a</key><true/><key>a</key><false/></dict>", "<dict><key>a</key><false/></dict>"},
        {"<dict><key>a</key></dict>", "<dict/>"},
        {"<dict><string>x</string></dict>", nullptr},
        {"<dict><key/><true/></dict>", nullptr},
        {"<dict>text<key>k</key><integer>1</integer></dict>", nullptr},
        {"<dict> <key>k</key> <integer>1</integer> </dict>", "<dict><key>k</key><integer>1</integer></dict>"},
        {"<integer>0x10</integer>", "<integer>16</integer>"},
        {"<integer> -5 </integer>", "<integer>-5</integer>"},
        {"<integer>abc</integer>", "<integer>0</integer>"},
        {"<real>1.5e3</real>", "<real>1500</real>"},
        {"<string>a<!-- c -->b<![CDATA[<c>]]></string>", "<string>ab&lt;c&gt;</string>"},
        {"<string>  sp  </string>", "<string>  sp  </string>"},
        {"<string/>", "<string></string>"},
        {"<date>2020-01-02T03:04:05Z</date>", "<date>2020-01-02T03:04:05Z</date>"},
        {"<data>aGVs bG8=</data>", "<data>aGVsbG8=</data>"},
        {"<true>x</true>", "<true/>"},
        {"<string>a</string>trailing", "<string>a</string>"},
        {"", nullptr},
        {"<dict/><dict/>", nullptr},
        {"<foo/>", nullptr},
        {"<uid>3</uid>", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        const std::string text = std::string("<plist version=\"1.0\">") + c.body + "</plist>";
        PropertyList list;
        bool parsed = list.Parse(text.data(), text.size());
        EXPECT_EQ(parsed, c.xml != nullptr);
        if (!parsed || c.xml == nullptr)
            continue;
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(list.Root().Handle(), &xml, &length);
        ASSERT_NE(xml, nullptr);
        std::string written;
        for (const char* at = std::strstr(xml, "<plist version=\"1.0\">") + 21; *at != 0; ++at)
            if (*at != '\n' && *at != '\t')
                written += *at;
        plist_to_xml_free(xml);
        EXPECT_EQ(written, std::string(c.xml) + "</plist>");
    }
    PropertyList list;
    const std::string bare = "<dict/>";
    EXPECT_FALSE(list.Parse(bare.data(), bare.size()));
}

// Lists nested past the cap are refused before libplist recurses into them, so a worker's
// 32 KiB stack holds any list; lists up to the cap read as before.
TEST(PropertyList, NestingPastTheCapIsRefusedOnASmallStack)
{
    using namespace propertylistnestingtests;
    const unsigned cap = kPlistMaxNesting;
    struct Case
    {
        std::string bytes;
        bool parsed;
        unsigned depth; // containers down the first elements, when parsed
        const char* what;
    } cases[] = {
        {NestedXml(cap, "<array>", "</array>", "<integer>1</integer>"), true, cap, "xml arrays at the cap"},
        {NestedXml(cap, "<dict><key>a</key>", "</dict>", "<true/>"), true, cap, "xml dictionaries at the cap"},
        {NestedXml(cap - 1, "<array>", "</array>",
                   "<array/><!-- <array><array> --><string><![CDATA[<dict><dict>]]></string>"),
         true, cap, "xml with an empty, a commented and a character-data container"},
        {NestedXml(cap + 1, "<array>", "</array>", "<integer>1</integer>"), false, 0, "xml arrays past the cap"},
        {NestedXml(100000, "<array>", "</array>", ""), false, 0, "xml 100000 deep"},
        {NestedXml(100000, "<dict><key>a</key>", "</dict>", "<true/>"), false, 0, "xml dictionaries 100000 deep"},
        {NestedBinary(cap), true, cap, "binary at the cap"},
        {NestedBinary(cap + 1), false, 0, "binary past the cap"},
        {NestedBinary(100000), false, 0, "binary 100000 deep"},
        {NestedBinary(24, 2), false, 0, "binary sharing one object twice per level (2^24 nodes)"},
        {NestedBinary(4, 2), true, 4, "binary sharing a little"},
    };
    for (const Case& c : cases)
    {
        SmallStackParse job{&c.bytes, !c.parsed, 0};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kSmallStack);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, &ParseOnSmallStack, &job), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_EQ(job.parsed, c.parsed) << c.what;
        if (c.parsed)
        {
            EXPECT_EQ(job.depth, c.depth) << c.what;
        }
    }
}

namespace propertylistcosttests
{
using propertylistnestingtests::PutBigEndian;
using propertylistnestingtests::Repeated;

// A binary list of the objects given (each encoded whole, references 4 bytes wide); object 0
// is the top.
struct BinaryList
{
    std::vector<std::string> objects;
    uint32_t Add(std::string encoded)
    {
        objects.push_back(std::move(encoded));
        return uint32_t(objects.size() - 1);
    }
    static std::string Marker(uint8_t type, uint64_t count)
    {
        std::string out;
        if (count < 15)
            out += char((type << 4) | count);
        else
        {
            out += char((type << 4) | 0x0F);
            out += char(0x12);
            PutBigEndian(out, count, 4);
        }
        return out;
    }
    uint32_t Data(uint64_t size) { return Add(Marker(0x4, size) + std::string(size, '\0')); }
    uint32_t Ascii(uint64_t size) { return Add(Marker(0x5, size) + std::string(size, 'a')); }
    uint32_t Utf16(uint64_t units) { return Add(Marker(0x6, units) + Repeated(std::string("\x4E\x2D", 2), units)); }
    uint32_t Array(const std::vector<uint32_t>& refs)
    {
        std::string out = Marker(0xA, refs.size());
        for (uint32_t r : refs)
            PutBigEndian(out, r, 4);
        return Add(out);
    }
    uint32_t Dict(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values)
    {
        std::string out = Marker(0xD, keys.size());
        for (uint32_t r : keys)
            PutBigEndian(out, r, 4);
        for (uint32_t r : values)
            PutBigEndian(out, r, 4);
        return Add(out);
    }
    // Reserves object 0 for the top, filled in later by SetTop.
    BinaryList() { objects.emplace_back(); }
    void SetTop(std::string encoded) { objects[0] = std::move(encoded); }
    std::string Bytes() const
    {
        std::string out = "bplist00";
        std::vector<uint64_t> offsets;
        for (const std::string& o : objects)
        {
            offsets.push_back(out.size());
            out += o;
        }
        const uint64_t table = out.size();
        for (uint64_t offset : offsets)
            PutBigEndian(out, offset, 4);
        out += std::string(6, '\0');
        out += char(4);
        out += char(4);
        PutBigEndian(out, offsets.size(), 8);
        PutBigEndian(out, 0, 8);
        PutBigEndian(out, table, 8);
        return out;
    }
};

std::string TopArray(uint32_t child, uint32_t times)
{
    std::string out = BinaryList::Marker(0xA, times);
    for (uint32_t i = 0; i < times; ++i)
        PutBigEndian(out, child, 4);
    return out;
}

// A top array of `times` references to one scalar of `size` made by `make`.
template <typename Make>
std::string SharedScalar(uint64_t size, uint32_t times, Make make)
{
    BinaryList list;
    uint32_t child = make(list, size);
    list.SetTop(TopArray(child, times));
    return list.Bytes();
}

// A top array of `times` references to one dictionary whose `entries` keys each hold one
// shared 64 KB data (nested sharing: a shared container of shared objects).
std::string SharedDictionary(uint32_t entries, uint32_t times)
{
    BinaryList list;
    uint32_t data = list.Data(65536);
    std::vector<uint32_t> keys, values;
    for (uint32_t i = 0; i < entries; ++i)
    {
        keys.push_back(list.Add(BinaryList::Marker(0x5, 4) + "k" + std::to_string(1000 + i).substr(1)));
        values.push_back(data);
    }
    uint32_t dict = list.Dict(keys, values);
    uint32_t array = list.Array({dict, dict});
    list.SetTop(TopArray(array, times));
    return list.Bytes();
}

// An XML dictionary of `count` distinct keys (libplist's insertion grows faster than linearly).
std::string DistinctKeys(uint64_t count)
{
    std::string out = "<plist><dict>";
    for (uint64_t i = 0; i < count; ++i)
        out += "<key>" + std::to_string(i) + "</key><true/>";
    return out + "</dict></plist>";
}

// A binary dictionary of `count` entries, one key and one value shared by all.
std::string BinaryDictionary(uint64_t count)
{
    BinaryList list;
    uint32_t key = list.Ascii(1);
    uint32_t value = list.Data(1);
    std::string top = BinaryList::Marker(0xD, count);
    for (uint64_t i = 0; i < count; ++i)
        PutBigEndian(top, key, 4);
    for (uint64_t i = 0; i < count; ++i)
        PutBigEndian(top, value, 4);
    list.SetTop(top);
    return list.Bytes();
}

// A binary list whose offset table (one byte an offset) names `count` objects, every one the
// top integer: one object reached, the rest only listed.
std::string OffsetsToOneInteger(uint64_t count)
{
    std::string out = "bplist00";
    out += char(0x10);
    out += char(0x07);
    const uint64_t table = out.size();
    out += std::string(count, char(8));
    out += std::string(6, '\0');
    out += char(1);
    out += char(1);
    PutBigEndian(out, count, 8);
    PutBigEndian(out, 0, 8);
    PutBigEndian(out, table, 8);
    return out;
}

// A top array of `count` distinct one-byte integers (objects of real content, all reached).
std::string DistinctIntegers(uint32_t count)
{
    BinaryList list;
    std::vector<uint32_t> refs;
    for (uint32_t i = 0; i < count; ++i)
        refs.push_back(list.Add(std::string{char(0x10), char(i & 0x7F)}));
    std::string top = BinaryList::Marker(0xA, count);
    for (uint32_t r : refs)
        PutBigEndian(top, r, 4);
    list.SetTop(top);
    return list.Bytes();
}

std::string Attributes(const char* element, unsigned count, const char* rest)
{
    std::string out = std::string("<") + element;
    for (unsigned i = 0; i < count; ++i)
        out += " a" + std::to_string(i) + "=\"\"";
    return out + rest;
}
} // namespace propertylistcosttests

// What a list may cost is bounded before the libraries spend it: an XML tag's attributes (the
// XML library checks them pairwise before the reader sees the element), the list's length, and
// the bytes a binary list's shared strings and data expand to at each reference.
TEST(PropertyList, CostIsBoundedByWhatTheListExpandsTo)
{
    using namespace propertylistcosttests;
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    auto data = [](BinaryList& l, uint64_t n) { return l.Data(n); };
    auto ascii = [](BinaryList& l, uint64_t n) { return l.Ascii(n); };
    auto utf16 = [](BinaryList& l, uint64_t n) { return l.Utf16(n); };
    const uint64_t kMiB = 1 << 20;
    struct Case
    {
        const char* what;
        std::string bytes;
        PlistError error;
    };
    const Case cases[] = {
        {"an empty array of 128,000 attributes (1.3 MB)",
         "<plist>" + Attributes("array", 128000, "/>") + "</plist>", PlistError::kAttributes},
        {"an array of one attribute", head + "<array a=\"1\"/></plist>", PlistError::kAttributes},
        {"a dictionary of one attribute", head + "<dict x=\"\"><key>k</key><true/></dict></plist>",
         PlistError::kAttributes},
        {"a key of one attribute", head + "<dict><key id=\"1\">k</key><true/></dict></plist>", PlistError::kAttributes},
        {"a string of one attribute", head + "<string xml:space=\"preserve\">s</string></plist>",
         PlistError::kAttributes},
        {"a true of one attribute", head + "<true a=\"\"/></plist>", PlistError::kAttributes},
        {"a namespace declaration on an array", head + "<array xmlns:x=\"u\"/></plist>", PlistError::kAttributes},
        {"a plist of 5 attributes", Attributes("plist", 5, "><true/></plist>"), PlistError::kAttributes},
        {"a plist of 4 attributes", Attributes("plist", 4, "><true/></plist>"), PlistError::kNone},
        {"a tag longer than its bound", "<plist version=\"" + std::string(kPlistMaxTagBytes, '1') + "\"><true/></plist>",
         PlistError::kAttributes},
        {"an end tag longer than its bound",
         head + "<true/></plist" + std::string(kPlistMaxTagBytes, ' ') + ">", PlistError::kAttributes},
        {"128,000 attributes inside a comment", head + "<!--" + Attributes("array", 128000, "/>") + "--><true/></plist>",
         PlistError::kNone},
        {"128,000 attributes inside character data",
         head + "<string><![CDATA[" + Attributes("array", 128000, "/>") + "]]></string></plist>", PlistError::kNone},
        {"128,000 attributes inside a processing instruction",
         head + "<?x " + Attributes("array", 128000, "/>") + "?><true/></plist>", PlistError::kNone},
        {"a '>' in the plist's quoted attribute", "<plist version=\"1>0\"><true/></plist>", PlistError::kNone},
        {"a document type naming its definition",
         "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//x//DTD PLIST 1.0//EN\" \"http://x/p.dtd\">"
         "<plist version=\"1.0\"><true/></plist>",
         PlistError::kNone},
        {"a document type with declarations of its own",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ATTLIST array " + Attributes("x", 0, "") +
             " a CDATA \"v\">]><plist><array/></plist>",
         PlistError::kMalformed},
        {"a list declared in another encoding is read as UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xC3\xA9</string></plist>",
         PlistError::kNone},
        {"a list one byte past the length bound", head + "<string>" + std::string(kPlistMaxBytes, 's') + "</string></plist>",
         PlistError::kTooLong},
        {"[1 MB data] x 500 (1,000,558 bytes, 500 MB expanded)", SharedScalar(1000000, 500, data),
         PlistError::kTooLarge},
        {"[1 MB data] x 5000 (3.7 GB before the allocation failed)", SharedScalar(1000000, 5000, data),
         PlistError::kTooLarge},
        {"[1 MB data] x 20 (20 MB expanded)", SharedScalar(1000000, 20, data), PlistError::kNone},
        {"[1 MB string] x 40 (40 MB expanded)", SharedScalar(1000000, 40, ascii), PlistError::kTooLarge},
        {"[1 MB string] x 30", SharedScalar(1000000, 30, ascii), PlistError::kNone},
        {"[UTF-16 string of 1 M units] x 12 (36 MB as UTF-8)", SharedScalar(kMiB, 12, utf16), PlistError::kTooLarge},
        {"[UTF-16 string of 1 M units] x 8", SharedScalar(kMiB, 8, utf16), PlistError::kNone},
        {"a shared dictionary of 8 keys to one 64 KB data, in a shared array, x 40 (40 MB)",
         SharedDictionary(8, 40), PlistError::kTooLarge},
        {"the same x 20 (20 MB)", SharedDictionary(8, 20), PlistError::kNone},
        {"a top-level 9 MB data", SharedScalar(9 * kMiB, 1, data), PlistError::kTooLong},
        {"a dictionary of 65,537 distinct keys", DistinctKeys(kPlistMaxDictionaryEntries + 1), PlistError::kTooLarge},
        {"a dictionary of 65,536 distinct keys", DistinctKeys(kPlistMaxDictionaryEntries), PlistError::kNone},
        {"a binary dictionary of 65,537 entries", BinaryDictionary(kPlistMaxDictionaryEntries + 1), PlistError::kTooLarge},
        {"a binary dictionary of 65,536 entries", BinaryDictionary(kPlistMaxDictionaryEntries), PlistError::kNone},
        {"one integer and 8,388,000 one-byte offsets to it (8,388,042 bytes)", OffsetsToOneInteger(8388000),
         PlistError::kTooLarge},
        {"one integer and offsets one past the node bound", OffsetsToOneInteger(kPlistMaxNodes + 1), PlistError::kTooLarge},
        {"an array of 200,000 distinct integers (2 MB, every object reached)", DistinctIntegers(200000),
         PlistError::kNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PropertyList list;
        const bool parsed = list.Parse(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(parsed, c.error == PlistError::kNone);
        EXPECT_EQ(int(list.Error()), int(c.error));
        EXPECT_EQ(list.Root().IsNone(), !parsed);
    }
}

// Tags of many attributes and over-long tags are refused before the XML library reads the list
// (it checks a tag's attributes pairwise before the reader sees the element: 25 s for the first).
TEST(PropertyList, MarkupIsCheckedBeforeTheXmlLibraryReadsIt)
{
    using namespace propertylistcosttests;
    struct Case
    {
        std::string bytes;
        PlistError error;
    } cases[] = {
        {"<plist>" + Attributes("array", 128000, "/>") + "</plist>", PlistError::kAttributes},
        {"<plist>" + Attributes("array", 5, "/>") + "</plist>", PlistError::kAttributes},
        {"<plist>" + Attributes("array", 4, "/>") + "</plist>", PlistError::kNone}, // the reader refuses it
        {"<plist version=\"" + std::string(kPlistMaxTagBytes, '1') + "\"/>", PlistError::kAttributes},
        {"<plist><!--" + Attributes("array", 128000, "/>") + "--></plist>", PlistError::kNone},
        {"<plist><string><![CDATA[" + Attributes("a", 10, "") + "]]></string></plist>", PlistError::kNone},
        {"<!DOCTYPE plist [<!ENTITY a \"b\">]><plist/>", PlistError::kMalformed},
        {"<plist><!-- unclosed", PlistError::kMalformed},
        {"<plist a=\"'>'\" b='\">' version=\"1\"><true/></plist>", PlistError::kNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        EXPECT_EQ(int(propertylist_detail::XmlMarkupFits(c.bytes.data(), c.bytes.size())), int(c.error));
    }
}

namespace propertylistutf16tests
{
// The UTF-8 text in UTF-16 of the given order, with or without a byte-order mark.
std::string Utf16Of(const std::string& utf8, bool bigEndian, bool mark)
{
    std::string out;
    auto put = [&](uint32_t unit) {
        const char high = char(unit >> 8), low = char(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    if (mark)
        put(0xFEFF);
    for (size_t i = 0; i < utf8.size();)
    {
        const uint8_t lead = uint8_t(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        uint32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000)
        {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            put(c);
    }
    return out;
}
} // namespace propertylistutf16tests

// A UTF-16 list (either order, with or without a mark, as the XML library detects it) reads as
// its UTF-8 text does, and the markup check holds for it as for UTF-8: the hostile forms of the
// UTF-8 table are refused for the same reasons in UTF-16.
TEST(PropertyList, Utf16ListsReadAsTheirUtf8TextWithTheSameBounds)
{
    using namespace propertylistcosttests;
    using propertylistutf16tests::Utf16Of;
    const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    const std::string real = declared + std::string(kInfo).substr(std::string(kInfo).find('\n') + 1);
    const std::string names = declared + "<plist><dict><key>name</key><string>caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x8E\xAE</string>"
                                         "</dict></plist>";
    const std::string attributes = declared + "<plist>" + Attributes("array", 128000, "/>") + "</plist>";
    const std::string split = declared + "<plist><array a0=\"\"\n" + Attributes("", 127999, "/>").substr(1) + "</plist>";
    const std::string quoted = declared + "<plist><?x \"?>" + Attributes("array", 128000, "/>") + "</plist>";
    const std::string subset = declared + "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><string>&a;</string></plist>";
    struct Case
    {
        const char* what;
        std::string utf8;
        PlistError error;
    } cases[] = {
        {"a bundle's Info.plist", real, PlistError::kNone},
        {"text outside ASCII, a surrogate pair among it", names, PlistError::kNone},
        {"an empty array of 128,000 attributes", attributes, PlistError::kAttributes},
        {"the attributes split over lines", split, PlistError::kAttributes},
        {"the attributes after a quote in an instruction", quoted, PlistError::kAttributes},
        {"a document type with declarations of its own", subset, PlistError::kMalformed},
    };
    for (const Case& c : cases)
    {
        PropertyList utf8;
        const bool parsedUtf8 = utf8.Parse(c.utf8.data(), c.utf8.size());
        for (int form = 0; form < 4; ++form)
        {
            const bool bigEndian = form & 1, mark = form & 2;
            SCOPED_TRACE(std::string(c.what) + (bigEndian ? ", big endian" : ", little endian") +
                         (mark ? ", marked" : ", unmarked"));
            const std::string bytes = Utf16Of(c.utf8, bigEndian, mark);
            PropertyList list;
            const bool parsed = list.Parse(bytes.data(), bytes.size());
            EXPECT_EQ(int(list.Error()), int(c.error));
            EXPECT_EQ(parsed, c.error == PlistError::kNone);
            EXPECT_EQ(parsed, parsedUtf8);
            if (!parsed)
                continue;
            std::vector<std::string> keys = list.Root().Keys(), expectedKeys = utf8.Root().Keys();
            EXPECT_EQ(keys, expectedKeys);
            for (const std::string& key : keys)
            {
                std::string value, expected;
                if (utf8.Root().Get(key.c_str()).GetString(&expected))
                {
                    EXPECT_TRUE(list.Root().Get(key.c_str()).GetString(&value));
                    EXPECT_EQ(value, expected) << key;
                }
            }
        }
    }
    // What the XML library refuses in UTF-16 is refused: an odd length, a lone surrogate.
    std::string odd = Utf16Of(real, false, true);
    odd.pop_back();
    std::string lone = Utf16Of(declared + "<plist><string>x</string></plist>", false, true);
    lone.replace(lone.find(std::string("x\0", 2)), 2, std::string("\x00\xD8", 2));
    for (const std::string& bytes : {odd, lone})
    {
        PropertyList list;
        EXPECT_FALSE(list.Parse(bytes.data(), bytes.size()));
        EXPECT_EQ(int(list.Error()), int(PlistError::kMalformed));
    }
}

// The XML library reads a list's first four bytes in the encoding they suggest (EBCDIC, UCS-4 of
// any order) and the rest as UTF-8: the markup check, which reads bytes, saw another opening. An
// EBCDIC "<?xm" turned the check's view of a tag into the library's instruction, so a tag of
// 128,000 attributes after it went unseen (23 s in the library, 1.4 s at 32,000). Such openings
// are refused; every opening of a real list reads as before.
TEST(PropertyList, OpeningsTheXmlLibraryReadsInAnotherEncodingAreRefused)
{
    using namespace propertylistcosttests;
    using propertylistutf16tests::Utf16Of;
    const std::string rest = "l version=\"1.0\"?><plist><dict><key>k</key><string>v</string></dict></plist>";
    const std::string attributes = Attributes("", 127999, "/>").substr(1);
    const std::string unseen = "q <x \"?><plist><array b='\">'" + attributes + "</plist>";
    struct Case
    {
        const char* what;
        std::string bytes;
        PlistError error;
    } cases[] = {
        {"an EBCDIC opening before 128,000 attributes the check did not see", "\x4C\x6F\xA7\x94" + unseen,
         PlistError::kMalformed},
        {"the same in UTF-8", "<?xm" + unseen, PlistError::kAttributes},
        {"an EBCDIC opening before a UTF-8 list", "\x4C\x6F\xA7\x94" + rest, PlistError::kMalformed},
        {"a UCS-4 (big endian) opening before a UTF-8 list", std::string("\0\0\0<", 4) + "?xm" + rest,
         PlistError::kMalformed},
        {"a UCS-4 (little endian) opening", std::string("<\0\0\0", 4) + "?xm" + rest, PlistError::kMalformed},
        {"a UCS-4 (2143) opening", std::string("\0\0<\0", 4) + "?xm" + rest, PlistError::kMalformed},
        {"a UCS-4 (3412) opening", std::string("\0<\0\0", 4) + "?xm" + rest, PlistError::kMalformed},
        {"a UTF-16 list whose text opens with three U+0000 and a '<'",
         Utf16Of(std::string("\0\0\0<plist><true/></plist>", 23), false, true), PlistError::kMalformed},
        {"a UTF-8 list", "<?xm" + rest, PlistError::kNone},
        {"a UTF-8 list with a byte-order mark", "\xEF\xBB\xBF<?xm" + rest, PlistError::kNone},
        {"a UTF-8 list without a declaration", "<plist><dict><key>k</key><string>v</string></dict></plist>",
         PlistError::kNone},
        {"a UTF-8 list opening with a line break", "\n<?xm" + rest, PlistError::kMalformed}, // as the library says
        {"a UTF-16 list, little endian, marked", Utf16Of("<?xm" + rest, false, true), PlistError::kNone},
        {"a UTF-16 list, big endian, unmarked", Utf16Of("<?xm" + rest, true, false), PlistError::kNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PropertyList list;
        const bool parsed = list.Parse(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(int(list.Error()), int(c.error));
        EXPECT_EQ(parsed, c.error == PlistError::kNone);
        std::string value;
        if (parsed && list.Root().Kind() == PlistKind::kDictionary)
        {
            EXPECT_TRUE(list.Root().Get("k").GetString(&value));
            EXPECT_EQ("v", value);
        }
    }
}

// A file past the length bound is refused before it is read, and a refused list says why.
TEST_F(BundleFolder, ListsPastTheirBoundsAreRefusedWithTheirReasons)
{
    using namespace propertylistcosttests;
    struct Case
    {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"<plist>" + Attributes("array", 128000, "/>") + "</plist>",
         " has attributes or tags no property list has; ignoring it"},
        {SharedScalar(1000000, 500, [](BinaryList& l, uint64_t n) { return l.Data(n); }),
         " expands to too many objects to be read; ignoring it"},
        {std::string(kPlistMaxBytes + 1, ' '), " is longer than a property list may be; ignoring it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        WriteTextFile(BundleFile("GameKit.plist"), c.bytes);
        RecordingLog log;
        FolderBundle bundle;
        PropertyList list;
        EXPECT_FALSE(LoadPropertyListResource(bundle, "GameKit", "plist", &list));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].message, BundleFile("GameKit.plist") + c.reason);
    }
}
