#include "engine/graphics/shaders/ShaderTags.h"

#include <cstring>
#include <map>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/core/utility/StringUtils.h"

ShaderTagID kShaderTagLightMode = 0;
ShaderTagID kShaderTagShadowCaster = 0;
ShaderTagID kShaderTagShadowCollector = 0;
ShaderTagID kShaderTagVertex = 0;
ShaderTagID kShaderTagVertexLM = 0;
ShaderTagID kShaderTagVertexLMRGBM = 0;
ShaderTagID kShaderTagTrue = 0;
ShaderTagID kShaderTagQueue = 0;
ShaderTagID kShaderTagRequireOptions = 0;
ShaderTagID kShaderTagForceNoShadowCasting = 0;
ShaderTagID kShaderTagIgnoreProjector = 0;
ShaderTagID kShaderTagShadowSupport = 0;
ShaderTagID kShaderTagPassFlags = 0;
ShaderTagID kShaderTagRenderType = 0;
ShaderTagID kShaderTagDisableBatching = 0;
ShaderTagID kShaderTagLodFading = 0;
ShaderTagID kShaderTagRenderPipeline = 0;
ShaderTagID gLightModeTagIDs[kPassLightModeCount] = {};

namespace shadertags_detail
{
struct CaseInsensitiveLess
{
    bool operator()(const char* a, const char* b) const { return StrICmp(a, b) < 0; }
};
typedef std::map<const char*, ShaderTagID, CaseInsensitiveLess,
                 stl_allocator<std::pair<const char* const, ShaderTagID>, kMemShader, 16>>
    TagMap;

TagMap* g_Tags = nullptr;
ReadWriteSpinLock g_TagLock;

struct BuiltinTag
{
    const char* text;
    ShaderTagID* id;
};
const BuiltinTag kBuiltinTags[] = {
    {"LIGHTMODE", &kShaderTagLightMode},
    {"SHADOWCASTER", &kShaderTagShadowCaster},
    {"SHADOWCOLLECTOR", &kShaderTagShadowCollector},
    {"Vertex", &kShaderTagVertex},
    {"VertexLM", &kShaderTagVertexLM},
    {"VertexLMRGBM", &kShaderTagVertexLMRGBM},
    {"true", &kShaderTagTrue},
    {"QUEUE", &kShaderTagQueue},
    {"REQUIREOPTIONS", &kShaderTagRequireOptions},
    {"FORCENOSHADOWCASTING", &kShaderTagForceNoShadowCasting},
    {"IGNOREPROJECTOR", &kShaderTagIgnoreProjector},
    {"SHADOWSUPPORT", &kShaderTagShadowSupport},
    {"PASSFLAGS", &kShaderTagPassFlags},
    {"RenderType", &kShaderTagRenderType},
    {"DisableBatching", &kShaderTagDisableBatching},
    {"LodFading", &kShaderTagLodFading},
    {"RenderPipeline", &kShaderTagRenderPipeline},
};

const char* const kLightModeTexts[kPassLightModeCount] = {
    "ALWAYS",      "VERTEX",       "VERTEXLM",     "VERTEXLMRGBM",  "FORWARDBASE",     "FORWARDADD", "PREPASSBASE",
    "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR", "DEFERRED",  "META",            "MOTIONVECTORS",
    "NEVEREXECUTED",
};

char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(QUARN_MALLOC(kMemShader, length + 1));
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

ShaderTagID Register(const char* text, size_t length)
{
    if (length == 0 || text[0] == 0)
        return 0;
    {
        ReadWriteSpinLock::AutoReadLock lock(g_TagLock);
        if (g_Tags == nullptr)
            return 0;
        TagMap::const_iterator it = g_Tags->find(text);
        if (it != g_Tags->end())
            return it->second;
    }
    // The copy is made outside the lock; it is freed again when another thread got there first.
    char* copy = CopyText(text, length);
    ShaderTagID id = 0;
    bool inserted = false;
    {
        ReadWriteSpinLock::AutoWriteLock lock(g_TagLock);
        if (g_Tags != nullptr)
        {
            const ShaderTagID next = ShaderTagID(g_Tags->size());
            std::pair<TagMap::iterator, bool> result = g_Tags->insert(TagMap::value_type(copy, next));
            id = result.first->second;
            inserted = result.second;
        }
    }
    if (!inserted)
        QUARN_FREE(kMemShader, copy);
    return id;
}

ShaderTagID Register(const char* text)
{
    return Register(text, std::strlen(text));
}
} // namespace shadertags_detail

void InitShaderTags()
{
    using namespace shadertags_detail;
    {
        ReadWriteSpinLock::AutoWriteLock lock(g_TagLock);
        if (g_Tags != nullptr)
            return;
        g_Tags = QUARN_NEW(TagMap, kMemShader)();
        // "<invalid>" takes id 0, the id of the empty text, so that no real text ever gets it.
        g_Tags->insert(TagMap::value_type(CopyText("<invalid>", 9), 0));
    }
    for (const BuiltinTag& tag : kBuiltinTags)
        *tag.id = Register(tag.text);
    for (int i = 0; i < kPassLightModeCount; ++i)
        gLightModeTagIDs[i] = Register(kLightModeTexts[i]);
}

void CleanupShaderTags()
{
    using namespace shadertags_detail;
    TagMap* tags;
    {
        ReadWriteSpinLock::AutoWriteLock lock(g_TagLock);
        tags = g_Tags;
        g_Tags = nullptr;
    }
    if (tags == nullptr)
        return;
    for (TagMap::value_type& entry : *tags)
        QUARN_FREE(kMemShader, const_cast<char*>(entry.first));
    QUARN_DELETE(tags, kMemShader);
}

ShaderTagID GetShaderTagID(const core::string& text)
{
    // An empty text is 0 without touching the registry.
    if (text.empty())
        return 0;
    return shadertags_detail::Register(text.c_str(), text.size());
}

core::string GetShaderTagName(ShaderTagID tagID)
{
    using namespace shadertags_detail;
    if (tagID == 0)
        return core::string();
    ReadWriteSpinLock::AutoReadLock lock(g_TagLock);
    if (g_Tags != nullptr)
        for (const TagMap::value_type& entry : *g_Tags)
            if (entry.second == tagID)
                return core::string(entry.first);
    return core::string("<unknown tag>");
}

int GetShaderTagCount()
{
    using namespace shadertags_detail;
    ReadWriteSpinLock::AutoReadLock lock(g_TagLock);
    return g_Tags != nullptr ? int(g_Tags->size()) : 0;
}
