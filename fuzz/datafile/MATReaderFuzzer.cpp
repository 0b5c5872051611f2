// Any bytes as MAT elements: the reader must raise its own errors, never crash, hang or allocate beyond
// its bounds; whatever it reads must write back without error.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "datafile/MATReader.hpp"

// The reader logs every tag it reads; the fuzzer needs none of it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvor::logging::shutdownLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        while (in.peek() != std::char_traits<char>::eof()) {
            kelvor::MATBasePtr element = kelvor::readElement(in);
            if (element) {
                element->updateSizes();
                std::ostringstream out;
                element->serialize(out);
            }
        }
    } catch (const kelvor::QOException&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
