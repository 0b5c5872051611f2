/*
 * Builds a tree of MAT-file elements and writes it in the MATLAB 5 binary format. A matrix element
 * keeps its header parts (flags, dimensions, name) as its first children; structs and cells append
 * their members to the same list, while arrays and texts hold their values beside it. Tags precede
 * the contents they measure, so writeFile settles names and sizes over the whole tree before it
 * serializes anything. The order of the children is the order in the file.
 */
#include "datafile/MATElements.hpp"

#include <array>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {

constexpr uint64_t kMaxElementBytes = 0xFFFFFFFFull;

void writeWords(std::ostream& stream, uint32_t first, uint32_t second) {
    // The words go out in the host's byte order, while the file header declares little-endian, so
    // the host must be little-endian. The same holds for the array data written below.
    const uint32_t words[2] = {first, second};
    stream.write(reinterpret_cast<const char*>(words), sizeof(words));
}

void writeZeros(std::ostream& stream, uint64_t count) {
    // count must not exceed 8, the size of this array; longer runs of zeros are written in slices
    // by the caller.
    static constexpr char zeros[8] = {};
    stream.write(zeros, static_cast<std::streamsize>(count));
}

uint64_t roundUp8(uint64_t n) {
    return n + padBytes(n);
}

}  // namespace

// ---- MATBase

uint64_t MATBase::totalSize() const {
    // Counts the element as it lies in its parent: 8 bytes of tag, then the padded content.
    // Content of 13 bytes takes 8 + 16 = 24.
    uint64_t content = dataSize();
    for (const auto& child : children) {
        content += child->totalSize();
    }
    return 8 + roundUp8(content);
}

void MATBase::updateSizes() {
    uint64_t content = dataSize();
    for (const auto& child : children) {
        child->updateSizes();
        content += child->totalSize();
    }
    // A compressed tag carries its value itself, so its size entry must not be overwritten with a
    // computed one.
    if (tag.compressed) {
        return;
    }
    // Checked in 64 bits before the narrowing below, as the tag's size field has only 32. For a
    // struct whose fields are written as separate variables, the sum of all of them must still
    // stay within the limit.
    if (content > kMaxElementBytes) {
        BOOST_THROW_EXCEPTION(QOException("MAT element of " + std::to_string(content) +
                                          " bytes exceeds the format's limit of 4294967295 bytes."));
    }
    tag.bytes = static_cast<uint32_t>(content);
}

// Blanks the names of nested elements, which a struct already lists in its field name table. This
// changes the tree for good: the names are not restored after writing.
void MATBase::clearNestedNames(int depth) {
    for (const auto& child : children) {
        child->clearNestedNames(depth + 1);
    }
    // A MATName lies one level below the matrix it names. With the root at depth 0, its field's
    // name element is at depth 2 and stays, since that field may become a variable of its own; the
    // name of a field inside that field is at depth 3 and is cleared.
    if (depth > 2) {
        updateName({});
    }
}

// Names are cleared before the sizes are computed because their length counts toward them. Both
// steps come before the first write, so an element over the size limit throws while the stream is
// still untouched.
void MATBase::writeFile(std::ostream& stream) {
    clearNestedNames(0);
    updateSizes();
    static constexpr char kHeaderText[] = "MATLAB 5.0 MAT-file, Created by doRUZO";
    std::array<char, 128> header;
    header.fill(' ');
    // The terminating NUL is left out; the rest of the text area stays blank.
    std::memcpy(header.data(), kHeaderText, sizeof(kHeaderText) - 1);
    // The version 0x0100, low byte first, followed by the mark by which a reader recognizes
    // little-endian data.
    header[124] = 0x00;
    header[125] = 0x01;
    header[126] = 'I';
    header[127] = 'M';
    stream.write(header.data(), header.size());
    writeTopLevel(stream);
}

void MATBase::serializeTagAndChildren(std::ostream& stream) const {
    tag.serialize(stream);
    for (const auto& child : children) {
        child->serialize(stream);
    }
}

