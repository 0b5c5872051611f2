#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "datafile/MATTypes.hpp"

namespace kelvor {

static_assert(std::endian::native == std::endian::little, "MAT files are written in the machine's order");

class MATBase;
using MATBasePtr = boost::shared_ptr<MATBase>;

// One data element of a MAT-file level 5; a parent owns its sub-elements in file order.
class MATBase {
public:
    virtual uint64_t dataSize() const = 0;
    virtual ~MATBase() = default;
    virtual void serialize(std::ostream& stream) const = 0;
    virtual void deserialize(std::istream& stream) = 0;
    virtual void writeTopLevel(std::ostream& stream) const { serialize(stream); }
    virtual void updateName(const std::string&) {}

    // 8 + the content (own data and sub-elements) rounded up to a multiple of 8.
    uint64_t totalSize() const;
    // Fills bytes of every tag below and at this element; raises when a content passes 0xFFFFFFFF bytes.
    void updateSizes();
    // Empties the names of every element more than two levels below the root (depth 0).
    void clearNestedNames(int depth);
    // The 128-byte header and this element as the file's content.
    void writeFile(std::ostream& stream);

    MATTag tag;
    std::vector<MATBasePtr> children;

protected:
    explicit MATBase(MATTag startTag) : tag(startTag) {}
    void serializeTagAndChildren(std::ostream& stream) const;
    // Renames the third sub-element, which must be a MATName.
    void renameNameChild(const std::string& name);
};

class MATFlags : public MATBase {
public:
    MATFlags() : MATBase(MATTag{miUINT32, 0}) {}
    explicit MATFlags(uint32_t word);
    MATFlags(const MATFlags& other) = default;
    MATArrayType_enum arrayClass() const { return static_cast<MATArrayType_enum>(flagsWord & 0xFF); }
    uint64_t dataSize() const override { return 8; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;

    uint32_t flagsWord = 0;
    uint32_t nzmax = 0;
    bool complex = false;
    bool global = false;
    bool logical = false;

    static constexpr uint32_t kComplex = 0x0800;
    static constexpr uint32_t kGlobal = 0x0400;
    static constexpr uint32_t kLogical = 0x0200;
};

class MATDimension : public MATBase {
public:
    MATDimension(uint64_t rowCount = 0, uint64_t columnCount = 0)
        : MATBase(MATTag{miINT32, 0}),
          rows(static_cast<int32_t>(rowCount)),
          columns(static_cast<int32_t>(columnCount)) {}
    uint64_t dataSize() const override { return 8; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;

    int32_t rows;
    int32_t columns;
};

class MATName : public MATBase {
public:
    explicit MATName(const std::string& text = {}) : MATBase(MATTag{miINT8, 0}) { updateName(text); }
    uint64_t dataSize() const override { return name.size(); }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;
    void updateName(const std::string& text) override {
        name = text;
        padding = padBytes(name.size());
    }

    std::string name;
    uint64_t padding = 0;
};

// A bare numeric data element, as the reader finds it.
template <typename T>
class MATNumeric : public MATBase {
public:
    explicit MATNumeric(MATTag readTag) : MATBase(readTag) {}
    uint64_t dataSize() const override { return dataBytes; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;
    // Reads the data of the tag already in tag.
    void readData(std::istream& stream);

    std::vector<T> data;
    uint64_t dataBytes = 0;
    uint64_t padding = 0;
};

class MATFieldNameLength : public MATBase {
public:
    explicit MATFieldNameLength(int32_t length = 0)
        : MATBase(MATTag::small(miINT32, 4, static_cast<uint32_t>(length))), value(length) {}
    uint64_t dataSize() const override { return 0; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;

    int32_t value;
};

class MATFieldNames : public MATBase {
public:
    MATFieldNames(uint64_t width, std::vector<std::string> fieldNames)
        : MATBase(MATTag{miINT8, 0}),
          names(std::move(fieldNames)),
          fieldNameLength(width),
          padding(padBytes(width * names.size())) {}
    uint64_t dataSize() const override { return names.size() * fieldNameLength; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;

    std::vector<std::string> names;
    uint64_t fieldNameLength;
    uint64_t padding;
};

// A numeric array of one of the ten classes, real or complex.
template <typename T>
class MATArray : public MATBase {
public:
    // The empty array: 0 x 0 mxUINT8_CLASS with an empty name, whatever T is.
    MATArray();
    MATArray(const std::string& name, uint64_t rows, uint64_t columns, MATArrayType_enum arrayClass,
             std::vector<T>&& real, std::vector<T>&& imaginary = {});
    // A 1 x 1 array whose value sits in a small data element (uint8 and uint32 scalars).
    MATArray(const std::string& name,
             T value) requires(std::same_as<T, unsigned char> || std::same_as<T, unsigned int>);
    // The reader's start.
    explicit MATArray(const MATFlags& flags);

