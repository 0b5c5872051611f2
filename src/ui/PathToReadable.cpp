#include "ui/PathToReadable.hpp"

#include "base/Exception.hpp"
#include "model/SignalProps.hpp"

namespace kelvor {

std::string pathToReadable(SignalProps& signalProps, const std::string& path) {
    if (path.empty() || path.front() != '/') {
        BOOST_THROW_EXCEPTION(QOException("Only full paths supported"));
    }
    std::string readable;
    std::string prefix;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        prefix += "/" + part;
        const PathSignalPair level(prefix, "");
        std::string label = signalProps.getProperty(level, "treeDisplay", PropertyLookup::signalOnly);
        if (label.empty()) {
            label = signalProps.getProperty(level, "display");
        }
        readable += "/" + (label.find('/') != std::string::npos ? part : label);
        start = end + 1;
    }
    return readable;
}

}  // namespace kelvor
