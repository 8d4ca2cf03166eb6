#pragma once
// Names an asset by its bundle and its name inside the bundle ("bundle:asset" as text). A value
// type; a third text exists for the serialized layout and is always empty. Equality is ordinal
// on the two names; the hash is hash(bundle) * 397 ^ hash(asset), wrapping.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class String;
}

namespace VelmoraRuntime
{
struct AssetID
{
    managed::Ref<managed::String> BundleName;
    managed::Ref<managed::String> AssetName;
    managed::Ref<managed::String> m_Extra;

    AssetID() = default;
    // The third text is the empty string.
    AssetID(managed::String* bundleName, managed::String* assetName);

    // Both names empty.
    static const AssetID& Empty();
    bool IsEmpty() const;
    // Always the empty string.
    managed::Ref<managed::String> get_Extra() const;

    bool Equals(const AssetID& other) const;
    // A null name raises System.NullReferenceException.
    int32_t GetHashCode() const;
    // Null or empty text: all three fields null. Split at the first ':'; text without one
    // raises System.FormatException.
    static AssetID Parse(const managed::String* text);
    managed::Ref<managed::String> ToString() const;

    static const char16_t kSeparator = u':';
};

// The equality comparer for maps keyed by AssetID (one shared instance).
struct AssetIDComparer
{
    static const AssetIDComparer& Default();
    bool operator()(const AssetID& a, const AssetID& b) const { return a.Equals(b); }
    size_t operator()(const AssetID& id) const { return size_t(uint32_t(id.GetHashCode())); }
    bool Equals(const AssetID& a, const AssetID& b) const { return a.Equals(b); }
    int32_t GetHashCode(const AssetID& id) const { return id.GetHashCode(); }
};
} // namespace VelmoraRuntime
