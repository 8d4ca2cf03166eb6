// The folder test of the debugger step.
#include <string>
#include <sys/stat.h>

namespace VelmoraLua
{
namespace luahost_detail
{
bool FolderExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
} // namespace luahost_detail
} // namespace VelmoraLua
