/*
 * Maps the numbers of page choices to the words a preferences file holds; a number without a word
 * gives an empty string, except for themes, where every number has one.
 */
#include "session/SettingsNames.hpp"

namespace kelvor {

// -1 gives "system", 0 "light", and 1 or more "dark".
std::string themeName(int32_t theme) {
    if (theme < 0) {
        return "system";
    }
    return theme == 0 ? "light" : "dark";
}

std::string gridTypeName(int64_t gridType) {
    switch (gridType) {
        case 0:
            return "dashed";
        case 1:
            return "solid";
        case 2:
            return "none";
        default:
            return "";
    }
}

std::string resamplingMethodName(int64_t method) {
    switch (method) {
        case 0:
            return "linear";
        case 1:
            return "pchip";
        default:
            return "";
    }
}

std::string csvDelimiterName(int64_t selection) {
    switch (selection) {
        case 0:
            return "comma";
        case 1:
            return "semicolon";
        case 2:
            return "tab";
        default:
            return "";
    }
}

}  // namespace kelvor