void MATBase::renameNameChild(const std::string& name) {
    // Relies on the header order flags, dimensions, name. An element built from flags alone has no
    // child 2, so at() throws std::out_of_range instead of the exception below.
    MATName* nameElement = dynamic_cast<MATName*>(children.at(2).get());
    if (!nameElement) {
        BOOST_THROW_EXCEPTION(QOAPIException("Element is not of type MATName."));
    }
    nameElement->updateName(name);
}

// ---- header sub-elements

MATFlags::MATFlags(uint32_t word)
    : MATBase(MATTag{miUINT32, 0}),
      flagsWord(word),
      complex(word & kComplex),
      global(word & kGlobal),
      logical(word & kLogical) {}

void MATFlags::serialize(std::ostream& stream) const {
    // The size is fixed at 8, the two words that follow, so no padding is needed.
    writeWords(stream, tag.type, 8);
    writeWords(stream, flagsWord, nzmax);
}

void MATDimension::serialize(std::ostream& stream) const {
    writeWords(stream, tag.type, 8);
    writeWords(stream, static_cast<uint32_t>(rows), static_cast<uint32_t>(columns));
}

void MATName::serialize(std::ostream& stream) const {
    // The length is taken from the name itself but the padding from a separate field, so whatever
    // changes the name must keep the padding in step.
    writeWords(stream, tag.type, static_cast<uint32_t>(name.size()));
    stream.write(name.data(), static_cast<std::streamsize>(name.size()));
    writeZeros(stream, padding);
}

template <typename T>
void MATNumeric<T>::serialize(std::ostream& stream) const {
    tag.serialize(stream);
    // The value has already gone out inside the tag; writing data here would shift everything
    // after it.
    if (tag.compressed) {
        return;
    }
    stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(dataBytes));
    writeZeros(stream, padding);
}

// The width of the field names travels inside the tag, so nothing follows it.
void MATFieldNameLength::serialize(std::ostream& stream) const {
    tag.serialize(stream);
}

void MATFieldNames::serialize(std::ostream& stream) const {
    writeWords(stream, tag.type, static_cast<uint32_t>(dataSize()));
    std::string cell;
    for (const auto& name : names) {
        // Every name fills a cell of the same width, cut or filled with NULs. For "x" and "rate"
        // MATStruct passes width 5, giving "x" with four NULs, then "rate" with one.
        cell.assign(name, 0, std::min<uint64_t>(name.size(), fieldNameLength));
        cell.resize(fieldNameLength, '\0');
        stream.write(cell.data(), static_cast<std::streamsize>(cell.size()));
    }
    writeZeros(stream, padding);
}

// ---- numeric arrays

template <typename T>
MATArray<T>::MATArray() : MATBase(MATTag{miMATRIX, 0}) {
    // A nameless 0 x 0 array, used as the placeholder for unset members of cells and structs.
    children = {boost::shared_ptr<MATFlags>(new MATFlags(mxUINT8_CLASS)),
                boost::shared_ptr<MATDimension>(new MATDimension(0, 0)),
                boost::shared_ptr<MATName>(new MATName())};
}

template <typename T>
MATArray<T>::MATArray(const std::string& name, uint64_t rows, uint64_t columns, MATArrayType_enum arrayClass,
                      std::vector<T>&& real, std::vector<T>&& imaginary)
    : MATBase(MATTag{miMATRIX, 0}), realData(std::move(real)), imagData(std::move(imaginary)) {
    assignMatrixData(name, rows, columns, arrayClass);
}

