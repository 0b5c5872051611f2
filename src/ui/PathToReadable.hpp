#pragma once

#include <functional>
#include <string>

namespace kelvor {

class SignalProps;

// The display label of one path level, given as the path up to that level: "treeDisplay", else "display".
std::string levelLabel(SignalProps& signalProps, const std::string& levelPath);

// The display text of a full node path, level by level; a level whose label holds a "/" shows its raw
// path part. QOException "Only full paths supported" for a path that does not begin with "/".
std::string pathToReadable(SignalProps& signalProps, const std::string& path);
// The same with the labels from the given source (callers that convert many paths remember them).
std::string pathToReadable(const std::string& path,
                           const std::function<const std::string&(const std::string& levelPath)>& labelOf);

}  // namespace kelvor
