// The first byte picks a split of the rest into two texts A and B. A and B go through the
// redirect resolution (base A, location B) and the initial-URL resolution (target A against a
// fixed local base); A goes through the charset extraction and the URL decoding. A malformed
// URI may raise the managed format error; anything else raised, or a crash, is a finding. A
// also goes through the message-id parser of the player connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/web/scripting/ManagedWebRequest.h"
#include "engine/web/scripting/PlayerConnection.h"
#include "engine/web/scripting/WebForm.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"

namespace weburls_fuzz
{
// Only the format error is an expected answer to hostile text.
template <typename F>
void ExpectNothingOrFormatError(F&& f)
{
    const std::string raised = webscriptingtest::RaisedClass(f);
    if (!raised.empty() && raised != "UriFormatException" && raised != "FormatException")
        abort();
}
} // namespace weburls_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = (webscriptingtest::EnsureStarted(), true);
    (void)started;
    if (size == 0)
        return 0;
    const size_t split = 1 + data[0] % size;
    const std::string a(reinterpret_cast<const char*>(data) + 1, split - 1);
    const std::string b(reinterpret_cast<const char*>(data) + split, size - split);
    managed::Ref<managed::String> textA = webscriptingtest::S(a.c_str());
    managed::Ref<managed::String> textB = webscriptingtest::S(b.c_str());
    managed::Ref<managed::String> local = webscriptingtest::S("http://localhost/");

    weburls_fuzz::ExpectNothingOrFormatError([&] { QuarnEngineInternal::WebRequestUtils::RedirectTo(textA.Get(), textB.Get()); });
    weburls_fuzz::ExpectNothingOrFormatError([&] { QuarnEngineInternal::WebRequestUtils::MakeInitialUrl(textA.Get(), local.Get()); });

    // The UTF-16 copy holds exactly the input's bytes, one unit each, with no terminator.
    std::u16string contentType(a.begin(), a.end());
    const std::u16string charset = QuarnEngine::Networking::DownloadHandler::ExtractCharset(std::u16string_view(contentType));
    if (charset.size() > contentType.size())
        abort();

    weburls_fuzz::ExpectNothingOrFormatError(
        [&] { QuarnEngine::WebTranscoder::DecodeUrl(textA.Get(), managed::Encoding::get_UTF8()); });

    // Message ids given as text: a text that parses prints back as a form that parses to the
    // same id.
    namespace pc = QuarnEngine::Networking::PlayerConnection;
    pc::MessageGuid id;
    if (pc::MessageGuid::TryParse(std::u16string_view(contentType), id))
    {
        const std::string printed = id.ToString();
        pc::MessageGuid again;
        if (!pc::MessageGuid::TryParse(std::u16string(printed.begin(), printed.end()), again) || !(again == id))
            abort();
    }
    return 0;
}
