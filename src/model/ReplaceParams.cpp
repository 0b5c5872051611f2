/*
 * Expands placeholders in one pass from left to right. The map's keys carry their dollar signs, so
 * the piece cut from the text is looked up as it stands, and inserted values are not scanned
 * again.
 */
#include "model/ReplaceParams.hpp"

namespace kelvor {

ReplaceParamMap::ReplaceParamMap(const std::string& name, const std::string& text) {
    setReplaceParam(*this, name, text);
}

void setReplaceParam(ReplaceParamMap& map, const std::string& name, const std::string& text) {
    map["$" + name + "$"] = text;
}

void setReplaceParam(ReplaceParamMap& map, const std::string& name, uint64_t number) {
    setReplaceParam(map, name, std::to_string(number));
}

void replaceParamsInPlace(const ReplaceParamMap& map, std::string& text) {
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    std::size_t open = text.find('$');
    // The closing sign is searched from the second character after the opening one, so "$$$" is one
    // placeholder and "$$" alone is none.
    while (open != std::string::npos && open + 2 < text.size() + 1) {
        const std::size_t close = text.find('$', open + 2);
        if (close == std::string::npos) {
            break;
        }
        result.append(text, copied, open - copied);
        const std::string placeholder = text.substr(open, close - open + 1);
        const auto entry = map.find(placeholder);
        // An unknown placeholder uses up its closing sign too: with only "b" known, "$a$b$" stays
        // whole, because "$a$" is taken first and "b$" has no opening sign left.
        result += entry != map.end() ? entry->second : placeholder;
        copied = close + 1;
        open = text.find('$', copied);
    }
    // Nothing was closed, so the text is left untouched.
    if (copied == 0) {
        return;
    }
    result.append(text, copied, std::string::npos);
    text = std::move(result);
}

std::string replaceParams(const ReplaceParamMap& map, std::string text) {
    replaceParamsInPlace(map, text);
    return text;
}

}  // namespace kelvor
