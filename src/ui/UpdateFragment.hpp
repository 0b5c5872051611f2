#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvor {

// Writes one update fragment. The content goes out as given: the caller has escaped it for XML element
// content. The index attribute tells apart the values of a control bound to several paths.
void writeUpdateFragment(std::ostream& out, const std::string& targetId, const std::string& kind,
                         std::string_view content, std::optional<std::size_t> index = std::nullopt);

// Appends the inside of a JSON string that travels in a fragment: escaped for JSON, then strictly for
// XHTML content, so that the page reads the text as it is. JSON written from such strings goes into a
// fragment as it is.
void appendFragmentJsonString(std::string& out, const std::string& text);

// The same with a text that still needs escaping for XML element content.
void writeUpdateFragmentText(std::ostream& out, const std::string& targetId, const std::string& kind,
                             std::string text, std::optional<std::size_t> index = std::nullopt);

}  // namespace kelvor
