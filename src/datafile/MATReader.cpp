/*
 * Turns a stream of MAT data into a tree of element objects. readElement reads a tag, inflates
 * compressed data and reads that recursively, or has createElement make the object for the array
 * class or numeric type, which then reads its own content. Cells and structs call readElement
 * again for their members, so depth is counted across all of them in one per-thread counter.
 * Header parts must be read in stream order: flags, dimension, name, then data. After reading,
 * tags and sizes are reset to describe the values held in memory, which may be stored differently
 * from the input.
 */
#include "datafile/MATReader.hpp"

#include <zlib.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <type_traits>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"

namespace kelvor {

namespace {

// Counts the open levels on this thread. A cell or struct takes two, one in readElement and one in
// its own deserialize, and a compressed wrapper takes one more.
thread_local int nesting = 0;

struct NestingGuard {
    NestingGuard() {
        if (++nesting > MATReadLimits::kMaxNesting) {
            // The destructor does not run when a constructor throws, so the count is taken back
            // here; otherwise later reads on this thread would start too deep.
            --nesting;
            BOOST_THROW_EXCEPTION(QOException("MAT elements nested too deeply."));
        }
    }
    ~NestingGuard() { --nesting; }
};

[[noreturn]] void raiseTruncated() {
    BOOST_THROW_EXCEPTION(QOException("Unexpected end of MAT data."));
}

void checkElementBytes(uint64_t bytes) {
    if (bytes > MATReadLimits::kMaxElementBytes) {
        BOOST_THROW_EXCEPTION(
            QOException("MAT element of " + std::to_string(bytes) + " bytes is too large."));
    }
}

// Reads exactly size bytes, growing the target as data arrives so a false count costs no memory.
std::vector<char> readBytes(std::istream& stream, uint64_t size) {
    checkElementBytes(size);
    std::vector<char> bytes;
    constexpr uint64_t kBlock = 1 << 20;
    while (bytes.size() < size) {
        const uint64_t start = bytes.size();
        // A size of 2.5 MiB is read as 1, 1 and 0.5 MiB. A tag that claims 200 MiB over a few
        // bytes of data fails after the first block, with 1 MiB allocated.
        const uint64_t block = std::min<uint64_t>(kBlock, size - start);
        bytes.resize(start + block);
        if (!stream.read(bytes.data() + start, static_cast<std::streamsize>(block))) {
            raiseTruncated();
        }
    }
    return bytes;
}

// Moves past the fill bytes after a data block so that the next tag starts where it is expected.
// Missing padding counts as truncated data, even after the last element.
void skipPadding(std::istream& stream, uint64_t bytes) {
    const uint64_t pad = padBytes(bytes);
    char ignored[8];
    if (pad > 0 && !stream.read(ignored, static_cast<std::streamsize>(pad))) {
        raiseTruncated();
    }
}

// The raw data of a tag: the small-form word, or the bytes that follow with their padding.
std::vector<char> readTagData(std::istream& stream, const MATTag& tag) {
    // A small-form tag carries its data in its own word, so nothing more is read from the stream
    // and there is no padding. The cap at 4 keeps the copy inside that word whatever count the tag
    // gives.
    if (tag.compressed) {
        std::vector<char> bytes(std::min<uint32_t>(tag.bytes, 4));
        std::memcpy(bytes.data(), &tag.smallData, bytes.size());
        return bytes;
    }
    std::vector<char> bytes = readBytes(stream, tag.bytes);
    skipPadding(stream, tag.bytes);
    return bytes;
}

// Reinterprets the bytes as stored type S and converts each value to T. A tail too short for a
// whole S is dropped: 10 bytes of int32 give two values. The copy through memcpy avoids reading S
// at an unaligned address.
template <typename S, typename T>
void convertValues(const std::vector<char>& bytes, std::vector<T>& values) {
    const std::size_t n = bytes.size() / sizeof(S);
    values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        S value;
        std::memcpy(&value, bytes.data() + i * sizeof(S), sizeof(S));
        if constexpr (std::is_floating_point_v<S> && std::is_integral_v<T>) {
            // A stored floating value that the element's integer type cannot hold (or NaN) is refused:
            // converting it would be undefined.
            const S upper = std::ldexp(S{1}, std::numeric_limits<T>::digits);
            const S lower = std::is_signed_v<T> ? -upper : S{0};
            // Written as a negated range test because every comparison with NaN is false, which
            // makes NaN fail here as well.
            if (!(value >= lower && value < upper)) {
                BOOST_THROW_EXCEPTION(QOAPIException("A stored value does not fit the type of its element."));
            }
        }
        values[i] = static_cast<T>(value);
    }
}

// The values of a numeric data element converted to T.
template <typename T>
std::vector<T> readValues(std::istream& stream, const MATTag& tag) {
    // Arrays of double accept just these five storage types. The check comes before the data is
    // read, and it also refuses types such as miINT8 that the switch below converts for other T.
    if constexpr (std::is_same_v<T, double>) {
        switch (tag.type) {
            case miUINT8:
            case miINT16:
            case miUINT16:
            case miINT32:
            case miDOUBLE:
                break;
            default:
                BOOST_THROW_EXCEPTION(QOAPIException("Unsupported compression method of double values."));
        }
    }
    const std::vector<char> bytes = readTagData(stream, tag);
    std::vector<T> values;
    // The stored type, not T, decides how the bytes are split, since a writer may store values in
    // a narrower type: a double array kept as miUINT8 in 3 bytes yields three doubles.
    switch (tag.type) {
        case miINT8:
            convertValues<int8_t>(bytes, values);
            break;
        case miUINT8:
            convertValues<uint8_t>(bytes, values);
            break;
        case miINT16:
            convertValues<int16_t>(bytes, values);
            break;
        case miUINT16:
            convertValues<uint16_t>(bytes, values);
            break;
        case miINT32:
            convertValues<int32_t>(bytes, values);
            break;
        case miUINT32:
            convertValues<uint32_t>(bytes, values);
            break;
        case miSINGLE:
            convertValues<float>(bytes, values);
            break;
        case miDOUBLE:
            convertValues<double>(bytes, values);
            break;
        case miINT64:
            convertValues<int64_t>(bytes, values);
            break;
        case miUINT64:
            convertValues<uint64_t>(bytes, values);
            break;
        default:
            BOOST_THROW_EXCEPTION(QOException("Not supported data type for numeric element."));
    }
    return values;
}

// For sub-elements whose type is fixed by their position; the child reads its own tag, so the
// stream must stand right before it.
template <typename E>
boost::shared_ptr<E> readChild(std::istream& stream) {
    boost::shared_ptr<E> child(new E());
    child->deserialize(stream);
    return child;
}

uint64_t elementCount(const MATDimension& dimension) {
    // Must come before the casts, which would turn -1 into a huge count. Two non-negative 32-bit
    // values cannot overflow the 64-bit product.
    if (dimension.rows < 0 || dimension.columns < 0) {
        BOOST_THROW_EXCEPTION(QOException("Negative MAT array dimension."));
    }
    return static_cast<uint64_t>(dimension.rows) * static_cast<uint64_t>(dimension.columns);
}

}  // namespace

