#include "engine/core/containers/CommonString.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"

// The order is fixed: type trees of stored files refer to names by their offset here.
const char kCommonStringTable[] =
    "AABB\0"
    "AnimationClip\0"
    "AnimationCurve\0"
    "AnimationState\0"
    "Array\0"
    "Base\0"
    "BitField\0"
    "bitset\0"
    "bool\0"
    "char\0"
    "ColorRGBA\0"
    "Component\0"
    "data\0"
    "deque\0"
    "double\0"
    "dynamic_array\0"
    "FastPropertyName\0"
    "first\0"
    "float\0"
    "Font\0"
    "GameObject\0"
    "Generic Managed\0"
    "GradientNEW\0"
    "GUID\0"
    "GUIStyle\0"
    "int\0"
    "list\0"
    "long long\0"
    "map\0"
    "Matrix4x4f\0"
    "MdFour\0"
    "ManagedBehaviour\0"
    "ManagedScript\0"
    "m_ByteSize\0"
    "m_Curve\0"
    "m_EditorClassIdentifier\0"
    "m_EditorHideFlags\0"
    "m_Enabled\0"
    "m_ExtensionPtr\0"
    "m_GameObject\0"
    "m_Index\0"
    "m_IsArray\0"
    "m_IsStatic\0"
    "m_MetaFlag\0"
    "m_Name\0"
    "m_ObjectHideFlags\0"
    "m_PrefabInternal\0"
    "m_PrefabParentObject\0"
    "m_Script\0"
    "m_StaticEditorFlags\0"
    "m_Type\0"
    "m_Version\0"
    "Object\0"
    "pair\0"
    "PPtr<Component>\0"
    "PPtr<GameObject>\0"
    "PPtr<Material>\0"
    "PPtr<ManagedBehaviour>\0"
    "PPtr<ManagedScript>\0"
    "PPtr<Object>\0"
    "PPtr<Prefab>\0"
    "PPtr<Sprite>\0"
    "PPtr<TextAsset>\0"
    "PPtr<Texture>\0"
    "PPtr<Texture2D>\0"
    "PPtr<Transform>\0"
    "Prefab\0"
    "Quaternionf\0"
    "Rectf\0"
    "RectInt\0"
    "RectOffset\0"
    "second\0"
    "set\0"
    "short\0"
    "size\0"
    "SInt16\0"
    "SInt32\0"
    "SInt64\0"
    "SInt8\0"
    "staticvector\0"
    "string\0"
    "TextAsset\0"
    "TextMesh\0"
    "Texture\0"
    "Texture2D\0"
    "Transform\0"
    "TypelessData\0"
    "UInt16\0"
    "UInt32\0"
    "UInt64\0"
    "UInt8\0"
    "unsigned int\0"
    "unsigned long long\0"
    "unsigned short\0"
    "vector\0"
    "Vector2f\0"
    "Vector3f\0"
    "Vector4f\0"
    "m_ScriptingClassIdentifier\0"
    "Gradient\0"
    "Type*\0";
// sizeof includes the literal's own terminator: the final empty string.
const size_t kCommonStringTableSize = sizeof(kCommonStringTable);

namespace
{
CommonStringPool* gCommonStringPool = nullptr;

void CreateCommonStringPool(void*)
{
    CommonStringPool::Create();
}
void DestroyCommonStringPool(void*)
{
    CommonStringPool::Destroy();
}
// The pool exists from the runtime's initialisation to its shutdown.
RegisterRuntimeInitializeAndCleanup gCommonStringPoolRegistration(CreateCommonStringPool, DestroyCommonStringPool);
} // namespace

CommonStringPool* CommonStringPool::Get()
{
    return gCommonStringPool;
}

uint32_t CommonStringPool::Hash(const char* text)
{
    uint32_t h = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

CommonStringPool::CommonStringPool() : m_Label(kMemString)
{
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.set_memory_label(kMemString);
    // Every name in order, the final empty string included.
    const char* end = kCommonStringTable + kCommonStringTableSize;
    for (const char* p = kCommonStringTable; p < end; p += strlen(p) + 1)
    {
        uint32_t h = Hash(p);
        m_Buckets[h % kBucketCount].push_back(Entry{h, p});
    }
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.shrink_to_fit();
}

void CommonStringPool::Create()
{
    if (gCommonStringPool != nullptr)
        return;
    void* mem = AllocateMemory(sizeof(CommonStringPool), 16, kMemString, 0, __FILE__, __LINE__);
    gCommonStringPool = new (mem) CommonStringPool();
}

void CommonStringPool::Destroy()
{
    if (gCommonStringPool == nullptr)
        return;
    CommonStringPool* pool = gCommonStringPool;
    gCommonStringPool = nullptr;
    pool->~CommonStringPool();
    FreeMemory(pool, kMemString);
}

const char* CommonStringPool::Find(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    if (IsCommonString(text))
        return text;
    uint32_t h = Hash(text);
    for (const Entry& e : m_Buckets[h % kBucketCount])
        if (e.hash == h && strcmp(e.text, text) == 0)
            return e.text;
    return nullptr;
}
