/*
 * Shared helpers for the data file tests: a self-removing folder, functions that read back what
 * was written, and shortcuts to build nodes and look into MAT elements. The builders and readers
 * meet in the tests, which fill a node with nodeOf, run it through a writer and check the result
 * as bytes or through as(). References from as() point into the element tree, so the caller has to
 * hold the owning pointer meanwhile.
 */
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "datafile/MATElements.hpp"
#include "node/Data.hpp"

namespace kelvor::test {

// A fresh folder below the build's temporary space, removed with its content.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
        std::string pattern = (boost::filesystem::temp_directory_path() / "kelvor-datafile-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // A destructor must not throw, so errors are dropped. Restoring the owner's rights first
        // lets a folder be emptied even if a test took its write permission.
        boost::system::error_code ignored;
        boost::filesystem::permissions(path_, boost::filesystem::owner_all, ignored);
        boost::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Names of the files below a folder, relative to it, hidden temporary files included.
inline std::vector<std::string> filesBelow(const std::string& folder) {
    namespace fs = boost::filesystem;
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        if (fs::is_regular_file(it->status())) {
            names.push_back(fs::relative(it->path(), folder).string());
        }
    }
    // Directory iteration has no defined order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes an element serializes to (no file header).
inline std::string serialized(MATBase& element) {
    // Sizes come before the content in the stream, so they have to be computed first.
    element.updateSizes();
    std::ostringstream out;
    element.serialize(out);
    return out.str();
}

// The whole file an element gives.
inline std::string fileOf(MATBase& element) {
    std::ostringstream out;
    element.writeFile(out);
    return out.str();
}

// Little-endian 32-bit words as bytes, for byte-exact expectations.
inline std::string words(std::initializer_list<uint32_t> values) {
    std::string bytes;
    for (uint32_t v : values) {
        // Copies the host's own byte order, so the expectations hold on little-endian machines.
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
    return bytes;
}

// Each inner list becomes one chunk, an empty one included: {{a}, {}} gives two chunks and {}
// gives none.
template <typename T>
boost::shared_ptr<qoData<T>> nodeOf(std::initializer_list<std::vector<T>> chunks, uint8_t typeFlag = 1) {
    auto node = boost::make_shared<qoData<T>>(typeFlag);
    for (const auto& samples : chunks) {
        auto chunk = boost::make_shared<qoDataChunk<T>>();
        chunk->data = samples;
        node->chunks.push_back(chunk);
    }
    return node;
}

template <typename E>
E& as(const MATBasePtr& element) {
    auto* typed = dynamic_cast<E*>(element.get());
    // Throwing ends the test at a wrong class instead of letting it go on with a null pointer.
    if (!typed) {
        throw std::runtime_error("element of another class");
    }
    return *typed;
}

inline std::pair<int32_t, int32_t> dimensionsOf(const MATBasePtr& element) {
    // Child 0 of an array element holds the flags, child 1 the dimensions and child 2 the name.
    const auto& dimension = as<MATDimension>(element->children.at(1));
    return {dimension.rows, dimension.columns};
}

inline std::string nameOf(const MATBasePtr& element) {
    return as<MATName>(element->children.at(2)).name;
}

}  // namespace kelvor::test
