/*
 * Turns a format number outside the range that isKnownFileFormat accepts into an exception whose
 * text carries the number.
 */
#include "module/FileFormatProperties.hpp"

#include <string>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

void requireKnownFileFormat(int64_t format) {
    if (!isKnownFileFormat(format)) {
        BOOST_THROW_EXCEPTION(QOAPIException("Invalid file format number: " + std::to_string(format)));
    }
}

}  // namespace kelvor
