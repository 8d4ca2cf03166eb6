#include "framework/assets/RemoteIndex.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/web/scripting/ManagedWebRequest.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
const char* const RemoteIndex::kFileName = "remote_index.txt";
const char* const RemoteIndex::kParseError = "The remote index could not be read";

namespace remoteindex_detail
{
void LogEngine(bool error, const std::string& text)
{
    managed::Ref<managed::String> message = managed::String::NewUTF8(text.c_str(), text.size());
    if (error)
        QuarnEngine::Debug::LogError(message.Get());
    else
        QuarnEngine::Debug::Log(message.Get());
}

bool IsWhite(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace remoteindex_detail

RemoteIndex::RemoteIndex() = default;

RemoteIndex::~RemoteIndex()
{
    if (m_Running != nullptr)
        m_Running->m_Index = nullptr;
}

int32_t RemoteIndex::Get(const std::string& name) const
{
    auto it = m_Map.find(name);
    return it != m_Map.end() ? it->second : 0;
}

bool RemoteIndex::ParseInt32(std::string_view text, int32_t& value)
{
    size_t begin = 0, end = text.size();
    while (begin < end && remoteindex_detail::IsWhite(text[begin]))
        ++begin;
    while (end > begin && remoteindex_detail::IsWhite(text[end - 1]))
        --end;
    bool negative = false;
    if (begin < end && (text[begin] == '+' || text[begin] == '-'))
        negative = text[begin++] == '-';
    if (begin == end)
        return false;
    int64_t magnitude = 0;
    for (size_t i = begin; i < end; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN)
        return false;
    value = int32_t(signedValue);
    return true;
}

bool RemoteIndex::ParseEntries(std::string_view text, std::unordered_map<std::string, int32_t>& map,
                               std::string& badPiece)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n' || text[i] == ' ')
        {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (pieces.size() % 2 != 0)
    {
        badPiece = std::string(text);
        return false;
    }
    for (size_t i = 0; i < pieces.size(); i += 2)
    {
        int32_t value = 0;
        if (!ParseInt32(pieces[i + 1], value))
        {
            badPiece = std::string(pieces[i + 1]);
            return false;
        }
        // A name given twice is a broken index, not a crash.
        if (!map.emplace(std::string(pieces[i]), value).second)
        {
            badPiece = std::string(pieces[i]);
            return false;
        }
    }
    return true;
}

bool RemoteIndex::Parse(std::string_view text)
{
    m_Map.clear();
    std::string bad;
    if (!ParseEntries(text, m_Map, bad))
    {
        remoteindex_detail::LogEngine(true, "Remote index: cannot read \"" + bad + "\"");
        return false;
    }
    m_Loaded = true;
    return true;
}

managed::Ref<RemoteIndexRequest> RemoteIndex::Fetch(const std::string& baseUrl)
{
    if (baseUrl.empty())
        managed::RaiseException("System", "InvalidOperationException", "The bundle server's base URL is not set");
    if (m_Running != nullptr)
        return managed::Ref<RemoteIndexRequest>(m_Running);
    managed::Ref<RemoteIndexRequest> request = managed::New<RemoteIndexRequest>();
    request->m_Index = this;
    if (m_Loaded)
        return request;
    std::string url = baseUrl;
    if (url.back() != '/')
        url += '/';
    url += kFileName;
    remoteindex_detail::LogEngine(false, "Fetching the remote index from " + url);
    managed::Ref<managed::String> text = managed::String::NewUTF8(url.c_str(), url.size());
    request->m_WebRequest = QuarnEngine::Networking::QuarnWebRequest::Get(text.Get());
    request->m_Operation = request->m_WebRequest->BeginSend();
    m_Running = request.Get();
    return request;
}

RemoteIndexRequest::RemoteIndexRequest() = default;

RemoteIndexRequest::~RemoteIndexRequest()
{
    if (m_Index && m_Index->m_Running == this)
        m_Index->m_Running = nullptr;
    if (m_WebRequest)
        m_WebRequest->Dispose();
}

bool RemoteIndexRequest::get_keepWaiting()
{
    if (!m_Index || !m_WebRequest)
        return false;
    if (!m_WebRequest->get_isDone())
        return true;
    if (m_Index->m_Running == this)
        m_Index->m_Running = nullptr;
    QuarnEngine::Networking::QuarnWebRequest* web = m_WebRequest.Get();
    if (web->get_isNetworkError())
    {
        managed::Ref<managed::String> error = web->get_error();
        m_Error = error ? managed::Utf8Of(managed::ViewOf(error.Get())) : std::string("network error");
    }
    else if (web->get_isHttpError() || web->get_responseCode() < 0 || web->get_responseCode() >= 400)
        m_Error = "The remote index request failed with HTTP code " + std::to_string(web->get_responseCode());
    else
    {
        managed::Ref<QuarnEngine::Networking::DownloadHandler> handler = web->get_downloadHandler();
        managed::Ref<managed::Array> data = handler ? handler->ReadData() : nullptr;
        std::string text = data ? std::string(static_cast<const char*>(data->GetData()), size_t(data->GetLength()))
                                : std::string();
        if (!m_Index->Parse(text))
            m_Error = RemoteIndex::kParseError;
    }
    web->Dispose();
    m_WebRequest = nullptr;
    m_Operation = nullptr;
    return false;
}
} // namespace VelmoraRuntime
