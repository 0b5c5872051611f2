#pragma once

#include <compare>
#include <string>

namespace kelvor {

// A signal inside a node: /dev1234/demods/0/sample with signal x, written "/dev1234/demods/0/sample.x".
struct PathSignalPair {
    std::string path;
    std::string signal;

    PathSignalPair() = default;
    PathSignalPair(std::string nodePath, std::string signalName)
        : path(std::move(nodePath)), signal(std::move(signalName)) {}
    // The text form: the path up to the first ".", the signal name up to the next (runs of dots count
    // as one); anything further is dropped.
    explicit PathSignalPair(const std::string& text);

    // The path, "." and the signal name, or the path alone.
    std::string toString() const { return signal.empty() ? path : path + "." + signal; }

    friend auto operator<=>(const PathSignalPair&, const PathSignalPair&) = default;
};

}  // namespace kelvor
