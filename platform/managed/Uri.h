#pragma once
// System.Uri over uriparser: parsing, normalisation (scheme and host in lower case, dot
// segments removed, default ports dropped, an empty http path becomes "/"), resolving a
// relative reference against a base, and the escaping helpers. Bad text raises
// System.UriFormatException; an absolute-only member of a relative Uri raises
// InvalidOperationException.
#include <cstdint>
#include <string>
#include "platform/managed/Runtime.h"

namespace managed
{
enum UriKind : int32_t
{
    kUriKindRelativeOrAbsolute = 0,
    kUriKindAbsolute = 1,
    kUriKindRelative = 2,
};

class Uri : public Object
{
    MANAGED_OBJECT(Uri)
public:
    // Managed constructors: Uri(String), Uri(String, UriKind), Uri(Uri, String), Uri(Uri, Uri).
    static Ref<Uri> Create(const String* uriString);
    static Ref<Uri> CreateKind(const String* uriString, int32_t kind);
    static Ref<Uri> CreateRelativeTo(Uri* baseUri, const String* relativeUri);
    static Ref<Uri> CreateRelativeToUri(Uri* baseUri, Uri* relativeUri);
    // Null instead of raising.
    static Ref<Uri> TryCreate(std::u16string_view text, UriKind kind);
    static Ref<Uri> TryCreateRelativeTo(Uri* baseUri, std::u16string_view relative);

    bool get_IsAbsoluteUri() const { return m_Absolute; }
    Ref<String> get_OriginalString() const;
    Ref<String> get_AbsoluteUri() const;
    Ref<String> get_Scheme() const;
    Ref<String> get_Host() const;
    Ref<String> get_Authority() const;
    Ref<String> get_UserInfo() const;
    int32_t get_Port() const;
    bool get_IsDefaultPort() const;
    Ref<String> get_AbsolutePath() const;
    Ref<String> get_PathAndQuery() const;
    Ref<String> get_Query() const;
    Ref<String> get_Fragment() const;
    Ref<String> get_LocalPath() const;
    bool get_IsFile() const;
    bool get_IsLoopback() const;
    Ref<String> ToString() const override;
    bool Equals(const Object* other) const override;
    int32_t GetHashCode() const override;

    static Ref<String> EscapeDataString(const String* text);
    static Ref<String> EscapeUriString(const String* text);
    static Ref<String> UnescapeDataString(const String* text);
    static bool IsWellFormedUriString(const String* text, int32_t kind);

    // The normalised text (absolute) or the escaped original (relative), as UTF-8.
    const std::string& Text() const { return m_Text; }

private:
    void SplitComponents();
    void RequireAbsolute() const;

    std::u16string m_Original;
    std::string m_Text;
    bool m_Absolute = false;
    std::string m_Scheme, m_UserInfo, m_Host, m_Path, m_Query, m_Fragment;
    int32_t m_Port = -1;
    bool m_ExplicitPort = false;
};

void RegisterUri(Image& image);
} // namespace managed