// ---- tags and header sub-elements

void MATFlags::deserialize(std::istream& stream) {
    tag.deserialize(stream);
    const std::vector<char> bytes = readTagData(stream, tag);
    // Two 32-bit words are needed, the flag word and nzmax; extra bytes are ignored.
    if (bytes.size() < 8) {
        BOOST_THROW_EXCEPTION(QOException("Malformed MAT array flags."));
    }
    std::memcpy(&flagsWord, bytes.data(), 4);
    std::memcpy(&nzmax, bytes.data() + 4, 4);
    // Unpacked from the flag word, which also holds the array class that createElement switches
    // on.
    complex = flagsWord & kComplex;
    global = flagsWord & kGlobal;
    logical = flagsWord & kLogical;
    QO_LOG(logging::status) << "Deserialized MATFlags: Type: " << arrayClass() << ", complex: " << complex
                            << ", global: " << global << ", logical: " << logical << ".";
}

void MATDimension::deserialize(std::istream& stream) {
    QO_LOG(logging::status) << "Deserializing MATDimensions.";
    tag.deserialize(stream);
    const std::vector<char> bytes = readTagData(stream, tag);
    // Eight bytes are exactly two 32-bit sizes. A three-dimensional array has 12 bytes here and is
    // refused.
    if (bytes.size() != 8) {
        BOOST_THROW_EXCEPTION(QOException("Only two-dimensional MAT arrays are supported."));
    }
    std::memcpy(&rows, bytes.data(), 4);
    std::memcpy(&columns, bytes.data() + 4, 4);
}

