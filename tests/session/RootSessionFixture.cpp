/*
 * Has Python's XML parser read a file in a child process and returns an empty string if it accepts
 * the file, or else a text saying what failed.
 */
#include "session/RootSessionFixture.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <vector>

namespace kelvor::test {

std::string pythonXmlError(const std::filesystem::path& file) {
    std::vector<std::string> arguments = {"/usr/bin/python3", "-c",
                                          "import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])",
                                          file.string()};
    // These pointers lead into the strings of `arguments`, which must therefore stay unchanged
    // until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), nullptr) != 0) {
        return "cannot run /usr/bin/python3";
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return "lost /usr/bin/python3";
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string()
                                                         : "xml.etree refused " + file.string();
}

}  // namespace kelvor::test
