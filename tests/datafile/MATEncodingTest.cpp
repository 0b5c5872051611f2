/*
 * Pins the byte encoding of single MAT elements and of small complete files. Elements are built by
 * hand, serialized, and compared with words written out as type, size and content. The tests rely
 * on two properties throughout: content is padded to 8 bytes, and values of up to 4 bytes may sit
 * inside the tag itself. Errors are checked as well, including that a refused file leaves the
 * stream untouched.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "DataFileTestSupport.hpp"
#include "base/Exception.hpp"
#include "datafile/MATElements.hpp"

namespace kelvor::test {
namespace {

TEST(MATEncoding, EmptyArrayIs56BytesWhateverItsType) {
    // The outer size 48 leaves out its own 8-byte tag, hence 56 bytes. Even the array of doubles
    // is written with class 9 and byte data, so the element type does not show when there is no
    // content.
    const std::string expected = words({14, 48, 6, 8, 9, 0, 5, 8, 0, 0, 1, 0, 2, 0});
    MATArray<unsigned char> bytes;
    MATArray<double> doubles;
    EXPECT_EQ(serialized(bytes), expected);
    EXPECT_EQ(serialized(doubles), expected);
}

TEST(MATEncoding, RootStructWritesItsFieldsAsVariables) {
    // The 200-byte file: header and the variable x = 2.0.
    MATStruct root("", 1, 1, {"x"});
    root.setField(0, 0, 0, MATBasePtr(new MATArray<double>("", 1, 1, mxDOUBLE_CLASS, {2.0})));
    const std::string file = fileOf(root);
    ASSERT_EQ(file.size(), 200u);
    // The text takes 38 characters and is filled with spaces up to 124. Version and byte order
    // mark complete the 128-byte header.
    EXPECT_EQ(file.substr(0, 38), "MATLAB 5.0 MAT-file, Created by doRUZO");
    EXPECT_EQ(file.substr(38, 86), std::string(86, ' '));
    EXPECT_EQ(file.substr(124, 4), std::string("\x00\x01IM", 4));
    const double two = 2.0;
    // The root is not written itself; its field becomes a variable that takes the field's name.
    // Flags, dimensions, name and data need 16 bytes each, which makes the size 64 and, with tag
    // and header, 200 bytes in all.
    const std::string variable = words({14, 64, 6, 8, 6, 0, 5, 8, 1, 1, 1, 1}) +
                                 std::string("x\0\0\0\0\0\0\0", 8) + words({9, 8}) +
                                 std::string(reinterpret_cast<const char*>(&two), 8);
    EXPECT_EQ(file.substr(128), variable);
}

TEST(MATEncoding, RootWithoutFieldsWritesTheHeaderOnly) {
    MATStruct root("", 1, 1, {});
    EXPECT_EQ(fileOf(root).size(), 128u);
}

TEST(MATEncoding, DoubleParts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> real;
        std::vector<double> imaginary;
        uint32_t realType;
        uint32_t imagType;
        bool complex;
    };
    // Data made up of zeros shrinks to one byte per value, and -0.0 counts as zero. NaN does not
    // equal zero, so a single one keeps the whole part as doubles. The two parts are decided
    // separately.
    const Case cases[] = {
        {"zeros are stored as bytes", {0.0, -0.0, 0.0}, {}, miUINT8, miUINT8, false},
        {"one NaN keeps doubles", {0.0, nan, 0.0}, {}, miDOUBLE, miUINT8, false},
        {"zero imaginary part as bytes", {1.0, 2.0}, {0.0, 0.0}, miDOUBLE, miUINT8, true},
        {"empty imaginary part is real", {1.0}, {}, miDOUBLE, miUINT8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MATArray<double> array("v", 1, c.real.size(), mxDOUBLE_CLASS, std::vector<double>(c.real),
                               std::vector<double>(c.imaginary));
        EXPECT_EQ(array.realTag.type, c.realType);
        EXPECT_EQ(array.complex, c.complex);
        EXPECT_EQ(as<MATFlags>(array.children[0]).flagsWord, mxDOUBLE_CLASS | (c.complex ? 0x800u : 0u));
        if (c.complex) {
            EXPECT_EQ(array.imagTag.type, c.imagType);
        }
        // The content must match the size the tag announces.
        const std::string bytes = serialized(array);
        EXPECT_EQ(bytes.size(), array.totalSize());
        EXPECT_EQ(bytes.size() % 8, 0u);
    }
    MATArray<double> zeros("", 1, 3, mxDOUBLE_CLASS, {0.0, 0.0, 0.0});
    // Tag, flags, dimensions and an empty name fill the first 48 bytes, so the data starts there:
    // three zero bytes, padded to eight.
    EXPECT_EQ(serialized(zeros).substr(48), words({2, 3}) + std::string(8, '\0'));
}

TEST(MATEncoding, NamesFieldNamesAndSmallElements) {
    MATName three("abc");
    // A name keeps its full 8-byte tag even if it would fit into the small form. Eight characters
    // need no padding.
    EXPECT_EQ(serialized(three), words({1, 3}) + std::string("abc\0\0\0\0\0", 8));
    MATName eight("abcdefgh");
    EXPECT_EQ(serialized(eight).size(), 16u);

    MATStruct twoFields("", 1, 1, {"a", "freq"});
    ASSERT_EQ(twoFields.children.size(), 7u);
    // Fields not yet set share one empty element.
    EXPECT_EQ(twoFields.children[5], twoFields.children[6]);
    // The longest name, "freq", plus its closing zero gives 5 bytes for each name, so two names
    // take 10 bytes, padded to 16.
    EXPECT_EQ(serialized(*twoFields.children[3]), std::string("\x05\x00\x04\x00\x05\x00\x00\x00", 8));
    EXPECT_EQ(serialized(*twoFields.children[4]),
              words({1, 10}) + std::string("a\0\0\0\0freq\0", 10) + std::string(6, '\0'));

    MATLogicArray flag("", true);
    // Bit 0x200 marks a logical array, on top of class 9.
    EXPECT_EQ(as<MATFlags>(flag.children[0]).flagsWord, 0x209u);
    EXPECT_EQ(serialized(flag).substr(48), std::string("\x02\x00\x01\x00\x01\x00\x00\x00", 8));

    MATArray<unsigned int> small("", 7u);
    // The small form packs the size 4 and the type 6 into one word, followed by the value.
    EXPECT_EQ(serialized(small).substr(48), words({0x00040006, 7}));
    EXPECT_EQ(small.totalSize(), 56u);
}

TEST(MATEncoding, TextsAreUtf16FromUtf8) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint16_t> units;
    };
    // Bytes that are not valid UTF-8 are taken one by one as Latin-1. A character outside the BMP
    // needs two units: U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00.
    const Case cases[] = {
        {"ascii", "Hz", {'H', 'z'}},
        {"degree Celsius",
         "\xC2\xB0"
         "C",
         {0x00B0, 'C'}},
        {"invalid byte is Latin-1", "\xE4", {0x00E4}},
        {"outside the BMP", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"overlong form is not decoded", "\xC0\xAF", {0x00C0, 0x00AF}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MATString text("", c.text);
        EXPECT_EQ(text.data, c.units);
        EXPECT_EQ(dimensionsOf(MATBasePtr(new MATString("", c.text))),
                  std::make_pair(1, static_cast<int32_t>(c.units.size())));
        EXPECT_EQ(serialized(text).size() % 8, 0u);
    }
}

TEST(MATEncoding, NamesBelowTheTopLevelAreEmptied) {
    // root (1 x 1) -> variable "dev" (1 x 2 struct) -> field "sample" -> its array.
    MATStruct root("", 1, 1, {"dev"});
    auto dev = boost::shared_ptr<MATStruct>(new MATStruct("", 1, 2, {"sample"}));
    auto inner = boost::shared_ptr<MATStruct>(new MATStruct("", 1, 1, {"x"}));
    inner->setField(0, 0, 0, MATBasePtr(new MATArray<double>("", 1, 1, mxDOUBLE_CLASS, {1.0})));
    dev->setField(0, 0, 0, inner);
    root.setField(0, 0, 0, dev);
    // Run for its side effect only: writing the file sets the names that are checked below.
    fileOf(root);
    EXPECT_EQ(nameOf(dev), "dev");
    EXPECT_EQ(nameOf(inner), "");
    EXPECT_EQ(nameOf(inner->field(0, 0, 0)), "");
}

TEST(MATEncoding, StructErrors) {
    MATStruct record("", 1, 2, {"a"});
    // The struct has columns 0 and 1 and only field 0, so each call is one past the end.
    EXPECT_THROW(record.setField(0, 2, 0, makeEmptyArray()), std::out_of_range);
    EXPECT_THROW(record.setField(0, 0, 1, makeEmptyArray()), std::out_of_range);
    MATArray<double> broken("", 1, 1, mxDOUBLE_CLASS, {1.0});
    // Puts the dimensions where the name belongs, so updateName finds an element of the wrong
    // class.
    broken.children[2] = broken.children[1];
    EXPECT_THROW(broken.updateName("x"), QOException);
    EXPECT_THROW(MATArray<double>("", 1, 1, mxCELL_CLASS, {1.0}), QOException);
}

TEST(MATEncoding, ContentOver4GiBIsRefused) {
    // A fake array announcing more data than the 32-bit size can hold, without allocating it.
    MATArray<double> huge("", 1, 1, mxDOUBLE_CLASS, {1.0});
    // This is 2^32, one more than a 32-bit size can express.
    huge.realBytes = 0x100000000ull;
    MATStruct root("", 1, 1, {"huge"});
    root.setField(0, 0, 0, MATBasePtr(new MATArray<double>(huge)));
    std::ostringstream out;
    EXPECT_THROW(root.writeFile(out), QOException);
    // The sizes are checked before the first byte goes out, so not even the header is written.
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace kelvor::test
