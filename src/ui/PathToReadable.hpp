#pragma once

#include <string>

namespace kelvor {

class SignalProps;

// The display text of a full node path, level by level from the signal properties ("treeDisplay", else
// "display"); a level whose label holds a "/" shows its raw path part. QOException "Only full paths
// supported" for a path that does not begin with "/".
std::string pathToReadable(SignalProps& signalProps, const std::string& path);

}  // namespace kelvor
