#pragma once
// A coroutine's wait on a text file that a loader downloads and parses: done at once when the
// loader is already loaded; else when the download ends, the text goes to the loader's parse
// and the web request is disposed. Errors are data (nothing thrown or logged here).
#include <string>
#include "engine/scripting/api/ConditionalYield.h"

namespace QuarnEngine
{
namespace Networking
{
class QuarnWebRequest;
}
} // namespace QuarnEngine

namespace VelmoraRuntime
{
// The loader that asked for the text.
class WebTextOwner
{
public:
    virtual ~WebTextOwner() = default;
    virtual bool IsLoaded() const = 0;
    // Parses the downloaded text; false when it is not what the loader reads.
    virtual bool ParseText(const std::string& text) = 0;
    // The loader's fixed text for a parse failure.
    virtual std::string ParseErrorText() const = 0;
};

class WebTextRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(WebTextRequest)
public:
    // An owner that is already loaded: done at the first test.
    explicit WebTextRequest(WebTextOwner* owner);
    // The web request is already sent; the request takes it over.
    WebTextRequest(WebTextOwner* owner, managed::Ref<QuarnEngine::Networking::QuarnWebRequest> request);
    // Starts a GET of `url` for the owner (or nothing when the owner is loaded).
    static managed::Ref<WebTextRequest> Download(WebTextOwner* owner, const std::string& url);
    ~WebTextRequest() override;

    bool KeepWaiting() override;
    const std::string& GetError() const { return m_Error; }
    WebTextOwner* GetOwner() const { return m_Owner; }
    bool HasWebRequest() const;
    void Dispose();

    static constexpr const char* kHttpErrorFormat = "Download failed with HTTP code ";

private:
    WebTextOwner* m_Owner;
    managed::Ref<QuarnEngine::Networking::QuarnWebRequest> m_Request;
    std::string m_Error;
};
} // namespace VelmoraRuntime
