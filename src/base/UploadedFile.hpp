#pragma once

#include <string>
#include <vector>

namespace kelvor {

// One file of a browser upload, as the front end reads it from a multipart/form-data body and hands it to
// the page element that takes it. Member names follow the front end's reader, which fills them.
struct UploadedFile {
    std::string field_name;
    std::string file_name;
    std::string content_type;
    std::vector<unsigned char> content;
};

}  // namespace kelvor
