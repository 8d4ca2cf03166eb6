#pragma once
// Shared by the shader form and shader asset tests: the transfers run over a byte buffer (the
// serialization tests' helpers), reading through a type tree built from a layout, and a
// fixture that starts the name, keyword and tag registries the form uses.
#include <gtest/gtest.h>

#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace shaderform_tests
{
// The shape of the form's own tests: the tree first, then the value type laid out.
template <typename L>
void BuildTree(TypeTree& tree, L& layout)
{
    ::BuildTree(layout, tree);
}

// Reads `buffer` (written from a value laid out like `layout`) through the layout's type tree.
template <typename T, typename L>
bool ReadWithTypeTree(dynamic_array<uint8_t>& buffer, T& value, L& layout)
{
    TypeTree tree;
    ::BuildTree(layout, tree);
    return ReadWithTree(tree, buffer, value);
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
        buffer = WriteValue<SwappedBinaryWriteTransfer>(source);
        return ReadValue<SwappedBinaryReadTransfer>(buffer, out, kSwapEndianess);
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
