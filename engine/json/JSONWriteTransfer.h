#pragma once
// Turns transfer calls (value, field name, meta flags) into a JSON document: each named field
// becomes a member of the current object (or an element of the current array), in call order.
// Include only where a JSON writer runs: it brings in the JSON library.
#include <cstdint>
#include <vector>
#include "engine/json/JSONDocument.h"
#include "engine/json/JSONTransferTypes.h"
#include "engine/object/serialize/TransferBase.h"

class JSONWriteTransfer : public TransferBase
{
public:
    // `name` is accepted for the callers' form and not used.
    explicit JSONWriteTransfer(uint32_t options = 0, const char* name = nullptr);

    bool IsWriting() const { return true; }

    // Per-field protocol: skipped when the field's own flags hold kJSONMetaSkippable and the
    // options hold kJSONOptionSkipFlagged; otherwise a fresh value is filled and added to the
    // current node under `name`.
    template <typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        JSONValue* parent;
        if (!BeginField(metaFlags, parent))
            return;
        JSONValue value(rapidjson::kObjectType);
        m_CurrentNode = &value;
        WriteValue(data);
        EndField(parent, name, value);
    }
    // A sequence as a JSON array; every element is written with the name "data" and flags 0.
    template <typename Container>
    void TransferArray(Container& data, const char* name, uint32_t metaFlags = 0)
    {
        JSONValue* parent;
        if (!BeginField(metaFlags, parent))
            return;
        JSONValue value(rapidjson::kObjectType);
        m_CurrentNode = &value;
        WriteArray(data);
        EndField(parent, name, value);
    }
    template <typename Container>
    void TransferSTLStyleArray(Container& data, const char* name, uint32_t metaFlags = 0)
    {
        TransferArray(data, name, metaFlags);
    }

    // Adds "serializedVersion" with the version as a decimal string; no flags, no skip test.
    void SetVersion(int version);
    void WriteSerializedVersion(int version) { SetVersion(version); }
    // ORs a flag into the level of the field being written.
    void AddMetaFlag(uint32_t flag);

    // Moves `child` into `parent`: appended to an array (name unused), a member with a copied
    // name at the end of an object; any other parent logs "Unexpected node type." and the
    // child is dropped. `child` is left null.
    void AddNamedChild(JSONValue& parent, const char* name, JSONValue& child);
    void AddToParent(JSONValue& parent, const char* name, JSONValue& child) { AddNamedChild(parent, name, child); }
    // Makes the current node a copied string of `text` (up to its NUL).
    void SetStringValue(const char* text);

    // The whole document as compact text, or pretty (four spaces per level), replacing `out`.
    void OutputToString(core::string& out, bool pretty = false) const;

    JSONDocument& GetDocument() { return m_Document; }
    JSONValue* GetCurrentNode() { return m_CurrentNode; }
    void SetCurrentNode(JSONValue* node) { m_CurrentNode = node; }
    uint32_t GetLevelFlags() const { return m_LevelFlags.back(); }
    JSONAllocator& GetAllocator() { return m_Document.GetAllocator(); }

    // Fillers of the current node, one per supported type.
    void WriteValue(bool& data);
    void WriteValue(int8_t& data);
    void WriteValue(uint8_t& data);
    void WriteValue(int16_t& data);
    void WriteValue(uint16_t& data);
    void WriteValue(int32_t& data);
    void WriteValue(uint32_t& data);
    void WriteValue(int64_t& data);
    void WriteValue(uint64_t& data);
    void WriteValue(float& data);
    void WriteValue(double& data);
    void WriteValue(core::string& data);
    void WriteValue(Vector2f& data);
    void WriteValue(Vector3f& data);
    void WriteValue(Vector4f& data);
    void WriteValue(Quaternionf& data);
    void WriteValue(ColorRGBAf& data);
    void WriteValue(ColorRGBA32& data);
    void WriteValue(Rectf& data);
    void WriteValue(AABB& data);
    void WriteValue(Matrix4x4f& data);
    void WriteValue(BitField& data);
    void WriteValue(PropertyName& data);
    void WriteValue(Keyframe& data);
    void WriteValue(AnimationCurve& data);
    void WriteValue(Gradient& data);
    void WriteValue(RectOffset& data);
    template <typename T>
    void WriteValue(PPtr<T>& data)
    {
        WriteObjectReference(data.GetInstanceID());
    }
    template <typename T, size_t A>
    void WriteValue(dynamic_array<T, A>& data)
    {
        WriteArray(data);
    }
    template <typename T, typename Alloc>
    void WriteValue(std::vector<T, Alloc>& data)
    {
        WriteArray(data);
    }
    // Any class with a member `template <class TransferFunction> void Transfer(TransferFunction&)`.
    template <typename T>
    void WriteValue(T& data)
    {
        data.Transfer(*this);
    }
    // "m_FileID" and "m_PathID": with kJSONOptionFileIdentifiers the persistent file identifier
    // of the instance id (zeros when not persistent), else the instance id and 0.
    void WriteObjectReference(int32_t instanceID);

    template <typename Container>
    void WriteArray(Container& data)
    {
        m_CurrentNode->SetArray();
        for (auto& element : data)
            Transfer(element, "data", 0);
    }

private:
    bool BeginField(uint32_t metaFlags, JSONValue*& parent);
    void EndField(JSONValue* parent, const char* name, JSONValue& value);

    JSONDocument m_Document;
    JSONValue* m_CurrentNode;
    dynamic_array<uint32_t> m_LevelFlags;
};
