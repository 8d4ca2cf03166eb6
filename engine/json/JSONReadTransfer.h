#pragma once
// Fills values from a parsed JSON text by transfer calls (value, field name, meta flags): each
// named field is looked up in the current object (or under a registered former name) and its
// value converted by fixed lenient rules; an absent member leaves the field unchanged.
// Include only where a JSON reader runs: it brings in the JSON library.
#include <cstdint>
#include <vector>
#include "engine/json/JSONDocument.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/object/serialize/TransferBase.h"

class FieldRenameTable;

class JSONReadTransfer : public TransferBase
{
public:
    // Parses `text` (NUL-terminated) into the owned document: in situ (the buffer is then
    // rewritten and must outlive the transfer) or by copying. A parse failure leaves a null
    // root, and every named read then finds nothing.
    JSONReadTransfer(const char* text, uint32_t options, MemLabelId label, bool inSitu);
    ~JSONReadTransfer();
    JSONReadTransfer(const JSONReadTransfer&) = delete;
    JSONReadTransfer& operator=(const JSONReadTransfer&) = delete;

    bool IsReading() const { return true; }

    template <typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        FieldScope scope;
        if (!BeginField(name, JSONTypeName<T>::Get(), metaFlags, scope))
            return;
        ReadValue(data);
        EndField(scope);
    }
    // A JSON array into a dynamic_array or std::vector: null empties it, another kind logs
    // "Unexpected node type." and keeps it, an array resizes it exactly and fills each element.
    template <typename Container>
    void TransferSTLStyleArray(Container& data, const char* name, uint32_t metaFlags = 0)
    {
        FieldScope scope;
        if (!BeginField(name, "vector", metaFlags, scope))
            return;
        ReadArray(data);
        EndField(scope);
    }
    template <typename Container>
    void TransferArray(Container& data, const char* name, uint32_t metaFlags = 0)
    {
        TransferSTLStyleArray(data, name, metaFlags);
    }

    // Whether the latest Transfer found its member and consumed it.
    bool DidReadLastProperty() const { return m_DidReadLastProperty; }
    // The version the caller expects; stored, never consulted.
    void SetVersion(int version) { m_ExpectedVersion = version; }
    int GetExpectedVersion() const { return m_ExpectedVersion; }
    // The data's "serializedVersion" at the current level (1 when absent), cached per level.
    int GetVersion();
    int GetSerializedVersion() { return GetVersion(); }
    // The child of the current node by name (no former names), or null.
    const JSONValue* FindMember(const char* name);
    void AddMetaFlag(uint32_t flag);

    JSONDocument& GetDocument() { return m_Document; }
    const JSONValue* GetCurrentNode() const { return m_CurrentNode; }
    void SetCurrentNode(const JSONValue* node) { m_CurrentNode = node; }
    const char* GetCurrentTypeName() const { return m_CurrentTypeName; }
    void SetCurrentTypeName(const char* typeName) { m_CurrentTypeName = typeName; }
    uint32_t GetLevelFlags() const { return m_Levels.back().flags; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // Converters of the current node, one per supported type.
    void ReadValue(bool& data);
    void ReadValue(int8_t& data);
    void ReadValue(uint8_t& data);
    void ReadValue(int16_t& data);
    void ReadValue(uint16_t& data);
    void ReadValue(int32_t& data);
    void ReadValue(uint32_t& data);
    void ReadValue(int64_t& data);
    void ReadValue(uint64_t& data);
    void ReadValue(float& data);
    void ReadValue(double& data);
    void ReadValue(core::string& data);
    void ReadValue(Vector2f& data);
    void ReadValue(Vector3f& data);
    void ReadValue(Vector4f& data);
    void ReadValue(Quaternionf& data);
    void ReadValue(ColorRGBAf& data);
    void ReadValue(ColorRGBA32& data);
    void ReadValue(Rectf& data);
    void ReadValue(AABB& data);
    void ReadValue(Matrix4x4f& data);
    void ReadValue(BitField& data);
    void ReadValue(PropertyName& data);
    void ReadValue(Keyframe& data);
    void ReadValue(AnimationCurve& data);
    void ReadValue(Gradient& data);
    void ReadValue(RectOffset& data);
    template <typename T>
    void ReadValue(PPtr<T>& data)
    {
        int32_t instanceID = data.GetInstanceID();
        ReadObjectReference(instanceID);
        data.SetInstanceID(instanceID);
    }
    template <typename T, size_t A>
    void ReadValue(dynamic_array<T, A>& data)
    {
        ReadArray(data);
    }
    template <typename T, typename Alloc>
    void ReadValue(std::vector<T, Alloc>& data)
    {
        ReadArray(data);
    }
    // Any class with a member `template <class TransferFunction> void Transfer(TransferFunction&)`.
    template <typename T>
    void ReadValue(T& data)
    {
        data.Transfer(*this);
    }
    // With kJSONOptionFileIdentifiers "m_FileID" and "m_PathID" (0 when absent) name a
    // persistent object (path id 0: none); otherwise "m_FileID" is the instance id itself.
    void ReadObjectReference(int32_t& instanceID);

    template <typename Container>
    void ReadArray(Container& data)
    {
        typedef typename Container::value_type Element;
        const JSONValue* node = m_CurrentNode;
        if (node->IsNull())
        {
            data.clear();
            return;
        }
        if (!node->IsArray())
        {
            ReportUnexpectedNode();
            return;
        }
        const size_t count = node->Size();
        ResizeExactly(data, count);
        const char* savedTypeName = m_CurrentTypeName;
        // No level per element: the array's level, flags and cached version serve them all.
        for (size_t i = 0; i < count; ++i)
        {
            m_CurrentNode = &(*node)[rapidjson::SizeType(i)];
            m_CurrentTypeName = JSONTypeName<Element>::Get();
            ReadValue(data[i]);
        }
        m_CurrentNode = node;
        m_CurrentTypeName = savedTypeName;
    }

private:
    struct Level
    {
        int32_t version;
        uint32_t flags;
    };
    struct FieldScope
    {
        const JSONValue* node;
        const char* typeName;
    };

    bool BeginField(const char* name, const char* typeName, uint32_t metaFlags, FieldScope& scope);
    void EndField(const FieldScope& scope);
    const JSONValue* FindChild(const JSONValue* node, const char* name, bool useRenames);
    void ReportUnexpectedNode();

    template <typename T, size_t A>
    void ResizeExactly(dynamic_array<T, A>& data, size_t count)
    {
        if (data.data() == nullptr && data.capacity() == 0)
            data.set_memory_label(m_Label);
        data.resize_initialized(count, JSONNewElement<T>::Make(), true);
    }
    template <typename T, typename Alloc>
    void ResizeExactly(std::vector<T, Alloc>& data, size_t count)
    {
        if (data.size() == count)
            return;
        if (count > data.size() && data.capacity() == count)
        {
            while (data.size() < count)
                data.push_back(JSONNewElement<T>::Make());
            return;
        }
        std::vector<T, Alloc> rebuilt(data.get_allocator());
        rebuilt.reserve(count);
        for (size_t i = 0; i < count && i < data.size(); ++i)
            rebuilt.push_back(data[i]);
        while (rebuilt.size() < count)
            rebuilt.push_back(JSONNewElement<T>::Make());
        data.swap(rebuilt);
    }

    int32_t m_ExpectedVersion;
    MemLabelId m_Label;
    const char* m_CurrentTypeName;
    bool m_DidReadLastProperty;
    const JSONValue* m_CurrentNode;
    dynamic_array<Level> m_Levels;
    dynamic_array<const JSONValue*> m_ParentNodes;
    const FieldRenameTable* m_Renames;
    JSONDocument m_Document;
    dynamic_array<uint32_t> m_ElementCursors;
};
