#pragma once

// kelvane-probe run as a user runs it, its "name: value" lines read back as numbers.
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

struct ProbeRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, double> values;
};

// environment: more NAME=value words for the probe's environment.
inline ProbeRun runProbe(const char* probe, const std::string& camera, const std::string& arguments,
                         const std::string& environment = "")
{
    const std::string command = environment + " KELVANE_CAMERA='" + camera + "' '" + probe + "' " + arguments + " 2>&1";
    ProbeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        run.output += line;
        std::istringstream fields(line);
        std::string name;
        double value = 0;
        if (fields >> name >> value && !name.empty() && name.back() == ':')
            run.values[name.substr(0, name.size() - 1)] = value;
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
