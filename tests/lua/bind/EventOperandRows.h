#pragma once
// Every event of the binding lists (a folder's *.api files and those of its subfolders), and the
// operator rows a script may get wrong with each: a value that is no handler on the right of + or
// -, and anything on the left of the event. Each error names the event as the script wrote it and
// what was given, never the operand's class.
#include <dirent.h>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace eventoperandrows
{
struct Event
{
    std::string owner; // the class as the list names it
    std::string name;
    std::string list; // the file, for the failure message
    std::string Full() const { return owner + "." + name; }
};

inline void CollectEvents(const std::string& folder, std::vector<Event>& events)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> files, folders;
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".api")
            files.push_back(folder + "/" + name);
        else if (entry->d_type == DT_DIR)
            folders.push_back(folder + "/" + name);
    }
    closedir(dir);
    const std::regex entryLine("^(class|static) ([A-Za-z0-9_.]+)"), eventLine("^\\s+(?:static )?event ([A-Za-z0-9_]+) :");
    for (const std::string& file : files)
    {
        std::ifstream in(file);
        std::string line, owner;
        while (std::getline(in, line))
        {
            std::smatch m;
            if (std::regex_search(line, m, entryLine))
                owner = m[2];
            else if (std::regex_search(line, m, eventLine))
                events.push_back({owner, m[1], file});
        }
    }
    for (const std::string& sub : folders)
        CollectEvents(sub, events);
}

// The rows for one event (`e` is its Lua expression): the chunk and what its error must hold.
struct Row
{
    std::string chunk;
    std::string named; // "bad argument #n to '<event>' ("
    std::string given; // " expected, got <what>)"
};
inline std::vector<Row> RowsFor(const std::string& e, const std::string& full, const std::string& otherObject,
                                const std::string& otherClass)
{
    const std::string right = "bad argument #2 to '" + full + "' (", left = "bad argument #1 to '" + full + "' (";
    return {
        {e + " = " + e + " + 1", right, " expected, got number)"},
        {e + " = " + e + " - 'text'", right, " expected, got string)"},
        {e + " = " + e + " + {}", right, " expected, got table)"},
        {e + " = " + e + " + " + otherObject, right, " expected, got " + otherClass + ")"},
        {e + " = 1 + " + e, left, "the event on the left of + expected, got number)"},
        {e + " = function() end - " + e, left, "the event on the left of - expected, got function)"},
    };
}

// Runs every row of every event whose owner `bound` says this program binds; `eval` runs a chunk
// and answers "error: <message>" when it raises. Answers the events it ran.
inline std::vector<std::string> RunRows(const std::vector<Event>& events, const std::function<bool(const Event&)>& bound,
                                        const std::function<std::string(const std::string&)>& eval,
                                        const std::string& otherObject, const std::string& otherClass)
{
    std::vector<std::string> ran;
    for (const Event& event : events)
    {
        if (!bound(event))
            continue;
        ran.push_back(event.Full());
        for (const Row& row : RowsFor(event.owner + "." + event.name, event.Full(), otherObject, otherClass))
        {
            SCOPED_TRACE(event.list + ": " + row.chunk);
            const std::string error = eval(row.chunk);
            EXPECT_NE(error.find(row.named), std::string::npos) << error;
            EXPECT_NE(error.find(row.given), std::string::npos) << error;
            EXPECT_EQ(error.find("LuaEventOperand"), std::string::npos) << error;
        }
    }
    return ran;
}
} // namespace eventoperandrows