void MATName::deserialize(std::istream& stream) {
    QO_LOG(logging::status) << "Deserializing MATName.";
    tag.deserialize(stream);
    const std::vector<char> bytes = readTagData(stream, tag);
    name.assign(bytes.begin(), bytes.end());
    // A short name can sit inside the tag word and then has no padding; an empty name simply gives
    // no bytes.
    padding = tag.compressed ? 0 : padBytes(tag.bytes);
}

// Reads tag and data. readElement calls readData directly instead, because it has already consumed
// the tag to choose T.
template <typename T>
void MATNumeric<T>::deserialize(std::istream& stream) {
    tag.deserialize(stream);
    readData(stream);
}

template <typename T>
void MATNumeric<T>::readData(std::istream& stream) {
    QO_LOG(logging::status) << "Deserializing MATNumeric.";
    tag.valueSize();
    data = readValues<T>(stream, tag);
    // Kept consistent with the values actually read, so the element writes back as it is held.
    if (tag.compressed) {
        uint32_t word = 0;
        if (!data.empty()) {
            // Copies no more than the values occupy: a single uint8 sets one byte and leaves the
            // others zero, two int16 fill the word.
            std::memcpy(&word, data.data(), std::min<std::size_t>(4, data.size() * sizeof(T)));
        }
        tag = MATTag::small(static_cast<MATDataType_enum>(tag.type),
                            static_cast<uint32_t>(data.size() * sizeof(T)), word);
        dataBytes = 0;
    } else {
        // Counts whole values only, so 10 input bytes of miINT32 read as int leave two values and
        // a tag of 8 bytes. Padding is then worked out from this size, not from the one in the
        // stream.
        dataBytes = data.size() * sizeof(T);
        tag.bytes = static_cast<uint32_t>(dataBytes);
    }
    padding = tag.compressed ? 0 : padBytes(dataBytes);
}

void MATFieldNameLength::deserialize(std::istream& stream) {
    tag.deserialize(stream);
    tag.valueSize();
    const std::vector<int32_t> values = readValues<int32_t>(stream, tag);
    // Only the first value counts. Empty data gives 0, which MATStruct refuses along with negative
    // lengths.
    value = values.empty() ? 0 : values.front();
    // Rebuilt as a small-form int32 whatever the input used, so the tag matches the value held.
    tag = MATTag::small(miINT32, 4, static_cast<uint32_t>(value));
    QO_LOG(logging::status) << "Deserialized MATFieldNameLength: " << value << ".";
}

void MATFieldNames::deserialize(std::istream& stream) {
    tag.deserialize(stream);
    // With a length of 0 the loop below would never advance.
    if (fieldNameLength == 0) {
        BOOST_THROW_EXCEPTION(QOException("MAT field name length 0."));
    }
    const std::vector<char> bytes = readTagData(stream, tag);
    names.clear();
    QO_LOG(logging::status) << "Deserialized MATFieldNames.";
    // Names lie in slots of equal width: 96 bytes with a length of 32 give three names. A
    // remainder shorter than one slot is ignored.
    for (uint64_t offset = 0; offset + fieldNameLength <= bytes.size(); offset += fieldNameLength) {
        const char* start = bytes.data() + offset;
        // A name may fill its whole slot with no terminator, so the search for the end stops at
        // the slot width.
        names.emplace_back(start, strnlen(start, fieldNameLength));
        QO_LOG(logging::status) << names.back();
    }
    padding = padBytes(tag.bytes);
}

// ---- arrays

template <typename T>
void MATArray<T>::deserialize(std::istream& stream) {
    // The flags have already been read by readElement, so the stream stands at the dimension.
    QO_LOG(logging::status) << "Deserializing MATArray.";
    auto dimension = readChild<MATDimension>(stream);
    children.push_back(dimension);
    children.push_back(readChild<MATName>(stream));
    const uint64_t n = elementCount(*dimension);
    // Used for the real and then the imaginary part. Each part has its own tag and may use its own
    // storage type.
    auto readPart = [&](MATTag& partTag, std::vector<T>& values, uint64_t& bytes, uint64_t& pad) {
        partTag.deserialize(stream);
        values = readValues<T>(stream, partTag);
        // The data must supply exactly rows times columns values, so code that indexes by
        // dimension stays inside the vector.
        if (values.size() != n) {
            BOOST_THROW_EXCEPTION(QOException("MAT array data does not match its dimensions."));
        }
        // Size in memory, not in the stream: three doubles stored as miUINT8 take 3 bytes there
        // and 24 here.
        bytes = n * sizeof(T);
        pad = padBytes(bytes);
        // Kept as read values are written back in their own type.
        partTag = MATTag{storageOfClass(matClassOf<T>()).type, static_cast<uint32_t>(bytes)};
    };
    readPart(realTag, realData, realBytes, realPadBytes);
    // The imaginary part follows the real one directly, and only when the complex flag is set;
    // reading it otherwise would consume the next element.
    if (complex) {
        readPart(imagTag, imagData, imagBytes, imagPadBytes);
    }
}

