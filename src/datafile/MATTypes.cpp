/*
 * Maps MAT type codes to printable names and byte widths, and moves the two-word tag of a data
 * element to and from a stream. The stream operators look names up in tables indexed by code minus
 * one, so table order must follow the enum values. A tag read by deserialize() is unpacked into
 * type, byte count and, for the small form, its data word; valueSize() then gives the width that
 * turns the byte count into a number of values.
 */
#include "datafile/MATTypes.hpp"

#include <istream>
#include <ostream>

#include "base/Exception.hpp"
#include "base/Logging.hpp"

namespace kelvor {

namespace {

const char* arrayTypeName(uint32_t code) {
    static const char* const names[] = {"mxCELL_CLASS",   "mxSTRUCT_CLASS", "mxOBJECT_CLASS", "mxCHAR_CLASS",
                                        "mxSPARSE_CLASS", "mxDOUBLE_CLASS", "mxSINGLE_CLASS", "mxINT8_CLASS",
                                        "mxUINT8_CLASS",  "mxINT16_CLASS",  "mxUINT16_CLASS", "mxINT32_CLASS",
                                        "mxUINT32_CLASS", "mxINT64_CLASS",  "mxUINT64_CLASS"};
    return code >= 1 && code <= 15 ? names[code - 1] : "Illegal type";
}

const char* dataTypeName(uint32_t code) {
    static const char* const names[] = {"miINT8",   "miUINT8",  "miINT16",  "miUINT16", "miINT32",
                                        "miUINT32", "miSINGLE", nullptr,    "miDOUBLE", nullptr,
                                        nullptr,    "miINT64",  "miUINT64", "miMATRIX", "miCOMPRESSED",
                                        "miUTF8",   "miUTF16",  "miUTF32"};
    // Codes 8, 10 and 11 have no data type, so the table holds null there to keep later entries at
    // code minus one: 9 reaches names[8], miDOUBLE. The bounds test comes first, since code 0
    // would wrap to a huge index.
    const char* name = code >= 1 && code <= 18 ? names[code - 1] : nullptr;
    return name ? name : "Illegal type";
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, MATArrayType_enum type) {
    return stream << arrayTypeName(type);
}

std::ostream& operator<<(std::ostream& stream, MATDataType_enum type) {
    return stream << dataTypeName(type);
}

MATStorage storageOfClass(MATArrayType_enum arrayClass) {
    switch (arrayClass) {
        case mxCHAR_CLASS:
        case mxINT8_CLASS:
            return {miINT8, 1};
        case mxDOUBLE_CLASS:
            return {miDOUBLE, 8};
        case mxSINGLE_CLASS:
            return {miSINGLE, 4};
        case mxUINT8_CLASS:
            return {miUINT8, 1};
        case mxINT16_CLASS:
            return {miINT16, 2};
        case mxUINT16_CLASS:
            return {miUINT16, 2};
        case mxINT32_CLASS:
            return {miINT32, 4};
        case mxUINT32_CLASS:
            return {miUINT32, 4};
        case mxINT64_CLASS:
            return {miINT64, 8};
        case mxUINT64_CLASS:
            return {miUINT64, 8};
        default:
            // Cell, struct, object and sparse classes end here, because they have no single
            // element type and width.
            BOOST_THROW_EXCEPTION(QOException("Not supported data type for matrix."));
    }
}

uint32_t MATTag::valueSize() const {
    switch (type) {
        case miINT8:
        case miUINT8:
            return 1;
        case miINT16:
        case miUINT16:
            return 2;
        case miINT32:
        case miUINT32:
        case miSINGLE:
            return 4;
        case miDOUBLE:
        case miINT64:
        case miUINT64:
            return 8;
        default:
            BOOST_THROW_EXCEPTION(QOException("Not supported data type for numeric element."));
    }
}

void MATTag::serialize(std::ostream& stream) const {
    // The words go out in the machine's own byte order, with no swapping.
    const uint32_t words[2] = {type, bytes};
    stream.write(reinterpret_cast<const char*>(words), sizeof(words));
}

void MATTag::deserialize(std::istream& stream) {
    uint32_t words[2] = {0, 0};
    // Reading into local words leaves the tag's members unchanged when the stream ends early.
    if (!stream.read(reinterpret_cast<char*>(words), sizeof(words))) {
        BOOST_THROW_EXCEPTION(QOException("Unexpected end of MAT data."));
    }
    type = words[0];
    bytes = words[1];
    compressed = false;
    smallData = 0;
    // Plain type codes fit in the lower 16 bits, so a larger first word is the small form:
    // 0x00040005 gives 4 bytes of type 5, miINT32, with the data in the second word. The count
    // must be taken from the upper half before the mask removes it.
    if (type > 0xFFFF) {
        compressed = true;
        smallData = words[1];
        bytes = type >> 16;
        type &= 0xFFFF;
    }
    QO_LOG(logging::status) << "Deserialized MATTag: Type: " << static_cast<MATDataType_enum>(type)
                            << ", bytes: " << bytes << ", compressed: " << compressed
                            << ", zipped: " << (type == miCOMPRESSED) << ".";
}

}  // namespace kelvor
