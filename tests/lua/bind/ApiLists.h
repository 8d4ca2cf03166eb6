#pragma once
// The binding lists (lua/bind/api/*.api) read for the sweeps: each class with its base, whether
// scripts construct it, and its methods (with their parameters' listed types) and properties
// (with their listed type and whether they are settable).
#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apilists
{
struct Member
{
    std::string name;
    std::vector<std::string> parameters; // listed types
    bool method = false;
    bool settable = false;
    std::string type; // a property's listed type, a method's listed result
};
struct Listed
{
    std::string name;
    bool constructible = false;
    std::vector<Member> members;
    std::string base; // as listed (a full or a short name), empty when none
    // The static methods and the constructors that take arguments (named "New"), called on the class.
    std::vector<Member> statics;
    bool value = false;        // a value type (copied in and out)
    bool staticEntity = false; // a `static` entry: only static members, no instance
};

// The .api files of a folder and of its subfolders (the lists of the binders of their own), in name order.
inline void ListFiles(const std::string& folder, std::vector<std::string>& files, int depth = 0)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> found, folders;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".api")
            found.push_back(folder + "/" + name);
        else if (name[0] != '.' && entry->d_type == DT_DIR && depth < 2)
            folders.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    std::sort(folders.begin(), folders.end());
    files.insert(files.end(), found.begin(), found.end());
    for (const std::string& sub : folders)
        ListFiles(sub, files, depth + 1);
}

// Every list's classes; a class named by more than one list (another binder's entry naming it
// for typing, or adding members) is one class with the members of each.
inline std::vector<Listed> ReadLists(const std::string& folder)
{
    std::vector<Listed> classes;
    std::vector<std::string> files;
    ListFiles(folder, files);
    const std::regex classLine("^(class|static) ([A-Za-z0-9_.]+)(?:\\s*:\\s*([A-Za-z0-9_.]+))?"), otherEntry("^[a-z]"),
        ctor("^\\s+ctor\\(\\)"), method("^\\s+method ([A-Za-z0-9_]+)\\(([^)]*)\\)(?:\\s*:\\s*([A-Za-z0-9_.\\[\\]]+))?"),
        staticMethod("^\\s+static ([A-Za-z0-9_]+)\\(([^)]*)\\)(?:\\s*:\\s*([A-Za-z0-9_.\\[\\]]+))?"),
        ctorWith("^\\s+ctor\\(([^)]+)\\)"), valueLine("^\\s+value\\s*$"),
        field("^\\s+field ([A-Za-z0-9_]+) : ([A-Za-z0-9_.\\[\\]]+)(.*)"),
        staticProperty("^\\s+static property ([A-Za-z0-9_]+) : ([A-Za-z0-9_.\\[\\]]+)"),
        property("^\\s+property ([A-Za-z0-9_]+) : ([A-Za-z0-9_.\\[\\]]+)"), setter("^\\s+set =>"),
        parameterType("^\\s*(?:ref |out )?([A-Za-z0-9_.\\[\\]]+) ");
    const auto parsed = [&parameterType](const std::string& name, const std::string& list)
    {
        Member member{name, {}, true, false, {}};
        for (size_t at = 0; at < list.size();)
        {
            const size_t comma = list.find(',', at);
            std::string parameter = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            std::smatch p;
            if (std::regex_search(parameter, p, parameterType) && parameter.find("params ") == std::string::npos)
                member.parameters.push_back(p[1]);
            at = comma == std::string::npos ? list.size() : comma + 1;
        }
        return member;
    };
    for (const std::string& file : files)
    {
        std::ifstream in(file);
        std::string line;
        Listed* current = nullptr;
        std::vector<Member>* last = nullptr; // the list of the member a `set =>` line belongs to
        while (std::getline(in, line))
        {
            std::smatch m;
            if (std::regex_search(line, m, classLine))
            {
                current = nullptr;
                for (Listed& c : classes)
                    if (c.name == m[2])
                        current = &c;
                if (current == nullptr)
                {
                    classes.push_back({m[2], false, {}, m[3], {}});
                    current = &classes.back();
                    current->staticEntity = m[1] == "static";
                }
                else if (current->base.empty())
                    current->base = m[3];
                last = &current->members;
            }
            else if (std::regex_search(line, otherEntry))
                current = nullptr;
            else if (current == nullptr)
                continue;
            else if (std::regex_search(line, ctor))
                current->constructible = true;
            else if (std::regex_search(line, valueLine))
                current->value = true;
            else if (std::regex_search(line, m, method))
            {
                (last = &current->members)->push_back(parsed(m[1], m[2]));
                last->back().type = m[3];
            }
            else if (std::regex_search(line, m, staticMethod))
            {
                (last = &current->statics)->push_back(parsed(m[1], m[2]));
                last->back().type = m[3];
            }
            else if (std::regex_search(line, m, field))
                (last = &current->members)
                    ->push_back({m[1], {}, false, m[3].str().find("readonly") == std::string::npos, m[2]});
            else if (std::regex_search(line, m, ctorWith))
                (last = &current->statics)->push_back(parsed("New", m[1]));
            else if (std::regex_search(line, m, staticProperty))
                (last = &current->statics)->push_back({m[1], {}, false, false, m[2]});
            else if (std::regex_search(line, m, property))
                (last = &current->members)->push_back({m[1], {}, false, false, m[2]});
            else if (std::regex_search(line, setter) && !last->empty() && !last->back().method)
                last->back().settable = true;
        }
    }
    return classes;
}

// The listed class a (full or short) name names: nullptr for a value type or one not listed.
inline const Listed* Find(const std::vector<Listed>& classes, const std::string& name)
{
    for (const Listed& c : classes)
        if (c.name == name)
            return &c;
    for (const Listed& c : classes)
        if (c.name.size() > name.size() && c.name.compare(c.name.size() - name.size(), name.size(), name) == 0 &&
            c.name[c.name.size() - name.size() - 1] == '.')
            return &c;
    return nullptr;
}

// The class and its bases, nearest first.
inline std::vector<const Listed*> Chain(const std::vector<Listed>& classes, const Listed& c)
{
    std::vector<const Listed*> chain{&c};
    while (chain.size() < 32 && !chain.back()->base.empty())
    {
        const Listed* base = Find(classes, chain.back()->base);
        if (base == nullptr || base == chain.back())
            break;
        chain.push_back(base);
    }
    return chain;
}
// A Lua expression of a value of the listed type; nil for an object.
inline std::string ValueOf(const std::string& type)
{
    static const std::map<std::string, std::string> values = {
        {"int", "1"},
        {"uint", "1"},
        {"long", "1"},
        {"ulong", "1"},
        {"float", "1"},
        {"double", "1"},
        {"short", "1"},
        {"byte", "1"},
        {"char", "65"},
        {"bool", "true"},
        {"string", "'a'"},
        {"Vector2", "Vector2.New(1, 1)"},
        {"Vector3", "Vector3.New(1, 1, 1)"},
        {"Color", "Color.New(1, 1, 1, 1)"},
        {"Rect", "{x = 0, y = 0, width = 10, height = 10}"},
    };
    auto found = values.find(type);
    return found != values.end() ? found->second : "nil";
}

} // namespace apilists
