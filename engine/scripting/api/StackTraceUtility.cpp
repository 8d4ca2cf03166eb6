#include "engine/scripting/api/StackTraceUtility.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/StringBuilder.h"

namespace QuarnEngine
{
namespace stacktraceutility_detail
{
const std::u16string_view kNamespaceSeparator = u".";
const std::u16string_view kMemberSeparator = u":";
const std::u16string_view kArgumentsOpen = u" (";
const std::u16string_view kArgumentSeparator = u",";
const std::u16string_view kArgumentsClose = u")";
const std::u16string_view kLocationOpen = u" (at ";
const std::u16string_view kLineEnd = u"\n";
const std::u16string_view kPathSeparatorOld = u"\\";
const std::u16string_view kPathSeparatorNew = u"/";
const std::u16string_view kMessageSeparator = u": ";
const std::u16string_view kCausedByPrefix = u"Rethrow as ";
const char kNullExceptionMessage[] = "ExtractStringFromExceptionInternal called with null exception";
const char kNotExceptionMessage[] = "ExtractStringFromExceptionInternal called with an object that is not an exception";
const std::u16string_view kSystemFramePrefixes[6] = {
    u"System.", u"Managed.", u"QuarnEngine.DebugLogHandler:", u"QuarnEngine.Logger:", u"QuarnEngine.Debug:",
    u"QuarnEngine.StackTraceUtility:"};
// Frames of the logging front and the bridge's logger show no file location.
struct ExcludedFrameRule
{
    const char* method; // null: any method
    const char* type;
    const char* nameSpace;
};
const ExcludedFrameRule kExcludedFrameRules[5] = {
    {nullptr, "Debug", "QuarnEngine"},
    {nullptr, "Logger", "QuarnEngine"},
    {nullptr, "DebugLogHandler", "QuarnEngine"},
    {nullptr, "Debugger", "VelmoraLua"},
    {"ExtractStackTrace", "StackTraceUtility", "QuarnEngine"},
};
const std::u16string_view kSkipLinePrefix = u"(wrapper managed-to-native)";
const std::u16string_view kStopLinePrefix = u"QuarnEngine.SetupCoroutine:";
const std::u16string_view kWrapperMarker = u" (at";
const std::u16string_view kDropMarkers[3] = {u"(wrapper delegate-invoke)", u"(wrapper remoting-invoke-with-check)",
                                             u"(wrapper runtime-invoke)"};
const std::u16string_view kInternalFramePrefix = u"QuarnEngine.Internal";
const std::u16string_view kClosingMarker = u"]";
const std::u16string_view kThreeCharPrefix = u"at ";
const std::u16string_view kOpeningMarker = u"[0x";
const std::u16string_view kRemovedMarker = u"<filename unknown>";
constexpr std::u16string_view kInMarker = u" in: ";
static_assert(kInMarker.size() == 5, "the location marker is five characters");

std::u16string ToU16(const char* utf8)
{
    std::u16string out;
    if (utf8 == nullptr)
        return out;
    size_t n = std::char_traits<char>::length(utf8);
    out.resize(n);
    out.resize(managed::ConvertUTF8toUTF16(utf8, n, out.data()));
    return out;
}

std::u16string_view View(const managed::String* s)
{
    return s == nullptr ? std::u16string_view() : std::u16string_view(s->GetChars(), size_t(s->GetLength()));
}

// Built anew from the pieces between the matches: one pass, and no in-place replace (whose
// inlined copy GCC 12 flags as an overlapping memcpy at -O3, a false -Wrestrict).
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    if (from.empty())
        return;
    size_t pos = text.find(from);
    if (pos == std::u16string::npos)
        return;
    std::u16string out;
    out.reserve(text.size());
    size_t start = 0;
    for (; pos != std::u16string::npos; pos = text.find(from, start))
    {
        out.append(text, start, pos - start);
        out.append(to);
        start = pos + from.size();
    }
    out.append(text, start, std::u16string::npos);
    text = std::move(out);
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsExcluded(const managed::Method* method, const managed::Class* type)
{
    for (const ExcludedFrameRule& rule : kExcludedFrameRules)
    {
        if (std::string_view(type->name) != rule.type || std::string_view(type->nameSpace) != rule.nameSpace)
            continue;
        if (rule.method != nullptr && std::string_view(method->name) != rule.method)
            continue;
        return true;
    }
    return false;
}

bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= 9 && c <= 13) || c == 0x85 || c == 0xA0 || c == 0x2028 || c == 0x2029 || c == 0x3000 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x1680 || c == 0x202F || c == 0x205F;
}

