#pragma once

#include "base/HTTPUpload.hpp"

#include <string>
#include <vector>

namespace kelvor::test {

// The parts of one uploaded file, owned as the request handling keeps them; passed where an HTTPUpload is
// taken, they outlive the call.
struct UploadParts {
    UploadParts(std::string name, const std::string& content, std::string type = "text/plain")
        : fileName(std::move(name)), contentType(std::move(type)), body(content.begin(), content.end()) {}

    operator HTTPUpload() const { return HTTPUpload(fileName, contentType, body); }

    std::string fileName;
    std::string contentType;
    std::vector<unsigned char> body;
};

}  // namespace kelvor::test
