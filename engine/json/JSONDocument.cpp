#include "engine/json/JSONDocument.h"
#include <cmath>
#include "rapidjson/prettywriter.h"
#include "rapidjson/reader.h"
#include "rapidjson/writer.h"

namespace jsondocument_detail
{
typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> Reader;
typedef rapidjson::internal::Stack<JSONAllocator> ValueStack;

// Builds the tree from the parser's events on a heap stack of finished values, as the library's
// document does, but refuses to open a level past the cap and leaves the values to the caller,
// which releases them without recursion when the parse fails half way.
struct TreeBuilder
{
    typedef char Ch;
    ValueStack& stack;
    JSONAllocator& allocator;
    int depth;

    JSONValue* Push() { return stack.template Push<JSONValue>(); }
    bool Null()
    {
        new (Push()) JSONValue();
        return true;
    }
    bool Bool(bool b)
    {
        new (Push()) JSONValue(b);
        return true;
    }
    bool Int(int i)
    {
        new (Push()) JSONValue(i);
        return true;
    }
    bool Uint(unsigned u)
    {
        new (Push()) JSONValue(u);
        return true;
    }
    bool Int64(int64_t i)
    {
        new (Push()) JSONValue(i);
        return true;
    }
    bool Uint64(uint64_t u)
    {
        new (Push()) JSONValue(u);
        return true;
    }
    bool Double(double d)
    {
        new (Push()) JSONValue(d);
        return true;
    }
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy) { return String(str, length, copy); }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy)
    {
        if (copy)
            new (Push()) JSONValue(str, length, allocator);
        else
            new (Push()) JSONValue(rapidjson::StringRef(str, length));
        return true;
    }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) { return String(str, length, copy); }
    bool StartObject() { return ++depth <= kJSONMaxNestingDepth; }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        --depth;
        JSONValue object(rapidjson::kObjectType);
        if (memberCount != 0)
        {
            // Popped values stay in place until the next push; the members move out first.
            JSONValue* items = stack.template Pop<JSONValue>(size_t(memberCount) * 2);
            for (rapidjson::SizeType i = 0; i < memberCount; ++i)
                object.AddMember(items[2 * i], items[2 * i + 1], allocator);
        }
        (new (Push()) JSONValue())->Swap(object);
        return true;
    }
    bool StartArray() { return ++depth <= kJSONMaxNestingDepth; }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        --depth;
        JSONValue array(rapidjson::kArrayType);
        if (elementCount != 0)
        {
            JSONValue* items = stack.template Pop<JSONValue>(elementCount);
            array.Reserve(elementCount, allocator);
            for (rapidjson::SizeType i = 0; i < elementCount; ++i)
                array.PushBack(items[i], allocator);
        }
        (new (Push()) JSONValue())->Swap(array);
        return true;
    }
};

template <unsigned kFlags, typename Stream>
rapidjson::ParseResult ParseInto(JSONValue& root, Stream& stream)
{
    JSONAllocator allocator;
    ValueStack stack(&allocator, 1024);
    TreeBuilder builder{stack, allocator, 0};
    rapidjson::ParseResult result;
    {
        // Iterative: the parser's call depth does not grow with the text's nesting.
        Reader reader(&allocator);
        result = reader.Parse<kFlags | rapidjson::kParseIterativeFlag>(stream, builder);
    }
    if (!result.IsError() && stack.GetSize() == sizeof(JSONValue))
        root.Swap(*stack.template Pop<JSONValue>(1));
    while (stack.GetSize() != 0)
        ReleaseJSONValue(*stack.template Pop<JSONValue>(1));
    return result;
}

template <typename Writer>
bool WriteScalar(const JSONValue& value, Writer& writer)
{
    switch (value.GetType())
    {
    case rapidjson::kNullType:
        return writer.Null();
    case rapidjson::kFalseType:
        return writer.Bool(false);
    case rapidjson::kTrueType:
        return writer.Bool(true);
    case rapidjson::kStringType:
        return writer.String(value.GetString(), value.GetStringLength());
    case rapidjson::kNumberType:
        if (value.IsDouble())
        {
            // Either zero is written 0.0: negative zero loses its sign.
            double d = value.GetDouble();
            if (std::isnan(d))
                return writer.RawValue("NaN", 3, rapidjson::kNumberType);
            if (std::isinf(d))
                return d > 0 ? writer.RawValue("Infinity", 8, rapidjson::kNumberType)
                             : writer.RawValue("-Infinity", 9, rapidjson::kNumberType);
            return writer.Double(d == 0.0 ? 0.0 : d);
        }
        if (value.IsInt())
            return writer.Int(value.GetInt());
        if (value.IsUint())
            return writer.Uint(value.GetUint());
        if (value.IsInt64())
            return writer.Int64(value.GetInt64());
        return writer.Uint64(value.GetUint64());
    default:
        return false;
    }
}

struct WalkFrame
{
    const JSONValue* container;
    rapidjson::SizeType next;
};