    uint64_t dataSize() const override;
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;
    void updateName(const std::string& name) override { renameNameChild(name); }
    void assignMatrixData(const std::string& name, uint64_t rows, uint64_t columns,
                          MATArrayType_enum arrayClass);

    bool complex = false;
    MATTag realTag{miUINT8, 0};
    MATTag imagTag{miUINT8, 0};
    std::vector<T> realData;
    std::vector<T> imagData;
    uint64_t realBytes = 0;
    uint64_t imagBytes = 0;
    uint64_t realPadBytes = 0;
    uint64_t imagPadBytes = 0;
};

// The empty array every placeholder and absent value uses.
MATBasePtr makeEmptyArray();

// A 1 x 1 logical scalar (mxUINT8_CLASS with the logical bit), its value in a small data element.
class MATLogicArray : public MATBase {
public:
    MATLogicArray(const std::string& name, bool value);
    uint64_t dataSize() const override { return 8; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;
    void updateName(const std::string& name) override { renameNameChild(name); }

    MATTag dataTag;
};

// A 1 x n char array of UTF-16 code units.
class MATString : public MATBase {
public:
    // The reader's start.
    MATString();
    MATString(const std::string& name, const std::string& utf8Text);
    uint64_t dataSize() const override { return dataBytes + padding + 8; }
    void serialize(std::ostream& stream) const override;
    void deserialize(std::istream& stream) override;
    void updateName(const std::string& name) override { renameNameChild(name); }

    MATTag dataTag{miUINT16, 0};
    std::vector<uint16_t> data;
    uint64_t dataBytes = 0;
    uint64_t padding = 0;
};

// UTF-16 units of a UTF-8 text; a byte that does not start a valid sequence gives its Latin-1 unit.
std::vector<uint16_t> utf8ToUtf16(const std::string& text);

class MATCell : public MATBase {
public:
    MATCell(const std::string& name, uint64_t rowCount, uint64_t columnCount);
    explicit MATCell(const MATFlags& flags);
    uint64_t dataSize() const override { return 0; }
    void serialize(std::ostream& stream) const override { serializeTagAndChildren(stream); }
    void deserialize(std::istream& stream) override;
    void updateName(const std::string& name) override { renameNameChild(name); }
    // Member i in linear order; raises std::out_of_range past the last member.
    void setMember(uint64_t index, MATBasePtr value);

    uint64_t rows = 0;
    uint64_t columns = 0;
    uint64_t headerCount = 1;
};

class MATStruct : public MATBase {
public:
    MATStruct(const std::string& name, uint64_t rowCount, uint64_t columnCount,
              const std::vector<std::string>& names);
    explicit MATStruct(const MATFlags& flags);
    uint64_t dataSize() const override { return 0; }
    void serialize(std::ostream& stream) const override { serializeTagAndChildren(stream); }
    void deserialize(std::istream& stream) override;
    // A struct of at most one element writes its members as variables of their own.
    void writeTopLevel(std::ostream& stream) const override;
    void updateName(const std::string& name) override { renameNameChild(name); }
    // Stores the value and names it after the field; raises std::out_of_range for a bad position.
    void setField(uint64_t row, uint64_t column, uint64_t fieldIndex, MATBasePtr value);
    const MATBasePtr& field(uint64_t row, uint64_t column, uint64_t fieldIndex) const;

    uint64_t rows = 0;
    uint64_t columns = 0;
    uint64_t fieldCount = 0;
    uint64_t headerCount = 1;
    std::vector<std::string> fieldNames;
};

extern template class MATArray<signed char>;
extern template class MATArray<unsigned char>;
extern template class MATArray<short>;
extern template class MATArray<unsigned short>;
extern template class MATArray<int>;
extern template class MATArray<unsigned int>;
extern template class MATArray<float>;
extern template class MATArray<double>;
extern template class MATArray<int64_t>;
extern template class MATArray<uint64_t>;

}  // namespace kelvor
