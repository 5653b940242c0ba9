#pragma once
// The build's source revisions: the abbreviated revision id of each
// component that went into the program. The ids are fixed by the build.

#include <map>
#include <string>

class git_version {
public:
    git_version() = delete;

    // The application's own id; always the table's "application" entry.
    static std::string version();
    // A copy of the whole table, ordered by component name.
    static std::map<std::string, std::string> versions();
    // One line per component: "Component: <name>\tVersion: <id>\n".
    static std::string versions_formatted();
};
