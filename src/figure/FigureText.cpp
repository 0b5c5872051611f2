/*
 * Converts between separated text and sets and picks one level out of a node path, without shared
 * state.
 */
#include "figure/FigureText.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <vector>

namespace kelvor {

std::string joinSet(const std::set<std::string>& texts) {
    return boost::algorithm::join(texts, ",");
}

void splitToSet(const std::string& text, const std::string& separators, std::set<std::string>& out) {
    out.clear();
    // Splitting an empty text would still give one empty piece.
    if (text.empty()) {
        return;
    }
    std::vector<std::string> pieces;
    boost::split(pieces, text, boost::is_any_of(separators), boost::token_compress_on);
    out.insert(pieces.begin(), pieces.end());
}

std::string getPathLevelAfter(const std::string& path, const std::string& first) {
    std::vector<std::string> levels;
    boost::split(levels, path, boost::is_any_of("/"), boost::token_compress_on);
    // The leading slash makes "/dev1/demods" split to "", "dev1" and "demods"; the empty piece
    // would otherwise be taken for the first level.
    std::erase(levels, std::string());
    if (levels.empty() || levels.front() != first) {
        return {};
    }
    return levels.size() > 1 ? levels[1] : std::string();
}

}  // namespace kelvor