std::u16string_view Trim(std::u16string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsWhiteSpace(s[b]))
        ++b;
    while (e > b && IsWhiteSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

managed::Ref<managed::String> MakeString(std::u16string_view s)
{
    return managed::String::NewUTF16(s.data(), int32_t(s.size()));
}

// The current frames without this class's own innermost ones (its own frame when the native
// side invoked it; none when C++ called it directly).
managed::Ref<managed::String> FormatCurrentStack()
{
    managed::CapturedFrame frames[256];
    int count = managed::CaptureStackFrames(frames, 256, 0);
    int start = 0;
    managed::Class* own = RegisterStackTraceUtility();
    while (start < count && frames[start].method != nullptr && frames[start].method->owner == own)
        ++start;
    return StackTraceUtility::FormatStackFrames(frames + start, count - start);
}
} // namespace stacktraceutility_detail

const char StackTraceUtility::kProjectFolderFieldName[] = "projectFolder";
managed::Ref<managed::String> StackTraceUtility::projectFolder;

void StackTraceUtility::SetProjectFolder(managed::String* folder)
{
    namespace d = stacktraceutility_detail;
    if (folder == nullptr)
        managed::ThrowNullReference();
    std::u16string text(d::View(folder));
    d::ReplaceAll(text, d::kPathSeparatorOld, d::kPathSeparatorNew);
    projectFolder = d::MakeString(text);
}

managed::Ref<managed::String> StackTraceUtility::ExtractStackTrace()
{
    return stacktraceutility_detail::FormatCurrentStack();
}

managed::Ref<managed::String> StackTraceUtility::FormatStackFrames(const managed::CapturedFrame* frames, int32_t count)
{
    namespace d = stacktraceutility_detail;
    managed::Ref<managed::StringBuilder> sb = managed::StringBuilder::NewWithCapacity(255);
    std::u16string folder(d::View(projectFolder.Get()));
    for (int32_t i = 0; i < count; ++i)
    {
        const managed::Method* method = frames[i].method;
        if (method == nullptr)
            continue;
        const managed::Class* type = method->owner;
        if (type == nullptr)
            continue;
        if (type->nameSpace != nullptr && type->nameSpace[0] != 0)
        {
            sb->Append(d::ToU16(type->nameSpace));
            sb->Append(d::kNamespaceSeparator);
        }
        sb->Append(d::ToU16(type->name));
        sb->Append(d::kMemberSeparator);
        sb->Append(d::ToU16(method->name));
        sb->Append(d::kArgumentsOpen);
        for (size_t p = 0; p < method->parameters.size(); ++p)
        {
            if (p > 0)
                sb->Append(d::kArgumentSeparator);
            const managed::Class* param = method->parameters[p];
            sb->Append(d::ToU16(param != nullptr ? param->name : ""));
        }
        sb->Append(d::kArgumentsClose);
        if (frames[i].file != nullptr)
        {
            if (d::IsExcluded(method, type))
            {
                sb->Append(d::kLineEnd);
                continue;
            }
            sb->Append(d::kLocationOpen);
            std::u16string path = d::ToU16(frames[i].file);
            std::u16string normalised = path;
            d::ReplaceAll(normalised, d::kPathSeparatorOld, d::kPathSeparatorNew);
            if (d::StartsWith(normalised, folder))
                path.erase(0, folder.size());
            sb->Append(path);
            sb->Append(d::kMemberSeparator);
            sb->AppendInt32(frames[i].line);
            sb->Append(d::kArgumentsClose);
        }
        sb->Append(d::kLineEnd);
    }
    return sb->ToString();
}

