#pragma once

#include <string>

namespace kelvor {

// Paths are classed by a plain prefix test: "/module" without the slash is an instrument path.
inline bool isLocalPath(const std::string& path) {
    return path.rfind("/local/", 0) == 0;
}
inline bool isModulePath(const std::string& path) {
    return path.rfind("/module/", 0) == 0;
}

}  // namespace kelvor