void MATLogicArray::deserialize(std::istream&) {
    QO_LOG(logging::status) << "Deserializing MATLogicArray.";
}

void MATString::deserialize(std::istream& stream) {
    QO_LOG(logging::status) << "Deserializing MATString.";
    auto dimension = readChild<MATDimension>(stream);
    children.push_back(dimension);
    children.push_back(readChild<MATName>(stream));
    dataTag.deserialize(stream);
    // Copied because the branch below overwrites the type in dataTag while the choice depends on
    // the original one.
    const MATTag stored = dataTag;
    if (stored.type == miUINT16 || stored.type == miUTF16 || stored.type == miINT16) {
        // readValues has no case for miUTF16, so all three 16-bit types are relabelled before the
        // call and their bits taken as UTF-16 units.
        dataTag.type = miUINT16;
        data = readValues<uint16_t>(stream, dataTag);
    } else if (stored.type == miUTF8 || stored.type == miUINT8 || stored.type == miINT8) {
        const std::vector<char> bytes = readTagData(stream, stored);
        // The number of units can be smaller than the number of stored bytes: a two-byte UTF-8
        // character such as é becomes one unit.
        data = utf8ToUtf16(std::string(bytes.begin(), bytes.end()));
    } else {
        BOOST_THROW_EXCEPTION(QOException("Not supported data type for char array."));
    }
    // From here on the text is described as UTF-16, two bytes a unit, whichever form was read.
    dataBytes = 2 * data.size();
    dataTag = MATTag{miUINT16, static_cast<uint32_t>(dataBytes)};
    padding = padBytes(dataBytes);
}

void MATCell::deserialize(std::istream& stream) {
    QO_LOG(logging::status) << "Deserializing MATCell.";
    NestingGuard guard;
    auto dimension = readChild<MATDimension>(stream);
    children.push_back(dimension);
    children.push_back(readChild<MATName>(stream));
    // Counts the flags as well as the dimension and name added above; the members in children
    // start after these.
    headerCount = 3;
    // The clamp only keeps the casts meaningful, as elementCount raises for a negative size right
    // after.
    rows = static_cast<uint64_t>(std::max(dimension->rows, 0));
    columns = static_cast<uint64_t>(std::max(dimension->columns, 0));
    const uint64_t n = elementCount(*dimension);
    for (uint64_t i = 0; i < n; ++i) {
        MATBasePtr member = readElement(stream);
        // readElement can return an empty pointer. An empty array takes its place, so that
        // children holds no null and member i stays at headerCount + i.
        children.push_back(member ? member : makeEmptyArray());
    }
}

void MATStruct::deserialize(std::istream& stream) {
    QO_LOG(logging::status) << "Deserializing MATStruct.";
    NestingGuard guard;
    auto dimension = readChild<MATDimension>(stream);
    children.push_back(dimension);
    children.push_back(readChild<MATName>(stream));
    auto length = readChild<MATFieldNameLength>(stream);
    children.push_back(length);
    // Checked before the cast to unsigned, where -1 would become an enormous slot width.
    if (length->value <= 0) {
        BOOST_THROW_EXCEPTION(QOException("MAT field name length " + std::to_string(length->value) + "."));
    }
    auto names =
        boost::shared_ptr<MATFieldNames>(new MATFieldNames(static_cast<uint64_t>(length->value), {}));
    names->deserialize(stream);
    children.push_back(names);
    // Flags, dimension, name, field name length and field names.
    headerCount = 5;
    fieldNames = names->names;
    // Taken from the names actually read, so it matches the number of elements expected for each
    // struct below.
    fieldCount = fieldNames.size();
    rows = static_cast<uint64_t>(std::max(dimension->rows, 0));
    columns = static_cast<uint64_t>(std::max(dimension->columns, 0));
    // Members are stored struct by struct, with all fields of one before the next. For a 1x2
    // struct with fields a and b the order is a0, b0, a1, b1, and b1 is child 5 + 1 * 2 + 1 = 8.
    const uint64_t n = elementCount(*dimension);
    for (uint64_t i = 0; i < n; ++i) {
        for (uint64_t k = 0; k < fieldCount; ++k) {
            MATBasePtr member = readElement(stream);
            children.push_back(member ? member : makeEmptyArray());
        }
    }
}