bool StackTraceUtility::IsSystemFrameLine(managed::Object* line)
{
    namespace d = stacktraceutility_detail;
    if (line == nullptr)
        managed::ThrowNullReference();
    managed::String* text = dynamic_cast<managed::String*>(line);
    if (text == nullptr)
    {
        std::string message = "Specified cast is not valid: ";
        message += line->GetClass() != nullptr ? line->GetClass()->name : "?";
        message += " is not System.String.";
        managed::RaiseException("System", "InvalidCastException", message.c_str());
    }
    for (std::u16string_view prefix : d::kSystemFramePrefixes)
        if (d::StartsWith(d::View(text), prefix))
            return true;
    return false;
}

void StackTraceUtility::ExtractStringFromExceptionInternal(managed::Object* exceptionObject, managed::Object** message,
                                                           managed::Object** stackTrace)
{
    namespace d = stacktraceutility_detail;
    if (exceptionObject == nullptr)
        managed::RaiseException("System", "ArgumentException", d::kNullExceptionMessage);
    managed::Exception* exception = dynamic_cast<managed::Exception*>(exceptionObject);
    if (exception == nullptr)
        managed::RaiseException("System", "ArgumentException", d::kNotExceptionMessage);

    int32_t capacity = exception->m_StackTrace ? exception->m_StackTrace->GetLength() * 2 : 512;
    managed::Ref<managed::StringBuilder> sb = managed::StringBuilder::NewWithCapacity(capacity);
    std::u16string messageText;
    std::u16string trace;
    for (managed::Exception* e = exception; e != nullptr; e = e->m_InnerException.Get())
    {
        std::u16string_view own = d::View(e->m_StackTrace.Get());
        if (trace.empty())
            trace.assign(own);
        else
            trace = std::u16string(own) + std::u16string(d::kLineEnd) + trace;
        std::u16string name = d::ToU16(e->GetClass() != nullptr ? e->GetClass()->name : "");
        std::u16string_view m = d::View(e->m_Message.Get());
        if (!d::Trim(m).empty())
        {
            name += d::kMessageSeparator;
            name += m;
        }
        messageText = name;
        if (e->m_InnerException)
            trace = std::u16string(d::kCausedByPrefix) + name + std::u16string(d::kLineEnd) + trace;
    }
    sb->Append(trace);
    sb->Append(d::kLineEnd);
    sb->Append(d::FormatCurrentStack().Get());
    if (message != nullptr)
        *message = managed::KeepLocal(d::MakeString(messageText));
    if (stackTrace != nullptr)
        *stackTrace = managed::KeepLocal(sb->ToString());
}

