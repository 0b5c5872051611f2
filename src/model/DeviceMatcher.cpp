/*
 * Decides whether a markup element applies to a device, and removes the attributes that carry this
 * decision. Each filter text is split into alternatives and these into terms, and a matcher tests
 * each term against the type, the options or the features. Evaluation stops as soon as the result
 * is known, at all levels. Stripping is a separate step that has to come after matching, since an
 * element without its filters matches.
 */
#include "model/DeviceMatcher.hpp"

#include "model/Device.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace kelvor {

namespace {

// Every separator splits, so adjacent separators enclose an empty piece.
std::vector<std::string_view> splitEvery(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find_first_of(separators, start);
        // Pushed before the end test, so there is at least one piece: an empty text gives one
        // empty piece, "a||b" gives "a", "" and "b".
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

bool termHolds(std::string_view term, const MatcherBase& matcher) {
    if (term.empty()) {
        throw std::out_of_range("Empty term in device expression");
    }
    if (term.front() == '!') {
        return !matcher.matches(std::string(term.substr(1)));
    }
    return matcher.matches(std::string(term));
}

}  // namespace

bool matchExpression(const std::string& expression, const MatcherBase& matcher) {
    // Must come before the split, whose single empty piece would make termHolds raise.
    if (expression.empty()) {
        return true;
    }
    // Alternatives are split first, so "&" binds tighter than "|": for the type RQLI, "KX2|RQ&!LI"
    // fails on KX2, then holds on RQ but fails on !LI, and the result is false.
    for (const auto alternative : splitEvery(expression, "| ")) {
        bool allHold = true;
        for (const auto term : splitEvery(alternative, "&.")) {
            if (!termHolds(term, matcher)) {
                allHold = false;
                break;
            }
        }
        if (allHold) {
            return true;
        }
    }
    return false;
}

bool MatcherDeviceType::matches(const std::string& term) const {
    return device_.getDeviceType().find(term) != std::string::npos;
}

bool MatcherDeviceOption::matches(const std::string& term) const {
    return device_.hasOption(term);
}

bool MatcherDeviceFeature::matches(const std::string& term) const {
    return device_.featureCount(getFeatureEnum(term)) != 0;
}

bool elementMatchesDevice(const boost::property_tree::ptree& element, const Device& device) {
    const auto attribute = [&element](const char* name) {
        // The path uses '/' as its separator, so the text must have it after <xmlattr>. A missing
        // attribute reads as "", which holds.
        return element.get<std::string>(
            boost::property_tree::ptree::path_type(std::string("<xmlattr>/") + name, '/'), "");
    };
    return matchExpression(attribute("data-qodevicetype-render"), MatcherDeviceType(device)) &&
           matchExpression(attribute("data-qodeviceoption-render"), MatcherDeviceOption(device)) &&
           matchExpression(attribute("feature"), MatcherDeviceFeature(device));
}

void stripDeviceFilterAttributes(boost::property_tree::ptree& element) {
    static constexpr std::array<std::string_view, 5> filterNames = {
        "data-qodevicetype-render", "data-qodeviceoption-render", "feature", "data-qodevicetype-readonly",
        "data-qodeviceoption-readonly"};
    auto& attributes = element.get_child("<xmlattr>");
    for (auto it = attributes.begin(); it != attributes.end();) {
        if (std::find(filterNames.begin(), filterNames.end(), it->first) != filterNames.end()) {
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = attributes.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kelvor
