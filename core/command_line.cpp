#include "command_line.h"

#include <string_view>

namespace kelvane {

std::string unknownArgumentsNote(const char* program, int argc, const char* const argv[])
{
    std::string unknown;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--night")
            continue;
        unknown += unknown.empty() ? "" : " ";
        unknown += argv[i];
    }
    if (unknown.empty())
        return "";
    // The simulated sky's keys are what users most often try as options.
    return std::string(program) + ": ignored: " + unknown +
           "\n  The only option is --night. The camera, and the simulated sky with its keys, are chosen with"
           " KELVANE_CAMERA, e.g. KELVANE_CAMERA=\"sky speed=10\".\n";
}

}  // namespace kelvane
