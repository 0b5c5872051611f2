#pragma once

#include <string>

namespace kelvor {

// Escapes text for XHTML element content: "&" that does not already start a known entity or character
// reference, "<" and ">". Quotes stay as they are, so the result is not fit for an attribute value.
void escapeXml(std::string& text);

// Escapes text for a quoted XHTML attribute value: every "&", "<", ">", '"' and "'".
std::string escapeXmlAttribute(const std::string& text);

}  // namespace kelvor