managed::Ref<managed::String> StackTraceUtility::PostprocessStacktrace(managed::String* text, bool strip)
{
    namespace d = stacktraceutility_detail;
    if (text == nullptr)
        return d::MakeString(u"");
    std::u16string_view input = d::View(text);
    std::vector<std::u16string> lines;
    size_t begin = 0;
    for (size_t i = 0; i <= input.size(); ++i)
    {
        if (i == input.size() || input[i] == u'\n')
        {
            lines.emplace_back(d::Trim(input.substr(begin, i - begin)));
            begin = i + 1;
        }
    }
    std::u16string folder(d::View(projectFolder.Get()));
    managed::Ref<managed::StringBuilder> sb = managed::StringBuilder::NewWithCapacity(text->GetLength());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::u16string line = lines[i];
        if (line.empty() || line[0] == u'\n' || d::StartsWith(line, d::kSkipLinePrefix))
            continue;
        if (strip && d::StartsWith(line, d::kStopLinePrefix))
            break;
        if (strip && i + 1 < lines.size() && IsSystemFrameLine(d::MakeString(line).Get()))
        {
            if (IsSystemFrameLine(d::MakeString(lines[i + 1]).Get()))
                continue;
            size_t w = line.find(d::kWrapperMarker);
            if (w != std::u16string::npos)
                line.erase(w);
        }
        bool drop = false;
        for (std::u16string_view marker : d::kDropMarkers)
            drop = drop || line.find(marker) != std::u16string::npos;
        if (drop || (strip && d::StartsWith(line, d::kInternalFramePrefix) && d::EndsWith(line, d::kClosingMarker)))
            continue;
        if (d::StartsWith(line, d::kThreeCharPrefix))
            line.erase(0, 3);
        size_t p = line.find(d::kOpeningMarker);
        if (p != std::u16string::npos)
        {
            size_t q = line.find(d::kClosingMarker, p);
            if (q != std::u16string::npos && q > p)
                line.erase(p, q - p + 1);
        }
        d::ReplaceAll(line, d::kRemovedMarker, u"");
        d::ReplaceAll(line, d::kPathSeparatorOld, d::kPathSeparatorNew);
        // Before a folder is set there is nothing to remove (an empty search text).
        if (!folder.empty())
            d::ReplaceAll(line, folder, u"");
        d::ReplaceAll(line, u"\\", u"/");
        size_t k = line.rfind(d::kInMarker);
        if (k != std::u16string::npos)
        {
            line.erase(k, 5);
            line.insert(k, d::kLocationOpen);
            line += d::kArgumentsClose;
        }
        sb->Append(line);
        sb->Append(d::kLineEnd);
    }
    return sb->ToString();
}

namespace stacktraceutility_detail
{
std::atomic<managed::Class*> gClass{nullptr};
std::mutex gClassMutex;
// Set while this thread makes the class: making it allocates, an allocation may write a log
// line, and the log line's stack trace asks for this class again.
thread_local bool tMakingClass = false;

managed::Class* MakeStackTraceUtilityClass()
{
    return [] {
        managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
        managed::Class* c = managed::CreateClass(image, "QuarnEngine", "StackTraceUtility");
        c->parent = managed::Corlib().object;
        c->flags |= managed::kClassAbstract | managed::kClassSealed;
        managed::Field* f = managed::CreateField(c, StackTraceUtility::kProjectFolderFieldName, managed::Corlib().string, 0,
                                                 managed::kFieldPrivate | managed::kFieldStatic);
        f->staticAddress = &StackTraceUtility::projectFolder;
        const uint32_t flags = managed::kMethodPublic | managed::kMethodStatic;
        managed::AddMethod(c, "SetProjectFolder", &StackTraceUtility::SetProjectFolder, flags);
        managed::AddMethod(c, "ExtractStackTrace", &StackTraceUtility::ExtractStackTrace, flags);
        managed::AddMethod(c, "IsSystemFrameLine", &StackTraceUtility::IsSystemFrameLine, flags);
        managed::AddMethod(c, "ExtractStringFromExceptionInternal", &StackTraceUtility::ExtractStringFromExceptionInternal,
                           flags);
        managed::AddMethod(c, "PostprocessStacktrace", &StackTraceUtility::PostprocessStacktrace, flags);
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&StackTraceUtility::projectFolder));
        return c;
    }();
}
} // namespace stacktraceutility_detail

managed::Class* RegisterStackTraceUtility()
{
    namespace d = stacktraceutility_detail;
    if (managed::Class* made = d::gClass.load(std::memory_order_acquire))
        return made;
    // Asked again while this thread makes it (a log line's stack trace): not there yet. A
    // function-local static here waited for itself for ever.
    if (d::tMakingClass)
        return nullptr;
    std::lock_guard<std::mutex> lock(d::gClassMutex);
    if (managed::Class* made = d::gClass.load(std::memory_order_acquire))
        return made;
    d::tMakingClass = true;
    managed::Class* made = d::MakeStackTraceUtilityClass();
    d::tMakingClass = false;
    d::gClass.store(made, std::memory_order_release);
    return made;
}
} // namespace QuarnEngine