template <typename T>
MATArray<T>::MATArray(const std::string& name,
                      T value) requires(std::same_as<T, unsigned char> || std::same_as<T, unsigned int>)
    : MATBase(MATTag{miMATRIX, 0}) {
    constexpr MATArrayType_enum arrayClass = matClassOf<T>();
    children = {boost::shared_ptr<MATFlags>(new MATFlags(arrayClass)),
                boost::shared_ptr<MATDimension>(new MATDimension(1, 1)),
                boost::shared_ptr<MATName>(new MATName(name))};
    // The value is stored in the tag itself, which has four bytes for it; the constraint on T
    // admits only types that fit.
    realTag = MATTag::small(storageOfClass(arrayClass).type, sizeof(T), value);
}

template <typename T>
MATArray<T>::MATArray(const MATFlags& flags) : MATBase(MATTag{miMATRIX, 0}), complex(flags.complex) {
    // Only the flags are set; dimensions and name are not among the children yet.
    children = {boost::shared_ptr<MATFlags>(new MATFlags(flags))};
}

template <typename T>
void MATArray<T>::assignMatrixData(const std::string& name, uint64_t rows, uint64_t columns,
                                   MATArrayType_enum arrayClass) {
    const MATStorage storage = storageOfClass(arrayClass);
    // The imaginary values alone decide whether the array is complex; the flag in the header and
    // the second part written by serialize both follow from this.
    complex = !imagData.empty();
    children.push_back(
        boost::shared_ptr<MATFlags>(new MATFlags(arrayClass | (complex ? MATFlags::kComplex : 0))));
    children.push_back(boost::shared_ptr<MATDimension>(new MATDimension(rows, columns)));
    children.push_back(boost::shared_ptr<MATName>(new MATName(name)));
    auto assignPart = [&](const std::vector<T>& values, MATTag& partTag, uint64_t& bytes, uint64_t& pad) {
        // serialize copies this many bytes straight from the vector, so the storage width has to
        // match sizeof(T).
        bytes = values.size() * storage.width;
        // The 64-bit count is kept beside the tag; if it does not fit in 32 bits, updateSizes
        // throws before the tag is written.
        partTag = MATTag{storage.type, static_cast<uint32_t>(bytes)};
        if (storage.type == miDOUBLE) {
            // Negative zero counts as zero and is read back without its sign; a NaN compares
            // unequal and keeps the part in full. An empty part also ends up here, with 0 bytes.
            bool allZero = true;
            for (const T& v : values) {
                allZero = allZero && (v == T(0));
            }
            if (allZero) {
                // Zeros compress to one byte each; the class stays double.
                bytes = values.size();
                partTag = MATTag{miUINT8, static_cast<uint32_t>(bytes)};
            }
        }
        // Computed last, since the byte count may just have shrunk.
        pad = padBytes(bytes);
    };
    assignPart(realData, realTag, realBytes, realPadBytes);
    assignPart(imagData, imagTag, imagBytes, imagPadBytes);
}

template <typename T>
uint64_t MATArray<T>::dataSize() const {
    // The 8 is the tag of the real part, which is written even when the part holds no values.
    uint64_t size = realBytes + realPadBytes + 8;
    if (complex) {
        size += imagBytes + imagPadBytes + 8;
    }
    return size;
}

template <typename T>
void MATArray<T>::serialize(std::ostream& stream) const {
    serializeTagAndChildren(stream);
    auto writePart = [&stream](const MATTag& partTag, const std::vector<T>& values, uint64_t bytes,
                               uint64_t pad) {
        partTag.serialize(stream);
        if (partTag.compressed) {
            return;
        }
        // A byte-typed tag on a wider T marks a part shrunk by assignMatrixData. Its vector still
        // holds full-width values, so zeros are written instead: 20 of them go out as 8, 8 and 4.
        if (partTag.type == miUINT8 && sizeof(T) != 1) {
            // An all-zero double part.
            for (uint64_t written = 0; written < bytes; written += 8) {
                writeZeros(stream, std::min<uint64_t>(8, bytes - written));
            }
        } else if (!values.empty()) {
            stream.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(bytes));
        }
        writeZeros(stream, pad);
    };
    writePart(realTag, realData, realBytes, realPadBytes);
    if (complex) {
        writePart(imagTag, imagData, imagBytes, imagPadBytes);
    }
}

