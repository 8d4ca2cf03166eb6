#pragma once
// Shared by the shader form and shader asset tests: the transfers run over a byte buffer (with
// a byte-swapping writer for the swapped reader), reading through a type tree built from a
// layout, and a fixture that starts the name, keyword and tag registries the form uses.
#include <gtest/gtest.h>

#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace shaderform_tests
{
class SwappedWriteTransfer : public TransferBase
{
public:
    explicit SwappedWriteTransfer(uint32_t options = 0) : TransferBase(options) {}
    bool IsWriting() const { return true; }
    CachedWriter& GetCachedWriter() { return m_Cache; }
    template <typename T>
    void Transfer(T& data, const char*, uint32_t = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template <typename T>
    void TransferBasicData(T& data)
    {
        T v = data;
        SwapEndianBytes(v);
        m_Cache.Write(v);
    }
    void TransferString(core::string& data)
    {
        int32_t n = int32_t(data.size());
        TransferBasicData(n);
        for (int32_t i = 0; i < n; ++i)
            m_Cache.Write(data.c_str()[i]);
        Align();
    }
    template <typename Container>
    void TransferArray(Container& data)
    {
        int32_t n = int32_t(data.size());
        TransferBasicData(n);
        for (auto& e : data)
            Transfer(e, "data");
    }
    void TransferPPtr(int32_t& instanceID)
    {
        int32_t file = instanceID;
        int64_t path = 0;
        TransferBasicData(file);
        TransferBasicData(path);
    }
    void Align() { m_Cache.Align4(); }

private:
    CachedWriter m_Cache;
};

template <typename W, typename T>
dynamic_array<uint8_t> WriteValue(T& value)
{
    dynamic_array<uint8_t> buffer;
    MemoryCacheWriter cacher(buffer);
    W transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    transfer.Transfer(value, "Base");
    transfer.GetCachedWriter().CompleteWriting();
    return buffer;
}

template <typename R, typename T>
bool ReadValue(dynamic_array<uint8_t>& buffer, T& value)
{
    MemoryCacheReader cacher(buffer);
    R transfer;
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

template <typename L>
void BuildTree(TypeTree& tree, L& layout)
{
    TypeTreeBuildTransfer build(0, tree, &layout, int32_t(sizeof(L)));
    build.Transfer(layout, "Base");
}

// Reads `buffer` (written from a value laid out like `layout`) through the layout's type tree.
template <typename T, typename L>
bool ReadWithTypeTree(dynamic_array<uint8_t>& buffer, T& value, L& layout)
{
    TypeTree tree;
    BuildTree(tree, layout);
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.Transfer(value, "Base");
    const bool ok = !transfer.GetCachedReader().IsOutOfBounds();
    transfer.GetCachedReader().End();
    return ok;
}

enum Reader
{
    kBinary,
    kSwapped,
    kTypeTree
};
inline const char* ReaderName(Reader r)
{
    return r == kBinary ? "Binary" : r == kSwapped ? "Swapped" : "TypeTree";
}

// Writes the value with the engine's writer (or swapped), then reads it with the chosen reader.
template <typename T>
bool RoundTrip(T& source, Reader reader, T& out)
{
    dynamic_array<uint8_t> buffer;
    if (reader == kSwapped)
    {
        buffer = WriteValue<SwappedWriteTransfer>(source);
        return ReadValue<SwappedBinaryReadTransfer>(buffer, out);
    }
    buffer = WriteValue<BinaryWriteTransfer>(source);
    if (reader == kBinary)
        return ReadValue<BinaryReadTransfer>(buffer, out);
    T layout;
    return ReadWithTypeTree(buffer, out, layout);
}

// The registries the form reads and writes through: started for the test when not yet running.
class ShaderFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        m_OwnKeywords = !ShaderKeywords::IsInitialized();
        if (m_OwnKeywords)
            ShaderKeywords::Initialize();
        CleanupShaderTags();
        InitShaderTags();
    }
    void TearDown() override
    {
        CleanupShaderTags();
        if (m_OwnKeywords)
            ShaderKeywords::Cleanup();
    }
    static int32_t PropertyId(const char* name)
    {
        int32_t id = -1;
        FastPropertyName::Init(id, name);
        return id;
    }
    bool m_OwnKeywords = false;
};
} // namespace shaderform_tests
