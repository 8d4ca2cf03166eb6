#include "engine/graphics/shaders/ShaderKeywords.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/shaders/ShaderKeywordSet.h"

namespace shaderkeywords_detail
{
// Byte-wise order of the names (strcmp compares as unsigned bytes).
struct KeywordNameLess
{
    bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};
typedef std::map<const char*, int, KeywordNameLess, stl_allocator<std::pair<const char* const, int>, kMemShader, 16>>
    KeywordMap;

const char* const kBuiltinKeywords[kBuiltinShaderKeywordCount] = {
    "SPOT",
    "DIRECTIONAL",
    "DIRECTIONAL_COOKIE",
    "POINT",
    "POINT_COOKIE",
    "SHADOWS_DEPTH",
    "SHADOWS_SCREEN",
    "SHADOWS_CUBE",
    "SHADOWS_SOFT",
    "SHADOWS_SPLIT_SPHERES",
    "SHADOWS_SINGLE_CASCADE",
    "LIGHTMAP_ON",
    "DIRLIGHTMAP_COMBINED",
    "DYNAMICLIGHTMAP_ON",
    "LIGHTMAP_SHADOW_MIXING",
    "SHADOWS_SHADOWMASK",
    "FOG_LINEAR",
    "FOG_EXP",
    "FOG_EXP2",
    "_EMISSION",
    "VERTEXLIGHT_ON",
    "SOFTPARTICLES_ON",
    "QUARN_HDR_ON",
    "LOD_FADE_PERCENTAGE",
    "LOD_FADE_CROSSFADE",
    "INSTANCING_ON",
    "PROCEDURAL_INSTANCING_ON",
    "QUARN_SINGLE_PASS_STEREO",
    "ETC1_EXTERNAL_ALPHA",
    "STEREO_INSTANCING_ON",
    "STEREO_MULTIVIEW_ON",
    "EDITOR_VISUALIZATION",
};

// Written only by Initialize and Cleanup, which run with the runtime, not beside lookups.
KeywordMap* g_Keywords = nullptr;
ReadWriteSpinLock g_KeywordLock;

char* CopyKeywordName(const char* name, size_t length)
{
    char* copy = static_cast<char*>(QUARN_MALLOC_ALIGNED(kMemShader, length + 1, 16));
    memcpy(copy, name, length);
    copy[length] = 0;
    return copy;
}

// Under the read lock: the error text with every registered name, each after one space.
core::string BuildKeywordLimitMessage(const char* name)
{
    char head[64];
    snprintf(head, sizeof(head), "Maximum number (%i) of shader keywords exceeded, keyword ", int(kMaxShaderKeywords));
    core::string message(kMemTempAlloc);
    message += head;
    message += name;
    message += " will be ignored.\nYou will have to delete some shaders or make them use less keywords.\n"
               "Keywords used in project now:";
    for (KeywordMap::const_iterator it = g_Keywords->begin(); it != g_Keywords->end(); ++it)
    {
        message += ' ';
        message += it->first;
    }
    return message;
}

int GetKeywordIndexTerminated(const char* key, size_t length);

// Registered and freed by the shader module's start-up and shutdown (ShaderRuntimeGlobals.h).
} // namespace shaderkeywords_detail

void ShaderKeywords::Initialize()
{
    using namespace shaderkeywords_detail;
    if (g_Keywords != nullptr)
        return;
    g_Keywords = QUARN_NEW(KeywordMap, kMemShader)();
    for (const char* name : kBuiltinKeywords)
        GetKeywordIndex(name);
}

void ShaderKeywords::Cleanup()
{
    using namespace shaderkeywords_detail;
    if (g_Keywords == nullptr)
        return;
    ReadWriteSpinLock::AutoWriteLock lock(g_KeywordLock);
    for (KeywordMap::iterator it = g_Keywords->begin(); it != g_Keywords->end(); ++it)
        QUARN_FREE(kMemShader, const_cast<char*>(it->first));
    QUARN_DELETE(g_Keywords, kMemShader);
}

bool ShaderKeywords::IsInitialized()
{
    return shaderkeywords_detail::g_Keywords != nullptr;
}

int ShaderKeywords::GetKeywordIndex(const char* name)
{
    if (name == nullptr)
        return -1;
    return shaderkeywords_detail::GetKeywordIndexTerminated(name, strlen(name));
}

