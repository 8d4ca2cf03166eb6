#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "game/HashUtility.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

namespace hashutility_tests
{
using VelmoraGame::HashUtility;

std::string Narrow(const managed::String* s)
{
    std::string out;
    for (int32_t i = 0; s != nullptr && i < s->GetLength(); ++i)
        out.push_back(char(s->GetChars()[i]));
    return out;
}

managed::Ref<managed::String> Text(const char16_t* text)
{
    return managed::String::NewUTF16(text, int32_t(std::char_traits<char16_t>::length(text)));
}

class HashUtilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        managed::Initialize("TestDomain");
        char pattern[] = "/tmp/hashutility_tests_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Dir = pattern;
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + m_Dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    std::string WriteFile(const char* name, const std::string& bytes)
    {
        const std::string path = m_Dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (f != nullptr)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    // The raised exception's class, message and inner exception's class.
    static void ExpectRaised(const std::function<void()>& call, const char* className, const std::string& message,
                             const char* innerClass = nullptr)
    {
        try
        {
            call();
            ADD_FAILURE() << "nothing raised";
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            EXPECT_STREQ(className, thrown.exception->GetClass()->name);
            EXPECT_EQ(message, Narrow(thrown.exception->m_Message.Get()));
            if (innerClass != nullptr)
            {
                ASSERT_TRUE(thrown.exception->m_InnerException);
                EXPECT_STREQ(innerClass, thrown.exception->m_InnerException->GetClass()->name);
            }
        }
    }
    std::string m_Dir;
};
} // namespace hashutility_tests

using hashutility_tests::HashUtilityTest;
using VelmoraGame::HashUtility;

TEST_F(HashUtilityTest, TextHashHexMatchesRfc1321Vectors)
{
    struct Vector
    {
        const char16_t* text;
        const char* digest;
    };
    const Vector vectors[] = {
        {u"", "d41d8cd98f00b204e9800998ecf8427e"},
        {u"a", "0cc175b9c0f1b6a831c399e269772661"},
        {u"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {u"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {u"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {u"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Non-ASCII text is hashed over its UTF-8 bytes; a lone surrogate as U+FFFD.
        {u"Grüße, 世界 🎮", "d217a55c5c2f2e557bdd66800429eff8"},
        {u"\xD800", "9b759040321a408a5c7768b4511287a6"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(v.digest,
                  hashutility_tests::Narrow(HashUtility::TextHashHex(hashutility_tests::Text(v.text).Get()).Get()));
}

TEST_F(HashUtilityTest, TextHash32FoldsTheFirstFourDigestBytesLittleEndian)
{
    // d41d8cd9... and 90015098... read as b0 | b1 << 8 | b2 << 16 | b3 << 24, signed.
    EXPECT_EQ(-645128748, HashUtility::TextHash32(hashutility_tests::Text(u"").Get()));
    EXPECT_EQ(-1739587184, HashUtility::TextHash32(hashutility_tests::Text(u"abc").Get()));
    const uint8_t digest[16] = {0x01, 0x02, 0x03, 0x7F};
    EXPECT_EQ(0x7F030201, HashUtility::Fold(digest));
}

TEST_F(HashUtilityTest, FileHash32MatchesTheTextStoredAsUtf8)
{
    const char16_t* text = u"Grüße, 世界 🎮";
    const std::string path = WriteFile("text.txt", "Gr\xC3\xBC\xC3\x9F"
                                                   "e, \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\xAE");
    managed::Ref<managed::String> managedPath = managed::String::NewUTF8(path.c_str());
    EXPECT_EQ(HashUtility::TextHash32(hashutility_tests::Text(text).Get()), HashUtility::FileHash32(managedPath.Get()));
    // Content longer than one read buffer, and an empty file.
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big.push_back(char('a' + i % 26));
    EXPECT_EQ(HashUtility::BytesHash32(big.data(), big.size()), HashUtility::FileHash32(WriteFile("big", big).c_str()));
    EXPECT_EQ(-645128748, HashUtility::FileHash32(WriteFile("empty", "").c_str()));
}

TEST_F(HashUtilityTest, FailuresRaiseWithTheFixedPrefix)
{
    const std::string prefix = HashUtility::kFilePrefix;
    const std::string missing = m_Dir + "/missing.txt";
    ExpectRaised([&] { HashUtility::FileHash32(managed::String::NewUTF8(missing.c_str()).Get()); }, "Exception",
                 prefix + "Could not find file \"" + missing + "\".", "IOException");
    ExpectRaised([&] { HashUtility::FileHash32(static_cast<const managed::String*>(nullptr)); }, "Exception",
                 prefix + "Value cannot be null.", "ArgumentNullException");
    const char16_t withNul[] = {u'a', 0, u'b'};
    ExpectRaised([&] { HashUtility::FileHash32(managed::String::NewUTF16(withNul, 3).Get()); }, "Exception",
                 prefix + "Illegal characters in path.", "ArgumentException");
    // A folder opens but cannot be read.
    ExpectRaised([&] { HashUtility::FileHash32(m_Dir.c_str()); }, "Exception",
                 prefix + "Is a directory: \"" + m_Dir + "\".", "IOException");
    if (geteuid() != 0)
    {
        const std::string locked = WriteFile("locked", "x");
        ASSERT_EQ(0, chmod(locked.c_str(), 0));
        ExpectRaised([&] { HashUtility::FileHash32(locked.c_str()); }, "Exception",
                     prefix + "Access to the path \"" + locked + "\" is denied.", "IOException");
    }
    // The text functions fail only on a null text.
    ExpectRaised([] { HashUtility::TextHash32(nullptr); }, "ArgumentNullException", "Value cannot be null.");
    ExpectRaised([] { HashUtility::TextHashHex(nullptr); }, "ArgumentNullException", "Value cannot be null.");
    EXPECT_NE(nullptr, managed::FindMethod(VelmoraGame::RegisterHashUtilityClass(), "TextHashHex", 1));
}

// Paths a script may name that are no file: a pipe nobody writes (opening it would wait for a
// writer), endless devices, a terminal. Each call runs in a child held to 20 s, so a call that
// waits or reads without end fails the row instead of the run.
TEST_F(HashUtilityTest, PathsThatAreNoRegularFileAreRefusedWithoutWaiting)
{
    const std::string fifo = m_Dir + "/pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string prefix = HashUtility::kFilePrefix;
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/urandom"), std::string("/dev/null")})
    {
        SCOPED_TRACE(path);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::alarm(20);
            int code = 2; // answered a hash
            try
            {
                HashUtility::FileHash32(path.c_str());
            }
            catch (const managed::ManagedExceptionThrow& thrown)
            {
                const std::string message = hashutility_tests::Narrow(thrown.exception->m_Message.Get());
                code = message == prefix + "Not a regular file: \"" + path + "\"." ? 0 : 3;
            }
            _exit(code);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "2: answered a hash, 3: another message";
    }
    // A regular file through a link still hashes.
    const std::string file = WriteFile("real", "abc");
    const std::string link = m_Dir + "/link";
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    EXPECT_EQ(HashUtility::FileHash32(file.c_str()), HashUtility::FileHash32(link.c_str()));
}
