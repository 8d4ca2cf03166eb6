#include "platform/pal/PropertyList.h"

#include "platform/pal/FileUtil.h"

#include <libxml/encoding.h>
#include <libxml/xmlreader.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

namespace pal
{
namespace propertylist_detail
{
uint64_t ReadBigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

struct BinaryContainer
{
    uint64_t refs;  // offset of the first object reference
    uint64_t count; // references (a dictionary's keys and values both)
    uint64_t next;
    uint64_t nodes; // nodes of the expanded tree so far, this container included
    uint64_t bytes; // bytes of strings, keys and data of the expanded tree so far
};

// Walks the object graph of a binary list from its top object with a heap stack, as libplist's
// reader will: malformed when it is malformed or cyclic, too deep when it nests more than `cap`
// containers, too large when it expands (shared objects are copied per use) to more than
// `nodeLimit` nodes or `byteLimit` bytes of strings and data.
PlistError BinaryListFits(const uint8_t* data, size_t size, unsigned cap, uint64_t nodeLimit, uint64_t byteLimit)
{
    const PlistError kBad = PlistError::kMalformed;
    if (size < 8 + 32)
        return kBad;
    const uint8_t* trailer = data + size - 32;
    const size_t offsetSize = trailer[6];
    const size_t refSize = trailer[7];
    const uint64_t objects = ReadBigEndian(trailer + 8, 8);
    const uint64_t top = ReadBigEndian(trailer + 16, 8);
    const uint64_t table = ReadBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || objects == 0 || top >= objects ||
        table < 8 || table > size - 32 || objects > (size - 32 - table) / offsetSize)
        return kBad;
    // The walk keeps 17 bytes an object: a list of more objects than it may have nodes is
    // refused before that is spent (one byte an offset would otherwise cost 17 a byte).
    if (objects > nodeLimit)
        return PlistError::kTooLarge;
    // A container's references, or false for a malformed object; count 0 for a scalar, whose
    // `bytes` are what libplist will allocate for its text or data.
    auto describe = [&](uint64_t object, BinaryContainer* out) {
        uint64_t at = ReadBigEndian(data + table + object * offsetSize, offsetSize);
        if (at < 8 || at >= table)
            return false;
        const uint8_t marker = data[at];
        const uint8_t type = marker >> 4;
        *out = BinaryContainer{0, 0, 0, 1, 0};
        const bool sized = type == 0x4 || type == 0x5 || type == 0x6;
        if (type != 0xA && type != 0xC && type != 0xD && !sized)
            return true;
        uint64_t count = marker & 0x0F;
        uint64_t refs = at + 1;
        if (count == 0x0F)
        {
            if (at + 2 > table || (data[at + 1] >> 4) != 0x1 || (data[at + 1] & 0x0F) > 3)
                return false;
            const size_t width = size_t(1) << (data[at + 1] & 0x0F);
            if (at + 2 + width > table)
                return false;
            count = ReadBigEndian(data + at + 2, width);
            refs = at + 2 + width;
        }
        if (sized)
        {
            // UTF-16 text becomes UTF-8 of up to three bytes a unit; the rest is copied as it is.
            if (count > UINT64_MAX / 4)
                return false;
            out->bytes = (type == 0x6 ? count * 3 : count) + 1;
            // Text holding a NUL: libplist asserts that a string's or key's length is its C
            // length when it is read (the process aborts), so such a list is malformed here.
            if (type == 0x5 || type == 0x6)
            {
                const uint64_t width = type == 0x6 ? 2 : 1;
                if (count > (table - refs) / width)
                    return false;
                const uint8_t* text = data + refs;
                for (uint64_t i = 0; i < count; ++i)
                    if (text[i * width] == 0 && (width == 1 || text[i * width + 1] == 0))
                        return false;
            }
            return true;
        }
        if (type == 0xD)
        {
            if (count > UINT64_MAX / 2)
                return false;
            if (count > kPlistMaxDictionaryEntries)
                out->nodes = UINT64_MAX; // refused as too large below, before any reference is read
            count *= 2;
        }
        if (count > (table - refs) / refSize)
            return false;
        out->refs = refs;
        out->count = count;
        return true;
    };
    auto over = [&](const BinaryContainer& c) { return c.nodes > nodeLimit || c.bytes > byteLimit; };
    // 0 unseen, 1 open (on the path), 2 done with its expanded size in `nodes` and `bytes`.
    std::vector<uint8_t> state(objects, 0);
    std::vector<uint64_t> nodes(objects, 0);
    std::vector<uint64_t> bytes(objects, 0);
    std::vector<BinaryContainer> path;
    std::vector<uint64_t> pathObjects;
    BinaryContainer first;
    if (!describe(top, &first))
        return kBad;
    if (over(first))
        return PlistError::kTooLarge;
    if (first.count == 0)
        return first.bytes > byteLimit ? PlistError::kTooLarge : PlistError::kNone;
    path.push_back(first);
    pathObjects.push_back(top);
    state[top] = 1;
    while (!path.empty())
    {
        BinaryContainer& current = path.back();
        if (current.next == current.count)
        {
            const uint64_t object = pathObjects.back();
            const BinaryContainer done = current;
            state[object] = 2;
            nodes[object] = done.nodes;
            bytes[object] = done.bytes;
            path.pop_back();
            pathObjects.pop_back();
            if (over(done))
                return PlistError::kTooLarge;
            if (!path.empty())
            {
                path.back().nodes += done.nodes;
                path.back().bytes += done.bytes;
                if (over(path.back()))
                    return PlistError::kTooLarge;
            }
            continue;
        }
        const uint64_t child = ReadBigEndian(data + current.refs + current.next * refSize, refSize);
        ++current.next;
        if (child >= objects || state[child] == 1)
            return kBad;
        if (state[child] == 2)
        {
            // Each reference is a copy: counted again at every use.
            current.nodes += nodes[child];
            current.bytes += bytes[child];
            if (over(current))
                return PlistError::kTooLarge;
            continue;
        }
        BinaryContainer inner;
        if (!describe(child, &inner))
            return kBad;
        if (over(inner))
            return PlistError::kTooLarge;
        if (inner.count == 0)
        {
            state[child] = 2;
            nodes[child] = 1;
            bytes[child] = inner.bytes;
            current.nodes += 1;
            current.bytes += inner.bytes;
            if (over(current))
                return PlistError::kTooLarge;
            continue;
        }
        if (path.size() >= cap)
            return PlistError::kTooDeep;
        state[child] = 1;
        path.push_back(inner); // `current` is not used past this point
        pathObjects.push_back(child);
    }
    return PlistError::kNone;
}

// The expanded nodes a list of this many bytes may have (see kPlistNodesPerByte).
uint64_t NodeLimit(size_t size)
{
    return std::min<uint64_t>(kPlistNodesPerByte * uint64_t(size) + kPlistNodesPerByte * 256, kPlistMaxNodes);
}

void EnsureXmlLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The byte order of a UTF-16 document as libxml2 detects it (a byte-order mark, or the first
// "<?" without one): 1 little endian, 2 big endian, 0 not UTF-16.
int Utf16Order(const uint8_t* data, size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return 1;
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return 2;
    if (size >= 4 && data[0] == '<' && data[1] == 0 && data[2] == '?' && data[3] == 0)
        return 1;
    if (size >= 4 && data[0] == 0 && data[1] == '<' && data[2] == 0 && data[3] == '?')
        return 2;
    return 0;
}

// UTF-16 (its mark dropped) as UTF-8; false for an odd length or a lone surrogate, which the
// XML library refuses too.
bool Utf16ToUtf8(const uint8_t* data, size_t size, bool bigEndian, std::string* out)
{
    if (size % 2 != 0)
        return false;
    auto unit = [&](size_t i) {
        return bigEndian ? uint32_t(data[i] << 8 | data[i + 1]) : uint32_t(data[i + 1] << 8 | data[i]);
    };
    size_t at = 0;
    if (size >= 2 && unit(0) == 0xFEFF)
        at = 2;
    out->clear();
    out->reserve(size / 2 * 3);
    for (; at < size; at += 2)
    {
        uint32_t c = unit(at);
        if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (at + 4 > size)
                return false;
            const uint32_t low = unit(at + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        if (c < 0x80)
            *out += char(c);
        else if (c < 0x800)
        {
            *out += char(0xC0 | (c >> 6));
            *out += char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            *out += char(0xE0 | (c >> 12));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
        else
        {
            *out += char(0xF0 | (c >> 18));
            *out += char(0x80 | ((c >> 12) & 0x3F));
            *out += char(0x80 | ((c >> 6) & 0x3F));
            *out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// What the XML library would spend superlinear time on is refused before it reads a byte: a tag
// of more than kPlistMaxTagAttributes attributes or kPlistMaxTagBytes bytes, and a document type
// with declarations of its own (libplist reads none). Markup is found as the library finds it in
// UTF-8 (the reader is told the text is UTF-8; UTF-16 is made UTF-8 before both): comments, character data and processing
// instructions are skipped to their ends, quoted attribute values to their closing quotes.
PlistError XmlMarkupFits(const char* data, size_t size)
{
    const std::string_view text(data, size);
    size_t at = 0;
    auto skipTo = [&](std::string_view end) {
        size_t found = text.find(end, at);
        at = found == std::string_view::npos ? size : found + end.size();
        return found != std::string_view::npos;
    };
    while ((at = text.find('<', at)) != std::string_view::npos)
    {
        const std::string_view rest = text.substr(at);
        if (rest.substr(0, 4) == "<!--")
        {
            at += 4;
            if (!skipTo("-->"))
                return PlistError::kMalformed;
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[")
        {
            at += 9;
            if (!skipTo("]]>"))
                return PlistError::kMalformed;
            continue;
        }
        if (rest.substr(0, 2) == "<?")
        {
            at += 2;
            if (!skipTo("?>"))
                return PlistError::kMalformed;
            continue;
        }
        // A tag (a start or end tag, or the document type): to its '>' outside quotes.
        const size_t start = at;
        const bool declaration = rest.substr(0, 2) == "<!";
        unsigned attributes = 0;
        char quote = 0;
        for (++at; at < size; ++at)
        {
            const char c = text[at];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '=')
                ++attributes;
            else if (c == '>')
                break;
            else if (declaration && c == '[')
                return PlistError::kMalformed; // an internal subset: declarations of its own
            if (at - start >= kPlistMaxTagBytes)
                return PlistError::kAttributes;
        }
        if (at >= size)
            return PlistError::kMalformed;
        if (!declaration && attributes > kPlistMaxTagAttributes)
            return PlistError::kAttributes;
        ++at;
    }
    return PlistError::kNone;
}

enum class XmlElement
{
    kPlist,
    kDict,
    kArray,
    kKey,
    kString,
    kInteger,
    kReal,
    kTrue,
    kFalse,
    kDate,
    kData,
    kUnknown
};

XmlElement ElementOf(const char* name)
{
    static const struct
    {
        const char* name;
        XmlElement element;
    } kNames[] = {{"plist", XmlElement::kPlist},     {"dict", XmlElement::kDict},       {"array", XmlElement::kArray},
                  {"key", XmlElement::kKey},         {"string", XmlElement::kString},   {"integer", XmlElement::kInteger},
                  {"real", XmlElement::kReal},       {"true", XmlElement::kTrue},       {"false", XmlElement::kFalse},
                  {"date", XmlElement::kDate},       {"data", XmlElement::kData}};
    for (const auto& entry : kNames)
        if (std::strcmp(name, entry.name) == 0)
            return entry.element;
    return XmlElement::kUnknown;
}

std::string_view Trimmed(std::string_view text)
{
    const char* kSpace = " \t\r\n";
    size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// libplist's readings of the scalar texts: an integer is decimal or 0x hexadecimal with an
// optional minus (kept as its two's-complement bits), whatever does not read is 0.
plist_t IntegerNode(std::string_view text)
{
    text = Trimmed(text);
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, base);
    return plist_new_uint(negative ? uint64_t(0) - value : value);
}

plist_t RealNode(std::string_view text)
{
    text = Trimmed(text);
    // libplist writes positive infinity as "+infinity"; from_chars takes no sign of plus.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return plist_new_real(value);
}

// ISO 8601 in UTC ("2020-01-02T03:04:05Z"), kept as seconds since 2001-01-01 as libplist does.
plist_t DateNode(std::string_view text)
{
    std::string copy(Trimmed(text));
    struct tm parts = {};
    if (strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr)
        return nullptr;
    const int64_t kSecondsTo2001 = 978307200;
    return plist_new_date(int32_t(int64_t(timegm(&parts)) - kSecondsTo2001), 0);
}

// Base64, white space and other characters outside the alphabet skipped.
plist_t DataNode(std::string_view text)
{
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text)
    {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            continue;
        bits = (bits << 6) | uint32_t(value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            bytes += char((bits >> count) & 0xFF);
        }
    }
    return plist_new_data(bytes.data(), bytes.size());
}

struct OpenContainer
{
    plist_t node;
    bool dictionary;
    bool haveKey;
    std::string key;
    uint64_t entries = 0;
};

// Builds the tree of an XML list as libxml2's reader goes through the document, one node at a
// time: its depth and node count are bounded as it reads, and comments, character data,
// processing instructions, the document type, attributes and character references are what
// the XML library says they are. Nothing recurses per level (the release of the tree does, up
// to kPlistMaxNesting levels).
class XmlListBuilder
{
public:
    XmlListBuilder(size_t size) : m_NodeLimit(NodeLimit(size)) {}
    ~XmlListBuilder()
    {
        if (m_Root)
            plist_free(m_Root);
    }
    XmlListBuilder(const XmlListBuilder&) = delete;
    XmlListBuilder& operator=(const XmlListBuilder&) = delete;

    PlistError Read(const char* data, size_t size, void** root)
    {
        EnsureXmlLibrary();
        // The library reads the first four bytes in the encoding they suggest and the rest as
        // the UTF-8 it is told: where that is not UTF-8 (EBCDIC, UCS-4) it would read an opening
        // other than the one the markup check sees.
        if (size >= 4)
        {
            const xmlCharEncoding opening = xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(data), 4);
            if (opening != XML_CHAR_ENCODING_NONE && opening != XML_CHAR_ENCODING_UTF8)
                return PlistError::kMalformed;
        }
        const PlistError markup = XmlMarkupFits(data, size);
        if (markup != PlistError::kNone)
            return markup;
        // UTF-8 whatever the document declares: the markup was found in UTF-8 above.
        xmlTextReaderPtr reader =
            xmlReaderForMemory(data, int(size), nullptr, "UTF-8",
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
        if (reader == nullptr)
            return PlistError::kMalformed;
        int more;
        while ((more = xmlTextReaderRead(reader)) == 1 && m_Error == PlistError::kNone)
            Take(reader);
        xmlFreeTextReader(reader);
        if (m_Error != PlistError::kNone)
            return m_Error;
        if (more != 0 || !m_PlistClosed || m_Root == nullptr)
            return PlistError::kMalformed;
        *root = m_Root;
        m_Root = nullptr;
        return PlistError::kNone;
    }

private:
    void Fail(PlistError error)
    {
        if (m_Error == PlistError::kNone)
            m_Error = error;
    }

    void Take(xmlTextReaderPtr reader)
    {
        switch (xmlTextReaderNodeType(reader))
        {
        case XML_READER_TYPE_ELEMENT:
        {
            const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
            bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
            const XmlElement element = ElementOf(name != nullptr ? name : "");
            // Only `plist` carries an attribute (its version).
            if (element != XmlElement::kPlist && xmlTextReaderHasAttributes(reader) == 1)
            {
                Fail(PlistError::kAttributes);
                return;
            }
            Open(element, empty);
            return;
        }
        case XML_READER_TYPE_END_ELEMENT:
            Close();
            return;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        {
            const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
            Text(text != nullptr ? text : "");
            return;
        }
        case XML_READER_TYPE_ENTITY_REFERENCE:
            // An entity of the document's own declarations: libplist reads no declarations.
            Fail(PlistError::kMalformed);
            return;
        default:
            return; // comments, processing instructions, the document type
        }
    }

    void Open(XmlElement element, bool empty)
    {
        if (m_InScalar)
        {
            Fail(PlistError::kMalformed); // no element inside a key or a scalar
            return;
        }
        if (element == XmlElement::kPlist)
        {
            if (m_PlistOpen || m_PlistClosed)
                Fail(PlistError::kMalformed);
            m_PlistOpen = !empty;
            m_PlistClosed = empty;
            return;
        }
        if (!m_PlistOpen || element == XmlElement::kUnknown)
        {
            Fail(PlistError::kMalformed);
            return;
        }
        if (element == XmlElement::kKey)
        {
            if (m_Open.empty() || !m_Open.back().dictionary || m_Open.back().haveKey)
                Fail(PlistError::kMalformed);
            else if (empty)
                Fail(PlistError::kMalformed); // libplist refuses an empty key
            else
                StartScalar(element);
            return;
        }
        if (element == XmlElement::kDict || element == XmlElement::kArray)
        {
            if (m_Open.size() >= kPlistMaxNesting)
            {
                Fail(PlistError::kTooDeep);
                return;
            }
            plist_t node = element == XmlElement::kDict ? plist_new_dict() : plist_new_array();
            if (!Attach(node) || empty)
                return;
            m_Open.push_back(OpenContainer{node, element == XmlElement::kDict, false, std::string(), 0});
            return;
        }
        if (element == XmlElement::kTrue || element == XmlElement::kFalse)
        {
            // Whatever a true or false holds is not read.
            Attach(plist_new_bool(element == XmlElement::kTrue ? 1 : 0));
            if (!empty)
                StartScalar(element);
            return;
        }
        if (empty)
        {
            m_Text.clear();
            m_Scalar = element;
            Attach(ScalarNode());
            return;
        }
        StartScalar(element);
    }

    void StartScalar(XmlElement element)
    {
        m_InScalar = true;
        m_Scalar = element;
        m_Text.clear();
    }

    void Text(const char* text)
    {
        if (m_InScalar)
        {
            m_Text += text;
            return;
        }
        // Between the values of a container only white space; after the value of the list
        // anything (libplist reads no further).
        if (!m_Open.empty() && !Trimmed(text).empty())
            Fail(PlistError::kMalformed);
    }

    void Close()
    {
        if (m_InScalar)
        {
            m_InScalar = false;
            if (m_Scalar == XmlElement::kKey)
            {
                if (m_Text.empty())
                    Fail(PlistError::kMalformed);
                m_Open.back().key = m_Text;
                m_Open.back().haveKey = true;
            }
            else if (m_Scalar != XmlElement::kTrue && m_Scalar != XmlElement::kFalse)
                Attach(ScalarNode());
            return;
        }
        if (!m_Open.empty())
        {
            // A key left without its value is dropped, as libplist drops it.
            m_Open.pop_back();
            return;
        }
        if (m_PlistOpen)
        {
            m_PlistOpen = false;
            m_PlistClosed = true;
        }
    }

    plist_t ScalarNode()
    {
        switch (m_Scalar)
        {
        case XmlElement::kString: return plist_new_string(m_Text.c_str());
        case XmlElement::kInteger: return IntegerNode(m_Text);
        case XmlElement::kReal: return RealNode(m_Text);
        case XmlElement::kDate: return DateNode(m_Text);
        case XmlElement::kData: return DataNode(m_Text);
        default: return nullptr;
        }
    }

    // Places a new node in the open container (or as the list's value); false, the node freed,
    // when it has no place or the list has too many nodes.
    bool Attach(plist_t node)
    {
        if (node == nullptr)
        {
            Fail(PlistError::kMalformed);
            return false;
        }
        if (++m_Nodes > m_NodeLimit)
        {
            plist_free(node);
            Fail(PlistError::kTooLarge);
            return false;
        }
        if (m_Open.empty())
        {
            if (m_Root != nullptr)
            {
                plist_free(node);
                Fail(PlistError::kMalformed); // a list holds one value
                return false;
            }
            m_Root = node;
            return true;
        }
        OpenContainer& parent = m_Open.back();
        if (!parent.dictionary)
            plist_array_append_item(parent.node, node);
        else if (!parent.haveKey)
        {
            plist_free(node);
            Fail(PlistError::kMalformed); // a value without its key
            return false;
        }
        else if (++parent.entries > kPlistMaxDictionaryEntries)
        {
            plist_free(node);
            Fail(PlistError::kTooLarge);
            return false;
        }
        else
        {
            plist_dict_set_item(parent.node, parent.key.c_str(), node);
            parent.haveKey = false;
        }
        return true;
    }

    const uint64_t m_NodeLimit;
    uint64_t m_Nodes = 0;
    plist_t m_Root = nullptr;
    std::vector<OpenContainer> m_Open;
    bool m_PlistOpen = false;
    bool m_PlistClosed = false;
    bool m_InScalar = false;
    XmlElement m_Scalar = XmlElement::kUnknown;
    std::string m_Text;
    PlistError m_Error = PlistError::kNone;
};

PlistError ParseList(const void* data, size_t size, void** root)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size >= 8 && std::memcmp(bytes, "bplist00", 8) == 0)
    {
        PlistError fits = BinaryListFits(bytes, size, kPlistMaxNesting, NodeLimit(size), kPlistMaxPayloadBytes);
        if (fits != PlistError::kNone)
            return fits;
        plist_t node = nullptr;
        plist_from_bin(static_cast<const char*>(data), uint32_t(size), &node);
        *root = node;
        return node != nullptr ? PlistError::kNone : PlistError::kMalformed;
    }
    // UTF-16, as the XML library would detect it, is read as the same text in UTF-8: the
    // markup check and the reader then see one text.
    if (const int order = Utf16Order(bytes, size))
    {
        std::string text;
        if (!Utf16ToUtf8(bytes, size, order == 2, &text))
            return PlistError::kMalformed;
        XmlListBuilder builder(text.size());
        return builder.Read(text.data(), text.size(), root);
    }
    XmlListBuilder builder(size);
    return builder.Read(static_cast<const char*>(data), size, root);
}
} // namespace propertylist_detail

PlistKind PlistNode::Kind() const
{
    if (!m_Node)
        return PlistKind::kNone;
    switch (plist_get_node_type(m_Node))
    {
        case PLIST_BOOLEAN: return PlistKind::kBoolean;
        case PLIST_UINT: return PlistKind::kInteger;
        case PLIST_REAL: return PlistKind::kReal;
        case PLIST_STRING: return PlistKind::kString;
        case PLIST_ARRAY: return PlistKind::kArray;
        case PLIST_DICT: return PlistKind::kDictionary;
        case PLIST_DATE: return PlistKind::kDate;
        case PLIST_DATA: return PlistKind::kData;
        default: return PlistKind::kOther;
    }
}

PlistNode PlistNode::Get(const char* key) const
{
    if (Kind() != PlistKind::kDictionary || !key)
        return PlistNode();
    return PlistNode(plist_dict_get_item(m_Node, key));
}

PlistNode PlistNode::At(size_t index) const
{
    if (Kind() != PlistKind::kArray || index >= Count())
        return PlistNode();
    return PlistNode(plist_array_get_item(m_Node, static_cast<uint32_t>(index)));
}

size_t PlistNode::Count() const
{
    switch (Kind())
    {
        case PlistKind::kArray: return plist_array_get_size(m_Node);
        case PlistKind::kDictionary: return plist_dict_get_size(m_Node);
        default: return 0;
    }
}

std::vector<std::string> PlistNode::Keys() const
{
    std::vector<std::string> keys;
    if (Kind() != PlistKind::kDictionary)
        return keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(m_Node, &it);
    for (;;)
    {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(m_Node, it, &key, &value);
        if (!key)
            break;
        keys.push_back(key);
        std::free(key);
    }
    std::free(it);
    return keys;
}

bool PlistNode::GetString(std::string* out) const
{
    if (Kind() != PlistKind::kString)
        return false;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(m_Node, &length);
    if (!text)
        return false;
    out->assign(text, static_cast<size_t>(length));
    return true;
}

bool PlistNode::GetBoolean(bool* out) const
{
    if (Kind() != PlistKind::kBoolean)
        return false;
    uint8_t value = 0;
    plist_get_bool_val(m_Node, &value);
    *out = value != 0;
    return true;
}

bool PlistNode::GetInteger(int64_t* out) const
{
    if (Kind() != PlistKind::kInteger)
        return false;
    uint64_t value = 0;
    plist_get_uint_val(m_Node, &value);
    // libplist keeps signed integers as their two's-complement bits.
    *out = static_cast<int64_t>(value);
    return true;
}

bool PlistNode::GetReal(double* out) const
{
    if (Kind() != PlistKind::kReal)
        return false;
    plist_get_real_val(m_Node, out);
    return true;
}

PropertyList::~PropertyList()
{
    if (m_Root)
        plist_free(m_Root);
}

PropertyList::PropertyList(PropertyList&& other) noexcept : m_Root(other.m_Root), m_Error(other.m_Error)
{
    other.m_Root = nullptr;
}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept
{
    if (this != &other)
    {
        Adopt(other.m_Root);
        m_Error = other.m_Error;
        other.m_Root = nullptr;
    }
    return *this;
}

void PropertyList::Adopt(void* node)
{
    if (m_Root)
        plist_free(m_Root);
    m_Root = node;
}

bool PropertyList::Parse(const void* data, size_t size)
{
    Adopt(nullptr);
    m_Error = PlistError::kMalformed;
    if (!data || size == 0)
        return false;
    if (size > kPlistMaxBytes)
    {
        m_Error = PlistError::kTooLong;
        return false;
    }
    void* root = nullptr;
    m_Error = propertylist_detail::ParseList(data, size, &root);
    m_Root = root;
    return m_Root != nullptr;
}

const char* PropertyList::ErrorText() const
{
    switch (m_Error)
    {
    case PlistError::kNone: return "is a property list";
    case PlistError::kTooDeep: return "nests arrays and dictionaries too deep to be read";
    case PlistError::kTooLarge: return "expands to too many objects to be read";
    case PlistError::kAttributes: return "has attributes or tags no property list has";
    case PlistError::kTooLong: return "is longer than a property list may be";
    case PlistError::kMissing: return "is missing";
    case PlistError::kMalformed:
    default: return "is not a property list";
    }
}

bool PropertyList::Load(const std::string& path, bool* missing)
{
    Adopt(nullptr);
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (missing)
        *missing = !exists;
    m_Error = exists ? PlistError::kMalformed : PlistError::kMissing;
    if (exists && S_ISREG(st.st_mode) && uint64_t(st.st_size) > kPlistMaxBytes)
    {
        // Refused before it is read: its length alone is past the bound.
        m_Error = PlistError::kTooLong;
        return false;
    }
    std::string bytes;
    if (!exists || !ReadWholeFile(path, &bytes))
        return false;
    return Parse(bytes.data(), bytes.size());
}

PlistDictionaryWriter::PlistDictionaryWriter() : m_Root(plist_new_dict())
{
}

PlistDictionaryWriter::~PlistDictionaryWriter()
{
    plist_free(m_Root);
}

void PlistDictionaryWriter::SetInteger(const std::string& key, int64_t value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_uint(static_cast<uint64_t>(value)));
}

void PlistDictionaryWriter::SetBoolean(const std::string& key, bool value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_bool(value ? 1 : 0));
}

void PlistDictionaryWriter::SetReal(const std::string& key, double value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_real(value));
}

void PlistDictionaryWriter::SetString(const std::string& key, const std::string& value)
{
    plist_dict_set_item(m_Root, key.c_str(), plist_new_string(value.c_str()));
}

bool PlistDictionaryWriter::ToXml(std::string* out) const
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(m_Root, &xml, &length);
    if (!xml)
        return false;
    // A carriage return is written as it is, and an XML reader reads it as a line feed: as a
    // character reference it stays one (the writer's own markup holds none).
    out->clear();
    out->reserve(length);
    for (uint32_t i = 0; i < length; ++i)
    {
        if (xml[i] == '\r')
            out->append("&#13;");
        else
            out->push_back(xml[i]);
    }
    plist_to_xml_free(xml);
    return true;
}

bool PlistCanHoldText(const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end)
    {
        const unsigned lead = *p;
        if (lead < 0x80)
        {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                return false;
            ++p;
            continue;
        }
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        if (extra < 0 || lead > 0xF4 || end - p <= extra)
            return false;
        uint32_t code = lead & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF)
            return false;
        p += extra + 1;
    }
    return true;
}
} // namespace pal
