#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvor {

// Starts a program that then runs on its own: no shell, the arguments go to it one by one, only standard
// input, output and error are inherited, and a thread of ours reaps it when it ends. Raises QOException
// with the system's reason when the program cannot be started. With searchPath a bare program name is
// looked up in PATH.
pid_t spawnDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           bool searchPath = false);

// The folder that holds the running executable.
std::filesystem::path executableDirectory();

}  // namespace kelvor
