#pragma once
// Property lists (XML or binary): XML read through libxml2's reader, binary through libplist,
// both into libplist's nodes. A PlistNode is a read-only view into a PropertyList that owns the
// tree; it is valid while the owner lives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pal
{
enum class PlistKind
{
    kNone, // no node (missing key, index out of range, empty document)
    kBoolean,
    kInteger,
    kReal,
    kString,
    kArray,
    kDictionary,
    kDate,
    kData,
    kOther,
};

class PlistNode
{
public:
    PlistNode() = default;
    explicit PlistNode(void* node) : m_Node(node) {}

    PlistKind Kind() const;
    bool IsNone() const { return m_Node == nullptr; }

    // A dictionary's value for the key; none for other kinds or a missing key.
    PlistNode Get(const char* key) const;
    // An array's element; none out of range or for other kinds.
    PlistNode At(size_t index) const;
    // Elements of an array or entries of a dictionary; 0 for other kinds.
    size_t Count() const;
    std::vector<std::string> Keys() const;

    // Each is false, leaving *out alone, unless the node is of that kind.
    bool GetString(std::string* out) const;
    bool GetBoolean(bool* out) const;
    bool GetInteger(int64_t* out) const;
    bool GetReal(double* out) const;

    void* Handle() const { return m_Node; }

private:
    void* m_Node = nullptr;
};

// No property list nests deeper than this many arrays and dictionaries; deeper input is
// refused as it is read (libplist's binary reader and its release recurse per level, and lists
// are read on worker threads with small stacks). Far above what any list here holds.
constexpr unsigned kPlistMaxNesting = 32;
// The nodes a list may expand to: a few per byte of it (a binary list's objects may be shared,
// each use copied, so a small list could otherwise cost thousands of times its size, at about
// 96 bytes a node), and never more than kPlistMaxNodes (about 25 MB of nodes).
constexpr uint64_t kPlistNodesPerByte = 4;
constexpr uint64_t kPlistMaxNodes = uint64_t(1) << 18;
// The bytes of strings, keys and data a list may expand to (a binary list copies a shared string
// or data at each reference): about 32 MB, far above what any list here holds.
constexpr uint64_t kPlistMaxPayloadBytes = uint64_t(32) << 20;
// The entries one dictionary may hold: libplist's insertion grows faster than linearly (131,072
// keys take 0.4 s to insert), and no list here comes near.
constexpr uint64_t kPlistMaxDictionaryEntries = 65536;
// A list longer than this is not read (the file's size is checked before it is read).
constexpr size_t kPlistMaxBytes = size_t(8) << 20;
// The longest tag and the most attributes one tag of an XML list may have: only `plist` has an
// attribute (its version), and the XML library checks a tag's attributes pairwise for duplicates,
// so a tag of thousands of attributes would take minutes before the reader saw the element.
constexpr size_t kPlistMaxTagBytes = 1024;
constexpr unsigned kPlistMaxTagAttributes = 4;

// Why a list was not read.
enum class PlistError
{
    kNone,
    kMalformed, // not a property list (or unreadable)
    kTooDeep,   // nests deeper than kPlistMaxNesting
    kTooLarge,  // would expand to more nodes or bytes than its bounds
    kTooLong,   // is longer than kPlistMaxBytes
    kAttributes, // an XML element other than `plist` has attributes, or a tag is too long
    kMissing,   // Load: no such file
};

// Whether text written as an XML list's string or key reads back as the same bytes: UTF-8 of
// the characters XML holds (no NUL or other control character but tab, line feed and carriage
// return, no surrogate or overlong form, no U+FFFE or U+FFFF). A key must also not be empty
// (the reader refuses an empty key, as libplist's does).
bool PlistCanHoldText(const std::string& text);

class PropertyList
{
public:
    PropertyList() = default;
    ~PropertyList();
    PropertyList(PropertyList&& other) noexcept;
    PropertyList& operator=(PropertyList&& other) noexcept;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;

    // Parses XML or binary property-list bytes. False (and an empty list) when they do not
    // form one, nest deeper than kPlistMaxNesting, expand to more nodes or bytes than their
    // bounds, are longer than kPlistMaxBytes, or (XML) carry attributes other than plist's.
    // XML is read by libxml2's reader into the tree here (the nesting and node bounds kept as
    // it reads), binary by libplist after a walk of its object graph with the same bounds.
    bool Parse(const void* data, size_t size);
    // Reads and parses a file. False when it is missing, unreadable or malformed; *missing
    // (when given) tells the first case apart.
    bool Load(const std::string& path, bool* missing = nullptr);
    // Why the last Parse or Load failed (kNone after a success), and that as the end of a
    // sentence about the list ("is not a property list", "nests ... too deep ...").
    PlistError Error() const { return m_Error; }
    const char* ErrorText() const;

    PlistNode Root() const { return PlistNode(m_Root); }
    // Takes ownership of a libplist node.
    void Adopt(void* node);

private:
    void* m_Root = nullptr;
    PlistError m_Error = PlistError::kNone;
};

namespace propertylist_detail
{
// The check of an XML list's markup made before the XML library reads it: kAttributes for a tag
// of more than kPlistMaxTagAttributes attributes or kPlistMaxTagBytes bytes, kMalformed for a
// document type with declarations of its own or unclosed markup (tests).
PlistError XmlMarkupFits(const char* data, size_t size);
} // namespace propertylist_detail

// Builds an XML property list of one dictionary level; used by the preferences file.
class PlistDictionaryWriter
{
public:
    PlistDictionaryWriter();
    ~PlistDictionaryWriter();
    PlistDictionaryWriter(const PlistDictionaryWriter&) = delete;
    PlistDictionaryWriter& operator=(const PlistDictionaryWriter&) = delete;

    void SetInteger(const std::string& key, int64_t value);
    void SetBoolean(const std::string& key, bool value);
    void SetReal(const std::string& key, double value);
    void SetString(const std::string& key, const std::string& value);
    // The XML text; false when libplist cannot write it.
    bool ToXml(std::string* out) const;

private:
    void* m_Root;
};
} // namespace pal