// ---- elements

MATBasePtr createElement(const MATFlags& flags) {
    // Picks the type from the class in the flag word. The object has no dimension, name or data
    // until its deserialize runs. Classes with no case here, such as sparse arrays, raise.
    switch (flags.arrayClass()) {
        case mxCELL_CLASS:
            return MATBasePtr(new MATCell(flags));
        case mxSTRUCT_CLASS:
            return MATBasePtr(new MATStruct(flags));
        case mxCHAR_CLASS: {
            auto text = boost::shared_ptr<MATString>(new MATString());
            // MATString is built without flags, so its child list is replaced by a copy of the
            // ones read; deserialize then appends dimension and name after them.
            text->children = {boost::shared_ptr<MATFlags>(new MATFlags(flags))};
            return text;
        }
        case mxDOUBLE_CLASS:
            return MATBasePtr(new MATArray<double>(flags));
        case mxSINGLE_CLASS:
            return MATBasePtr(new MATArray<float>(flags));
        case mxINT8_CLASS:
            return MATBasePtr(new MATArray<signed char>(flags));
        case mxUINT8_CLASS:
            return MATBasePtr(new MATArray<unsigned char>(flags));
        case mxINT16_CLASS:
            return MATBasePtr(new MATArray<short>(flags));
        case mxUINT16_CLASS:
            return MATBasePtr(new MATArray<unsigned short>(flags));
        case mxINT32_CLASS:
            return MATBasePtr(new MATArray<int>(flags));
        case mxUINT32_CLASS:
            return MATBasePtr(new MATArray<unsigned int>(flags));
        case mxINT64_CLASS:
            return MATBasePtr(new MATArray<int64_t>(flags));
        case mxUINT64_CLASS:
            return MATBasePtr(new MATArray<uint64_t>(flags));
        default:
            BOOST_THROW_EXCEPTION(QOException("Not yet implemented."));
    }
}

// The value types here must stay in step with the switch in readElement, which casts the result
// back to the same MATNumeric type.
MATBasePtr createElement(const MATTag& tag) {
    switch (tag.type) {
        case miINT8:
            return MATBasePtr(new MATNumeric<signed char>(tag));
        case miUINT8:
            return MATBasePtr(new MATNumeric<unsigned char>(tag));
        case miINT16:
            return MATBasePtr(new MATNumeric<short>(tag));
        case miUINT16:
            return MATBasePtr(new MATNumeric<unsigned short>(tag));
        case miINT32:
            return MATBasePtr(new MATNumeric<int>(tag));
        case miUINT32:
            return MATBasePtr(new MATNumeric<unsigned int>(tag));
        case miSINGLE:
            return MATBasePtr(new MATNumeric<float>(tag));
        case miDOUBLE:
            return MATBasePtr(new MATNumeric<double>(tag));
        case miINT64:
            return MATBasePtr(new MATNumeric<int64_t>(tag));
        case miUINT64:
            return MATBasePtr(new MATNumeric<uint64_t>(tag));
        default:
            BOOST_THROW_EXCEPTION(QOException("Not yet implemented."));
    }
}

void decompressVector(const std::vector<char>& input, std::vector<char>& output, uint64_t limit) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        BOOST_THROW_EXCEPTION(QOAPIException("InflateInit failed while decompressing."));
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    char buffer[32768];
    int result = Z_OK;
    uint64_t inflated = 0;
    // Inflates in pieces of up to 32768 bytes: 70000 bytes come out as 32768, 32768 and 4464. The
    // loop ends at the end of the stream or on an error; input that stops early makes inflate
    // report a lack of progress, which is raised below.
    while (result == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof(buffer);
        result = inflate(&zs, Z_NO_FLUSH);
        const uint64_t produced = sizeof(buffer) - zs.avail_out;
        inflated += produced;
        // Tested before the piece is appended, so output never grows by more than the limit. Only
        // bytes from this call count, not what output held before.
        if (inflated > limit) {
            // z_stream has no destructor, so its memory must be released by hand before the throw.
            inflateEnd(&zs);
            BOOST_THROW_EXCEPTION(
                QOException("Compressed MAT element inflates beyond " + std::to_string(limit) + " bytes."));
        }
        output.insert(output.end(), buffer, buffer + produced);
    }
    // Copied while the stream is still open, since inflateEnd discards its state.
    const std::string message = zs.msg ? zs.msg : "";
    inflateEnd(&zs);
    if (result != Z_STREAM_END) {
        BOOST_THROW_EXCEPTION(
            QOAPIException("Error during zlib decompression: (" + std::to_string(result) + ") " + message));
    }
}