// Writes the tree in document order with a heap stack of open containers.
template <typename Writer>
bool WalkValue(const JSONValue& root, Writer& writer)
{
    dynamic_array<WalkFrame> open(kMemTempAlloc);
    const JSONValue* value = &root;
    while (value != nullptr)
    {
        if (value->IsObject() || value->IsArray())
        {
            if (open.size() >= size_t(kJSONMaxNestingDepth))
                return false;
            if (value->IsObject() ? !writer.StartObject() : !writer.StartArray())
                return false;
            open.push_back(WalkFrame{value, 0});
        }
        else if (!WriteScalar(*value, writer))
            return false;
        // The next value to write: the next child of the innermost open container, closing
        // the containers that have none left.
        value = nullptr;
        while (value == nullptr && !open.empty())
        {
            WalkFrame& top = open.back();
            if (top.container->IsObject())
            {
                if (top.next < top.container->MemberCount())
                {
                    JSONValue::ConstMemberIterator member = top.container->MemberBegin() + top.next++;
                    if (!writer.Key(member->name.GetString(), member->name.GetStringLength()))
                        return false;
                    value = &member->value;
                    continue;
                }
                if (!writer.EndObject(top.container->MemberCount()))
                    return false;
            }
            else
            {
                if (top.next < top.container->Size())
                {
                    value = &(*top.container)[top.next++];
                    continue;
                }
                if (!writer.EndArray(top.container->Size()))
                    return false;
            }
            open.pop_back();
        }
    }
    return true;
}

struct CopyStep
{
    const JSONValue* from;
    JSONValue* to;
};
} // namespace jsondocument_detail

void ReleaseJSONValue(JSONValue& value)
{
    if (!value.IsObject() && !value.IsArray())
    {
        value.SetNull();
        return;
    }
    // Containers wait in `pending`; each taken out hands its container children over before it
    // is destroyed, so every destructor the library runs meets only a flat container.
    JSONAllocator allocator;
    JSONValue pending(rapidjson::kArrayType);
    pending.PushBack(value, allocator);
    while (!pending.Empty())
    {
        JSONValue current;
        current.Swap(pending[pending.Size() - 1]);
        pending.PopBack();
        if (current.IsArray())
        {
            for (JSONValue::ValueIterator it = current.Begin(); it != current.End(); ++it)
                if (it->IsObject() || it->IsArray())
                    pending.PushBack(*it, allocator);
        }
        else
        {
            for (JSONValue::MemberIterator it = current.MemberBegin(); it != current.MemberEnd(); ++it)
                if (it->value.IsObject() || it->value.IsArray())
                    pending.PushBack(it->value, allocator);
        }
    }
}

void CopyJSONValue(JSONValue& target, const JSONValue& source, JSONAllocator& allocator)
{
    ReleaseJSONValue(target);
    // A container's slots are all made before any is filled, so the pointers to them held in
    // `steps` stay valid: nothing is added to a container after that.
    dynamic_array<jsondocument_detail::CopyStep> steps(kMemTempAlloc);
    steps.push_back(jsondocument_detail::CopyStep{&source, &target});
    while (!steps.empty())
    {
        jsondocument_detail::CopyStep step = steps.back();
        steps.pop_back();
        const JSONValue& from = *step.from;
        JSONValue& to = *step.to;
        if (from.IsArray())
        {
            to.SetArray();
            to.Reserve(from.Size(), allocator);
            for (rapidjson::SizeType i = 0; i < from.Size(); ++i)
                to.PushBack(JSONValue(), allocator);
            for (rapidjson::SizeType i = 0; i < from.Size(); ++i)
                steps.push_back(jsondocument_detail::CopyStep{&from[i], &to[i]});
        }
        else if (from.IsObject())
        {
            to.SetObject();
            for (JSONValue::ConstMemberIterator it = from.MemberBegin(); it != from.MemberEnd(); ++it)
            {
                JSONValue name(it->name.GetString(), it->name.GetStringLength(), allocator);
                JSONValue empty;
                to.AddMember(name, empty, allocator);
            }
            JSONValue::MemberIterator slot = to.MemberBegin();
            for (JSONValue::ConstMemberIterator it = from.MemberBegin(); it != from.MemberEnd(); ++it, ++slot)
                steps.push_back(jsondocument_detail::CopyStep{&it->value, &slot->value});
        }
        else if (from.IsString())
            to.SetString(from.GetString(), from.GetStringLength(), allocator);
        else
        {
            JSONValue scalar(from, allocator);
            to.Swap(scalar);
        }
    }
}

JSONDocument::~JSONDocument()
{
    ReleaseJSONValue(*this);
}

bool JSONDocument::ParseInSitu(char* text)
{
    ReleaseJSONValue(*this);
    rapidjson::InsituStringStream stream(text);
    m_ParseResult = jsondocument_detail::ParseInto<rapidjson::kParseInsituFlag | rapidjson::kParseNanAndInfFlag>(
        *this, stream);
    return !m_ParseResult.IsError();
}

bool JSONDocument::ParseCopy(const char* text)
{
    ReleaseJSONValue(*this);
    rapidjson::StringStream stream(text);
    m_ParseResult = jsondocument_detail::ParseInto<rapidjson::kParseNanAndInfFlag>(*this, stream);
    return !m_ParseResult.IsError();
}

bool WriteJSONText(const JSONValue& value, bool pretty, JSONOutputBuffer& out)
{
    bool ok;
    if (pretty)
    {
        // The library's pretty writer cannot take write flags (it names its base without them),
        // so the walk spells NaN and the infinities itself, as kWriteNanAndInfFlag would.
        rapidjson::PrettyWriter<JSONOutputBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> writer(out);
        writer.SetIndent(' ', 4);
        ok = jsondocument_detail::WalkValue(value, writer);
    }
    else
    {
        rapidjson::Writer<JSONOutputBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator,
                          rapidjson::kWriteNanAndInfFlag>
            writer(out);
        ok = jsondocument_detail::WalkValue(value, writer);
    }
    if (!ok)
        out.Clear();
    return ok;
}

bool WriteJSONText(const JSONValue& value, bool pretty, core::string& out)
{
    JSONOutputBuffer buffer;
    bool ok = WriteJSONText(value, pretty, buffer);
    if (buffer.GetSize() == 0)
        out.assign("", 0);
    else
        out.assign(buffer.GetData(), buffer.GetSize());
    return ok;
}
