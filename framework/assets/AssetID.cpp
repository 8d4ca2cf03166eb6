#include "framework/assets/AssetID.h"

#include <string>
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace assetid_detail
{
managed::Ref<managed::String> EmptyText()
{
    return managed::String::NewUTF16(u"", 0);
}

bool SameText(const managed::String* a, const managed::String* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return managed::ViewOf(a) == managed::ViewOf(b);
}
} // namespace assetid_detail

AssetID::AssetID(managed::String* bundleName, managed::String* assetName)
    : BundleName(bundleName), AssetName(assetName), m_Extra(assetid_detail::EmptyText())
{
}

const AssetID& AssetID::Empty()
{
    static const AssetID empty(assetid_detail::EmptyText().Get(), assetid_detail::EmptyText().Get());
    return empty;
}

bool AssetID::IsEmpty() const
{
    return !BundleName || BundleName->GetLength() == 0 || !AssetName || AssetName->GetLength() == 0;
}

managed::Ref<managed::String> AssetID::get_Extra() const
{
    return assetid_detail::EmptyText();
}

bool AssetID::Equals(const AssetID& other) const
{
    return assetid_detail::SameText(BundleName.Get(), other.BundleName.Get()) &&
           assetid_detail::SameText(AssetName.Get(), other.AssetName.Get());
}

int32_t AssetID::GetHashCode() const
{
    if (!BundleName || !AssetName)
        managed::ThrowNullReference();
    uint32_t h = uint32_t(BundleName->GetHashCode()) * 397u;
    return int32_t(h ^ uint32_t(AssetName->GetHashCode()));
}

AssetID AssetID::Parse(const managed::String* text)
{
    AssetID id;
    if (text == nullptr || text->GetLength() == 0)
        return id;
    std::u16string_view view = managed::ViewOf(text);
    size_t colon = view.find(kSeparator);
    if (colon == std::u16string_view::npos)
        managed::RaiseException("System", "FormatException",
                                ("Asset id \"" + managed::Utf8Of(view) + "\" has no ':'").c_str());
    id.BundleName = managed::String::NewUTF16(view.data(), int32_t(colon));
    id.AssetName = managed::String::NewUTF16(view.data() + colon + 1, int32_t(view.size() - colon - 1));
    id.m_Extra = assetid_detail::EmptyText();
    return id;
}

managed::Ref<managed::String> AssetID::ToString() const
{
    std::u16string text;
    if (BundleName)
        text += managed::ViewOf(BundleName.Get());
    text += kSeparator;
    if (AssetName)
        text += managed::ViewOf(AssetName.Get());
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}

const AssetIDComparer& AssetIDComparer::Default()
{
    static const AssetIDComparer comparer;
    return comparer;
}
} // namespace VelmoraRuntime