MATBasePtr makeEmptyArray() {
    return MATBasePtr(new MATArray<unsigned char>());
}

// ---- logical, text

MATLogicArray::MATLogicArray(const std::string& name, bool value)
    : MATBase(MATTag{miMATRIX, 0}), dataTag(MATTag::small(miUINT8, 1, value ? 1 : 0)) {
    // Logical is not a class of its own here but a flag on the uint8 class.
    children = {boost::shared_ptr<MATFlags>(new MATFlags(mxUINT8_CLASS | MATFlags::kLogical)),
                boost::shared_ptr<MATDimension>(new MATDimension(1, 1)),
                boost::shared_ptr<MATName>(new MATName(name))};
}

void MATLogicArray::serialize(std::ostream& stream) const {
    serializeTagAndChildren(stream);
    dataTag.serialize(stream);
}

MATString::MATString() : MATBase(MATTag{miMATRIX, 0}) {
    children = {boost::shared_ptr<MATFlags>(new MATFlags(mxCHAR_CLASS))};
}

MATString::MATString(const std::string& name, const std::string& utf8Text)
    : MATBase(MATTag{miMATRIX, 0}), data(utf8ToUtf16(utf8Text)) {
    children = {boost::shared_ptr<MATFlags>(new MATFlags(mxCHAR_CLASS)),
                boost::shared_ptr<MATDimension>(new MATDimension(1, data.size())),
                boost::shared_ptr<MATName>(new MATName(name))};
    // "abc" gives 6 data bytes and 2 of padding.
    dataBytes = 2 * data.size();
    dataTag = MATTag{miUINT16, static_cast<uint32_t>(dataBytes)};
    padding = padBytes(dataBytes);
}

void MATString::serialize(std::ostream& stream) const {
    serializeTagAndChildren(stream);
    dataTag.serialize(stream);
    stream.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(dataBytes));
    writeZeros(stream, padding);
}

// Converts UTF-8 to UTF-16 without ever failing: a byte that does not start a valid sequence is
// taken as the character of the same code, as in Latin-1. A lone byte B5 thus becomes U+00B5.
std::vector<uint16_t> utf8ToUtf16(const std::string& text) {
    std::vector<uint16_t> units;
    // Enough for any input, as no sequence yields more units than it has bytes.
    units.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        // The high bits of the lead byte give the length of the sequence; 0 marks a continuation
        // byte or an impossible lead.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        uint32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        // The sequence must end within the text before its further bytes are read.
        bool valid = length > 0 && i + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        // The smallest code that needs each length. It turns away overlong forms such as C0 80,
        // which would decode to 0; the next line also rejects surrogates and codes above 10FFFF.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            units.push_back(lead);
            // Moves on by a single byte, so that a valid character right after the bad byte is
            // still recognized.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves F600, whose upper ten bits are 3D and lower ten 200, giving the pair
            // D83D DE00.
            code -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(code));
        }
        i += length;
    }
    return units;
}

// ---- cell, struct

MATCell::MATCell(const std::string& name, uint64_t rowCount, uint64_t columnCount)
    : MATBase(MATTag{miMATRIX, 0}), rows(rowCount), columns(columnCount), headerCount(3) {
    children = {boost::shared_ptr<MATFlags>(new MATFlags(mxCELL_CLASS)),
                boost::shared_ptr<MATDimension>(new MATDimension(rows, columns)),
                boost::shared_ptr<MATName>(new MATName(name))};
    // All unset slots share one placeholder object, so a member must be replaced through
    // setMember, not edited in place.
    children.resize(headerCount + rows * columns, makeEmptyArray());
}

MATCell::MATCell(const MATFlags& flags) : MATBase(MATTag{miMATRIX, 0}) {
    children = {boost::shared_ptr<MATFlags>(new MATFlags(flags))};
}

