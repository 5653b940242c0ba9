/*
 * Answers from constants in this source: version() returns the application's id directly,
 * versions() copies the table, and versions_formatted() prints such a copy line by line.
 */
#include <vg/frame/git_version.h>

#include <ostream>
#include <sstream>

namespace {

// Used by both version() and the table, so the two cannot disagree.
char const application_id[] = "e1723ed";

// Made on first use, so that other static initialisers may ask for it.
std::map<std::string, std::string> const& table()
{
    static std::map<std::string, std::string> const ids{
        {"application", application_id},
        {"vg_infrastructure", "f28dc36"},
        {"vg_toolkit", "7100621"},
    };
    return ids;
}

}  // namespace

std::string git_version::version()
{
    return application_id;
}

std::map<std::string, std::string> git_version::versions()
{
    return table();
}

std::string git_version::versions_formatted()
{
    std::ostringstream text;
    for (auto const& [component, id] : versions())
        text << "Component: " << component << "\tVersion: " << id << std::endl;
    return text.str();
}
