/*
 * Turns a node path into display text by asking for a label at each level, with the path up to
 * that level, and joining the labels with slashes. The overload that takes SignalProps reads the
 * labels from node properties and leaves the walk to the other one.
 */
#include "ui/PathToReadable.hpp"

#include "base/Exception.hpp"
#include "model/SignalProps.hpp"

namespace kelvor {

std::string levelLabel(SignalProps& signalProps, const std::string& levelPath) {
    // A level is a node without signal: both names are its node's properties.
    static const std::string kLabelNames[] = {"treeDisplay", "display"};
    const PropertyMap& properties = signalProps.getNodeProps(levelPath).properties;
    // An empty property counts as missing, so an empty treeDisplay still lets display have its
    // turn.
    for (const std::string& name : kLabelNames) {
        const auto found = properties.find(name);
        if (found != properties.end() && !found->second.empty()) {
            return found->second;
        }
    }
    return {};
}

std::string pathToReadable(SignalProps& signalProps, const std::string& path) {
    std::string label;
    // The callback returns a reference, so the label lives out here, where it outlasts each call.
    return pathToReadable(path, [&](const std::string& levelPath) -> const std::string& {
        label = levelLabel(signalProps, levelPath);
        return label;
    });
}

std::string pathToReadable(const std::string& path,
                           const std::function<const std::string&(const std::string& levelPath)>& labelOf) {
    if (path.empty() || path.front() != '/') {
        BOOST_THROW_EXCEPTION(QOException("Only full paths supported"));
    }
    std::string readable;
    std::size_t start = 1;
    // "/a/b" asks for "/a" and then "/a/b"; the <= gives a path that ends in a slash one more
    // round with an empty last part.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string& label = labelOf(path.substr(0, end));
        readable += '/';
        if (label.find('/') != std::string::npos) {
            readable.append(path, start, end - start);
        } else {
            readable += label;
        }
        start = end + 1;
    }
    return readable;
}

}  // namespace kelvor
