/*
 * Reads the number at a given level of a slash-separated path, counting from 0, and raises when
 * the level is absent or not a plain number.
 */
#include "node/PathIndex.hpp"

#include "client/QOAPIException.hpp"

#include <boost/throw_exception.hpp>

#include <charconv>
#include <string_view>

namespace kelvor {

uint64_t extractIndexFromPathLevel(const std::string& path, std::size_t level) {
    std::string_view rest(path);
    std::size_t current = 0;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty()) {
            // Empty components take no level, so a leading or doubled slash changes nothing: level
            // 1 of "/demods/3/rate" is 3.
            continue;
        }
        if (current++ != level) {
            continue;
        }
        uint64_t index = 0;
        const auto [end, error] = std::from_chars(component.data(), component.data() + component.size(), index);
        // from_chars stops at the first non-digit, so the end check rejects "3a"; a sign or a
        // value beyond 64 bits sets the error.
        if (error != std::errc() || end != component.data() + component.size()) {
            BOOST_THROW_EXCEPTION(QOAPIException("Invalid index string at level " + std::to_string(level) +
                                                 " in path " + path));
        }
        return index;
    }
    BOOST_THROW_EXCEPTION(
        QOAPIException("Index not found at level " + std::to_string(level) + " in path " + path));
}

}  // namespace kelvor