int ShaderKeywords::GetKeywordIndex(const char* name, size_t length)
{
    using namespace shaderkeywords_detail;
    if (name == nullptr || g_Keywords == nullptr)
        return -1;
    // The map compares NUL-terminated names: a name given by length is looked up as a copy
    // (a NUL inside the range ends the name there).
    char stackCopy[128];
    if (length < sizeof(stackCopy))
    {
        memcpy(stackCopy, name, length);
        stackCopy[length] = 0;
        return GetKeywordIndexTerminated(stackCopy, strlen(stackCopy));
    }
    char* copy = CopyKeywordName(name, length);
    const int result = GetKeywordIndexTerminated(copy, strlen(copy));
    QUARN_FREE(kMemShader, copy);
    return result;
}

int shaderkeywords_detail::GetKeywordIndexTerminated(const char* key, size_t length)
{
    if (g_Keywords == nullptr)
        return -1;
    int result;
    g_KeywordLock.ReadLock();
    KeywordMap::const_iterator found = g_Keywords->find(key);
    if (found != g_Keywords->end())
    {
        result = found->second;
        g_KeywordLock.ReadUnlock();
    }
    else
    {
        bool full = g_Keywords->size() >= size_t(kMaxShaderKeywords);
        g_KeywordLock.ReadUnlock();
        result = kMaxShaderKeywords - 1;
        if (!full)
        {
            char* copy = CopyKeywordName(key, length);
            g_KeywordLock.WriteLock();
            KeywordMap::const_iterator again = g_Keywords->find(copy);
            if (again != g_Keywords->end())
            {
                result = again->second;
                g_KeywordLock.WriteUnlock();
                QUARN_FREE(kMemShader, copy);
            }
            else if (g_Keywords->size() >= size_t(kMaxShaderKeywords))
            {
                // Another thread took the last free index meanwhile: the name is refused as
                // when the registry was full at the lookup, never given index 256.
                g_KeywordLock.WriteUnlock();
                QUARN_FREE(kMemShader, copy);
                full = true;
            }
            else
            {
                result = int(g_Keywords->size());
                g_Keywords->insert(KeywordMap::value_type(copy, result));
                g_KeywordLock.WriteUnlock();
            }
        }
        if (full)
        {
            // Logged outside the lock: a log listener may look keywords up itself.
            g_KeywordLock.ReadLock();
            core::string message = BuildKeywordLimitMessage(key);
            g_KeywordLock.ReadUnlock();
            LogOnce(message.c_str(), kLogModeError, 0);
        }
    }
    return result;
}

const char* ShaderKeywords::GetKeywordName(int index)
{
    using namespace shaderkeywords_detail;
    if (g_Keywords == nullptr)
        return "";
    ReadWriteSpinLock::AutoReadLock lock(g_KeywordLock);
    for (KeywordMap::const_iterator it = g_Keywords->begin(); it != g_Keywords->end(); ++it)
        if (it->second == index)
            return it->first;
    return "";
}

int ShaderKeywords::GetKeywordCount()
{
    using namespace shaderkeywords_detail;
    if (g_Keywords == nullptr)
        return 0;
    ReadWriteSpinLock::AutoReadLock lock(g_KeywordLock);
    return int(g_Keywords->size());
}

// --- ShaderKeywordSet -----------------------------------------------------------------------

void ShaderKeywordSet::FromString(const char* text, ShaderKeywordSet& set)
{
    FromString(text, text != nullptr ? strlen(text) : 0, set);
}

void ShaderKeywordSet::FromString(const char* text, size_t length, ShaderKeywordSet& set)
{
    set.Reset();
    if (text == nullptr)
        return;
    size_t start = 0;
    while (start < length)
    {
        const void* space = memchr(text + start, ' ', length - start);
        const size_t end = space != nullptr ? size_t(static_cast<const char*>(space) - text) : length;
        if (end > start)
            set.Enable(ShaderKeywords::GetKeywordIndex(text + start, end - start));
        start = end + 1;
    }
}

void ShaderKeywordSet::GetNames(const ShaderKeywordSet& set, dynamic_array<const char*>& names)
{
    names.clear();
    names.reserve(size_t(set.Count()));
    for (int word = 0; word < kWordCount; ++word)
    {
        uint64_t bits = set.m_Bits[word];
        while (bits != 0)
        {
            const int bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            names.push_back(ShaderKeywords::GetKeywordName(word * 64 + bit));
        }
    }
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return strcmp(a, b) < 0; });
}

void ShaderKeywordSet::JoinNames(const dynamic_array<const char*>& names, core::string& out)
{
    size_t total = 0;
    for (const char* name : names)
        total += strlen(name) + 1;
    out.clear();
    out.reserve(total);
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i != 0)
            out += ' ';
        out += names[i];
    }
}
