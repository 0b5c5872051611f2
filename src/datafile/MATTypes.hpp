#pragma once

#include <cstdint>
#include <iosfwd>

namespace kelvor {

// Array classes (the mx codes of the MAT-file level 5 format).
enum MATArrayType_enum : uint32_t {
    mxCELL_CLASS = 1,
    mxSTRUCT_CLASS = 2,
    mxOBJECT_CLASS = 3,
    mxCHAR_CLASS = 4,
    mxSPARSE_CLASS = 5,
    mxDOUBLE_CLASS = 6,
    mxSINGLE_CLASS = 7,
    mxINT8_CLASS = 8,
    mxUINT8_CLASS = 9,
    mxINT16_CLASS = 10,
    mxUINT16_CLASS = 11,
    mxINT32_CLASS = 12,
    mxUINT32_CLASS = 13,
    mxINT64_CLASS = 14,
    mxUINT64_CLASS = 15,
};

// Data types (the mi codes of the format).
enum MATDataType_enum : uint32_t {
    miINT8 = 1,
    miUINT8 = 2,
    miINT16 = 3,
    miUINT16 = 4,
    miINT32 = 5,
    miUINT32 = 6,
    miSINGLE = 7,
    miDOUBLE = 9,
    miINT64 = 12,
    miUINT64 = 13,
    miMATRIX = 14,
    miCOMPRESSED = 15,
    miUTF8 = 16,
    miUTF16 = 17,
    miUTF32 = 18,
};

// The code's name; "Illegal type" for any other value.
std::ostream& operator<<(std::ostream& stream, MATArrayType_enum type);
std::ostream& operator<<(std::ostream& stream, MATDataType_enum type);

// The stored data type and its width for a numeric or char class; raises "Not supported data type for
// matrix." for the others.
struct MATStorage {
    MATDataType_enum type;
    uint32_t width;
};
MATStorage storageOfClass(MATArrayType_enum arrayClass);

// The class that pairs with an element type of a numeric array.
template <typename T>
constexpr MATArrayType_enum matClassOf();
template <>
constexpr MATArrayType_enum matClassOf<signed char>() {
    return mxINT8_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<unsigned char>() {
    return mxUINT8_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<short>() {
    return mxINT16_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<unsigned short>() {
    return mxUINT16_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<int>() {
    return mxINT32_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<unsigned int>() {
    return mxUINT32_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<float>() {
    return mxSINGLE_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<double>() {
    return mxDOUBLE_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<int64_t>() {
    return mxINT64_CLASS;
}
template <>
constexpr MATArrayType_enum matClassOf<uint64_t>() {
    return mxUINT64_CLASS;
}

// The tag of one data element. A small data element built for writing keeps its packed first word in
// type and its data word in bytes (compressed set), so writing the two words gives its 8 file bytes.
struct MATTag {
    uint32_t type = 0;
    uint32_t bytes = 0;
    // The small data element form (not miCOMPRESSED, which the log calls "zipped").
    bool compressed = false;
    uint32_t smallData = 0;

    static MATTag small(MATDataType_enum type, uint32_t byteCount, uint32_t data) {
        return MATTag{(byteCount << 16) | type, data, true, data};
    }
    // Bytes per value of the tag's type; raises "Not supported data type for numeric element.".
    uint32_t valueSize() const;
    void serialize(std::ostream& stream) const;
    void deserialize(std::istream& stream);
};

// Zero bytes after n data bytes up to the next multiple of 8.
constexpr uint64_t padBytes(uint64_t n) {
    return (8 - n % 8) % 8;
}

}  // namespace kelvor