void MATCell::setMember(uint64_t index, MATBasePtr value) {
    // index counts members from 0, past the header children; one beyond the last throws
    // std::out_of_range.
    children.at(headerCount + index) = std::move(value);
}

MATStruct::MATStruct(const std::string& name, uint64_t rowCount, uint64_t columnCount,
                     const std::vector<std::string>& names)
    : MATBase(MATTag{miMATRIX, 0}),
      rows(rowCount),
      columns(columnCount),
      fieldCount(names.size()),
      headerCount(5),
      fieldNames(names) {
    uint64_t width = 1;
    for (const auto& fieldName : names) {
        // One more than the longest name, so that each name keeps a terminating NUL. Without names
        // the width is 1.
        width = std::max<uint64_t>(width, fieldName.size() + 1);
    }
    children = {boost::shared_ptr<MATFlags>(new MATFlags(mxSTRUCT_CLASS)),
                boost::shared_ptr<MATDimension>(new MATDimension(rows, columns)),
                boost::shared_ptr<MATName>(new MATName(name)),
                boost::shared_ptr<MATFieldNameLength>(new MATFieldNameLength(static_cast<int32_t>(width))),
                boost::shared_ptr<MATFieldNames>(new MATFieldNames(width, names))};
    // Each struct element owns fieldCount consecutive slots, all starting as one shared
    // placeholder.
    children.resize(headerCount + rows * columns * fieldCount, makeEmptyArray());
}

MATStruct::MATStruct(const MATFlags& flags) : MATBase(MATTag{miMATRIX, 0}) {
    children = {boost::shared_ptr<MATFlags>(new MATFlags(flags))};
}

void MATStruct::setField(uint64_t row, uint64_t column, uint64_t fieldIndex, MATBasePtr value) {
    // In a 1 x 3 struct with 4 fields, column 2 and field 1 give 5 + 2 * 4 + 1 = 14.
    const uint64_t index = headerCount + (row * columns + column) * fieldCount + fieldIndex;
    // fieldIndex needs its own check: one too large could still fall inside the list, on a slot of
    // the next element.
    if (fieldIndex >= fieldCount || index >= children.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    // value must not be null. It takes the field's name because writeTopLevel may write it as a
    // variable of its own.
    value->updateName(fieldNames[fieldIndex]);
    children[index] = std::move(value);
}

// For a slot not yet set this returns the shared placeholder, so changing the element it points to
// would change the other unset slots too.
const MATBasePtr& MATStruct::field(uint64_t row, uint64_t column, uint64_t fieldIndex) const {
    return children.at(headerCount + (row * columns + column) * fieldCount + fieldIndex);
}

// A struct with fewer than two rows and columns is not written itself: its fields go out one by
// one, each as a separate variable. Larger ones are written whole, as one variable.
void MATStruct::writeTopLevel(std::ostream& stream) const {
    if (rows >= 2 || columns >= 2) {
        serialize(stream);
        return;
    }
    for (uint64_t i = headerCount; i < children.size(); ++i) {
        children[i]->serialize(stream);
    }
}

// The template members are defined in this source file, so other sources can link only against the
// types instantiated here; a new element type needs a line in both lists.
template class MATNumeric<signed char>;
template class MATNumeric<unsigned char>;
template class MATNumeric<short>;
template class MATNumeric<unsigned short>;
template class MATNumeric<int>;
template class MATNumeric<unsigned int>;
template class MATNumeric<float>;
template class MATNumeric<double>;
template class MATNumeric<int64_t>;
template class MATNumeric<uint64_t>;

template class MATArray<signed char>;
template class MATArray<unsigned char>;
template class MATArray<short>;
template class MATArray<unsigned short>;
template class MATArray<int>;
template class MATArray<unsigned int>;
template class MATArray<float>;
template class MATArray<double>;
template class MATArray<int64_t>;
template class MATArray<uint64_t>;

}  // namespace kelvor
