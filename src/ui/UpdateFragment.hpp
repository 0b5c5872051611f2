#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace kelvor {

// Writes one update fragment. The content goes out as given: the caller has escaped it for XML element
// content. The index attribute tells apart the values of a control bound to several paths.
void writeUpdateFragment(std::ostream& out, const std::string& targetId, const std::string& kind,
                         const std::string& content, std::optional<std::size_t> index = std::nullopt);

// The same with a text that still needs escaping for XML element content.
void writeUpdateFragmentText(std::ostream& out, const std::string& targetId, const std::string& kind,
                             std::string text, std::optional<std::size_t> index = std::nullopt);

}  // namespace kelvor