MATBasePtr readElement(std::istream& stream) {
    NestingGuard guard;
    MATTag tag;
    tag.deserialize(stream);
    // The data word was consumed with the tag, so the stream already stands at the next element.
    if (tag.compressed) {
        return {};
    }
    if (tag.type == miCOMPRESSED) {
        // Compressed elements are not padded: scipy, Octave and MATLAB start the next tag right after.
        const std::vector<char> packed = readBytes(stream, tag.bytes);
        std::vector<char> inflatedBytes;
        decompressVector(packed, inflatedBytes);
        QO_LOG(logging::status) << "Decompressed data from size " << packed.size() << " to "
                                << inflatedBytes.size();
        // A stream of its own keeps the inner elements from reading past the inflated bytes into
        // what follows in the outer stream.
        std::istringstream inner(std::string(inflatedBytes.begin(), inflatedBytes.end()));
        MATBasePtr last;
        while (inner.peek() != std::char_traits<char>::eof()) {
            // Every element in the block is read, so an error in any of them is raised, but only
            // the last is returned. A block that inflates to nothing gives an empty pointer.
            last = readElement(inner);
        }
        return last;
    }
    if (tag.type == miMATRIX) {
        // An array of zero bytes is a complete empty array with no flags after it; reading on
        // would take the next element's bytes for flags.
        if (tag.bytes == 0) {
            return makeEmptyArray();
        }
        // Flags come first because the class in them decides which type reads the rest.
        MATFlags flags;
        flags.deserialize(stream);
        MATBasePtr element = createElement(flags);
        element->tag = tag;
        element->deserialize(stream);
        return element;
    }
    // Raises for a type without a case, so the default branch of the switch below is not reached.
    MATBasePtr element = createElement(tag);
    static_cast<void>(tag.valueSize());
    // Takes the concrete type, as each MATNumeric has its own readData. The static casts below are
    // valid because createElement chose the object from this same tag type; a new numeric type
    // needs a case in both places.
    auto readNumeric = [&](auto* numeric) { numeric->readData(stream); };
    switch (tag.type) {
        case miINT8:
            readNumeric(static_cast<MATNumeric<signed char>*>(element.get()));
            break;
        case miUINT8:
            readNumeric(static_cast<MATNumeric<unsigned char>*>(element.get()));
            break;
        case miINT16:
            readNumeric(static_cast<MATNumeric<short>*>(element.get()));
            break;
        case miUINT16:
            readNumeric(static_cast<MATNumeric<unsigned short>*>(element.get()));
            break;
        case miINT32:
            readNumeric(static_cast<MATNumeric<int>*>(element.get()));
            break;
        case miUINT32:
            readNumeric(static_cast<MATNumeric<unsigned int>*>(element.get()));
            break;
        case miSINGLE:
            readNumeric(static_cast<MATNumeric<float>*>(element.get()));
            break;
        case miDOUBLE:
            readNumeric(static_cast<MATNumeric<double>*>(element.get()));
            break;
        case miINT64:
            readNumeric(static_cast<MATNumeric<int64_t>*>(element.get()));
            break;
        case miUINT64:
            readNumeric(static_cast<MATNumeric<uint64_t>*>(element.get()));
            break;
        default:
            break;
    }
    return element;
}

// The template bodies are defined in this source file, so other files can link against them only
// for the types instantiated here. A new value type needs a line below.
#define KELVOR_MAT_READERS(T)                                \
    template void MATNumeric<T>::deserialize(std::istream&); \
    template void MATNumeric<T>::readData(std::istream&);    \
    template void MATArray<T>::deserialize(std::istream&);
KELVOR_MAT_READERS(signed char)
KELVOR_MAT_READERS(unsigned char)
KELVOR_MAT_READERS(short)
KELVOR_MAT_READERS(unsigned short)
KELVOR_MAT_READERS(int)
KELVOR_MAT_READERS(unsigned int)
KELVOR_MAT_READERS(float)
KELVOR_MAT_READERS(double)
KELVOR_MAT_READERS(int64_t)
KELVOR_MAT_READERS(uint64_t)
#undef KELVOR_MAT_READERS

}  // namespace kelvor
