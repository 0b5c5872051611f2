#pragma once

#include <string>
#include <vector>

namespace kelvor::test {

// A file name a user may type for a module's saves, and the module's reason when it refuses it (empty: taken
// as it stands).
struct SaveNameCase {
    std::string name;
    std::string reason;
};

inline std::vector<SaveNameCase> saveNameCases() {
    const std::string separator = "may not hold \"/\" or \"\\\": it names one file in its folder.";
    return {
        {"run 3, 25 °C", ""},
        {"Größe_Kanal-2", ""},
        {"a&b<c>", ""},
        {"sweep.2026", ""},
        {"../x", "The file name \"../x\" " + separator},
        {"data/run", "The file name \"data/run\" " + separator},
        {"..\\x", "The file name \"..\\x\" " + separator},
        {"/etc/kelvor", "The file name \"/etc/kelvor\" " + separator},
        {"..", "The file name \"..\" may not be \".\" or \"..\"."},
        {"  ", "The file name \"  \" may not be empty or blank."},
        {"line\nbreak", "The file name \"line\nbreak\" may not hold control characters."},
        {std::string(256, 'n'),
         "The file name \"" + std::string(256, 'n') + "\" is longer than the file system allows (255 bytes)."},
    };
}

}  // namespace kelvor::test
