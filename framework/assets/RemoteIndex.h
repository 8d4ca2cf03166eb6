#pragma once
// The remote index: a name -> 32-bit number table kept as text on the bundle server next to
// the bundles ("name number" pairs separated by spaces and line feeds). Fetched with a GET of
// the base URL followed by `kFileName`; `RemoteIndexRequest` is the yield object a coroutine
// waits on. The text comes from the network: a bad number, an odd piece count or a name given
// twice fails the parse (logged), never more.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include "engine/scripting/api/ConditionalYield.h"

namespace QuarnEngine
{
class AsyncOperation;
namespace Networking
{
class QuarnWebRequest;
}
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class RemoteIndexRequest;

class RemoteIndex : public managed::Object
{
    MANAGED_OBJECT(RemoteIndex)
public:
    static const char* const kFileName;
    static const char* const kParseError;

    RemoteIndex();
    ~RemoteIndex() override;

    // The value, or 0 for an unknown name.
    int32_t Get(const std::string& name) const;
    // Clears the map and reads the text; false (with an error entry in the engine log) on an
    // odd piece count (map left empty), a piece that is no decimal 32-bit number or a name
    // given twice (pairs read before stay). Success sets the loaded flag.
    bool Parse(std::string_view text);
    bool IsLoaded() const { return m_Loaded; }
    size_t Count() const { return m_Map.size(); }

    // The parse without the log: false with the offending piece in `badPiece` (the whole text
    // for an odd count).
    static bool ParseEntries(std::string_view text, std::unordered_map<std::string, int32_t>& map,
                             std::string& badPiece);
    // Decimal 32-bit integer with an optional sign, surrounding white space allowed.
    static bool ParseInt32(std::string_view text, int32_t& value);

    // The running fetch (when one runs), else a new one: done at once when already loaded,
    // otherwise a GET of baseUrl + kFileName. An empty base URL raises
    // System.InvalidOperationException.
    managed::Ref<RemoteIndexRequest> Fetch(const std::string& baseUrl);

private:
    friend class RemoteIndexRequest;
    std::unordered_map<std::string, int32_t> m_Map;
    bool m_Loaded = false;
    // Not owned: the request clears it when it completes or dies.
    RemoteIndexRequest* m_Running = nullptr;
};

class RemoteIndexRequest : public QuarnEngine::ConditionalYield
{
    MANAGED_OBJECT(RemoteIndexRequest)
public:
    RemoteIndexRequest();
    ~RemoteIndexRequest() override;

    managed::Ref<RemoteIndex> m_Index;
    managed::Ref<QuarnEngine::Networking::QuarnWebRequest> m_WebRequest;
    managed::Ref<QuarnEngine::AsyncOperation> m_Operation;
    std::string m_Error;

    // False once loaded or finished (see the header comment); completes the fetch when the
    // web request is done.
    bool get_keepWaiting();
    bool KeepWaiting() override { return get_keepWaiting(); }
    const std::string& GetError() const { return m_Error; }
};
} // namespace VelmoraRuntime
