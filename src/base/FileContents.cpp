/*
 * Takes the size from the end position, then reads that many bytes in one call.
 */
#include "base/FileContents.hpp"

#include <fstream>

namespace kelvor {

bool readWholeFile(const std::filesystem::path& file, std::string& contents) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return false;
    }
    // Opening at the end makes tellg return the size. Up to here a failure leaves contents
    // untouched.
    std::ifstream stream(file, std::ios::binary | std::ios::ate);
    if (!stream) {
        return false;
    }
    const std::streamoff size = stream.tellg();
    if (size < 0) {
        return false;
    }
    contents.resize(static_cast<std::size_t>(size));
    stream.seekg(0);
    stream.read(contents.data(), size);
    // A file that shrank while being read keeps only what arrived.
    contents.resize(static_cast<std::size_t>(stream.gcount()));
    // A short read sets only the end and fail flags, so it still counts as success; bad means a
    // real read error.
    return !stream.bad();
}

}  // namespace kelvor
