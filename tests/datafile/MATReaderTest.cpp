/*
 * Checks the MAT reader against three kinds of input: files saved by scipy and octave, files the
 * writer produces here, and elements put together by hand from 32-bit words. Whole files go
 * through readVariables, which drops the file header and calls readElement until the stream is
 * used up. The handmade cases give a stream holding a single element straight to readElement or to
 * one type's deserialize. Malformed input has to end in a QOException, and data that was accepted
 * has to serialize to exactly the bytes the held values need.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "DataFileTestSupport.hpp"
#include "base/Exception.hpp"
#include "datafile/MATReader.hpp"
#include "support/CheckoutPaths.hpp"

namespace kelvor::test {
namespace {

const std::string kDataFolder = sourceDir().string() + "/tests/datafile/data/";

// The top-level variables of a MAT file by name.
std::map<std::string, MATBasePtr> readVariables(const std::string& bytes) {
    // A MAT file starts with a 128-byte header, and the elements follow it. For input shorter than
    // that, substr throws std::out_of_range.
    std::istringstream in(bytes.substr(128));
    std::map<std::string, MATBasePtr> variables;
    // Each readElement call has to consume its element together with any padding, or the next
    // round would start in the middle of data.
    while (in.peek() != std::char_traits<char>::eof()) {
        MATBasePtr element = readElement(in);
        // A repeated name replaces the earlier entry, so the map's size counts distinct names.
        variables[nameOf(element)] = element;
    }
    return variables;
}

// Narrows each 16-bit unit to one char, which keeps ASCII text intact. A unit such as 0xB0 would
// not come out as UTF-8, so the degree sign test below compares the units themselves.
std::string textOf(const MATBasePtr& element) {
    const auto& units = as<MATString>(element).data;
    return std::string(units.begin(), units.end());
}

TEST(MATReader, ReadsFilesOfScipyAndOctave) {
    for (const char* name : {"scipy_plain.mat", "scipy_zipped.mat", "octave_v7.mat"}) {
        SCOPED_TRACE(name);
        auto variables = readVariables(fileBytes(kDataFolder + name));
        // A failed ASSERT leaves the whole test, so the files after it in the list are not tried.
        ASSERT_EQ(variables.size(), 3u);
        EXPECT_EQ(as<MATArray<double>>(variables["x"]).realData, (std::vector<double>{1, 2, 3}));
        const auto& s = as<MATStruct>(variables["s"]);
        ASSERT_EQ(s.fieldNames, (std::vector<std::string>{"a", "name"}));
        EXPECT_EQ(as<MATArray<unsigned short>>(s.field(0, 0, 0)).realData, std::vector<unsigned short>{7});
        EXPECT_EQ(textOf(s.field(0, 0, 1)), "Hz");
        const auto& c = as<MATCell>(variables["c"]);
        // The first three children are the flags, the dimensions and the name, so the contents
        // begin at index 3 and two cells give 3 + 2 = 5 children.
        ASSERT_EQ(c.children.size(), 5u);
        EXPECT_EQ(as<MATArray<double>>(c.children[3]).realData, std::vector<double>{5});
        EXPECT_EQ(textOf(c.children[4]), "ab");
    }
}

TEST(MATReader, ReadsWhatTheWriterWrites) {
    // The fields of the root struct come back as the top-level variables of the file.
    MATStruct root("", 1, 1, {"z", "flag", "unit", "cells"});
    root.setField(0, 0, 0, MATBasePtr(new MATArray<double>("", 1, 2, mxDOUBLE_CLASS, {1, 0}, {0, -2})));
    root.setField(0, 0, 1, MATBasePtr(new MATLogicArray("", true)));
    // The literal is split because C is a hex digit and would otherwise be taken into the escape.
    // The two UTF-8 bytes C2 B0 are read back as the single unit 0xB0.
    root.setField(0, 0, 2,
                  MATBasePtr(new MATString("",
                                           "\xC2\xB0"
                                           "C")));
    // Only the first of the two cells is filled. The second has to come back as a 0 x 0 element in
    // its place, not be missing.
    auto cells = boost::shared_ptr<MATCell>(new MATCell("", 1, 2));
    cells->setMember(0, MATBasePtr(new MATArray<unsigned int>("", 9u)));
    root.setField(0, 0, 3, cells);
    auto variables = readVariables(fileOf(root));
    const auto& z = as<MATArray<double>>(variables["z"]);
    EXPECT_EQ(z.realData, (std::vector<double>{1, 0}));
    EXPECT_EQ(z.imagData, (std::vector<double>{0, -2}));
    const auto& flag = as<MATArray<unsigned char>>(variables["flag"]);
    // A logical value is held as unsigned char, so only this flag tells it from a plain number.
    EXPECT_TRUE(as<MATFlags>(flag.children[0]).logical);
    EXPECT_EQ(flag.realData, std::vector<unsigned char>{1});
    EXPECT_EQ(as<MATString>(variables["unit"]).data, (std::vector<uint16_t>{0xB0, 'C'}));
    const auto& readCells = as<MATCell>(variables["cells"]);
    EXPECT_EQ(as<MATArray<unsigned int>>(readCells.children[3]).realData, std::vector<unsigned int>{9});
    EXPECT_EQ(dimensionsOf(readCells.children[4]), std::make_pair(0, 0));
}

std::string deflated(const std::string& bytes) {
    // compressBound gives the largest size the output can need. compress then overwrites size with
    // the length it really used, and the resize cuts off the unused tail.
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             bytes.size());
    out.resize(size);
    return out;
}

TEST(MATReader, RefusesMalformedInput) {
    // A 1 x 1 struct header with a chosen field-name width.
    auto structWithWidth = [](uint32_t width) {
        // The 16 words take 64 bytes. Without the 8-byte tag that leaves 56, and the 8 name bytes
        // bring it to the declared 64, so the width is the only thing that varies.
        return words({14, 64, 6, 8, 2, 0, 5, 8, 1, 1, 1, 0, 0x00040005, width, 1, 8}) + std::string(8, 'a');
    };
    const std::string zipped = "garbage that does not inflate";
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The second word is the byte count: "truncated data" declares 800 bytes and supplies 16. The
    // zlib text has 29 bytes, and 3 more pad it to 32, a multiple of 8. In the last case the low
    // word of the double comes first, and 1e300 is far beyond the int64 maximum of about 9.2e18.
    const Case cases[] = {
        {"field-name width 0", structWithWidth(0)},
        {"truncated data", words({9, 800}) + std::string(16, '\0')},
        {"huge count", words({9, 0xFFFFFFF8})},
        {"huge dimensions", words({14, 200, 6, 8, 1, 0, 5, 8, 0x7FFFFFFF, 0x7FFFFFFF, 1, 0})},
        {"corrupt zlib", words({15, static_cast<uint32_t>(zipped.size())}) + zipped + std::string(3, '\0')},
        {"unknown class", words({14, 16, 6, 8, 3, 0})},
        {"double stored as int8", words({14, 48, 6, 8, 6, 0, 5, 8, 1, 1, 1, 0, 1, 1, 7, 0})},
        {"three dimensions", words({14, 48, 6, 8, 6, 0, 5, 12, 1, 1, 1, 0})},
        {"int64 element holding the double 1e300",
         words({14, 56, 6, 8, 14, 0, 5, 8, 1, 1, 1, 0, 9, 8, 0x8800759C, 0x7E37E43C})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        EXPECT_THROW(readElement(in), QOException);
    }
    // Two MiB of zeros deflate to a small input, while the last argument allows only 1 MiB (1u <<
    // 20) of output. The limit therefore has to act on the inflated size, not on the input's.
    const std::string bomb = deflated(std::string(2u << 20, '\0'));
    std::vector<char> inflated;
    EXPECT_THROW(decompressVector(std::vector<char>(bomb.begin(), bomb.end()), inflated, 1u << 20),
                 QOException);
}

TEST(MATReader, WhatIsReadWritesBackAsHeld) {
    // Data that is no whole number of values, in the normal and in the small form: the whole values are
    // held and written back with zero padding, the rest and the padding read are not.
    std::istringstream normal(words({5, 5}) + std::string(5, '\x11') + std::string(3, '\x22'));
    MATBasePtr element = readElement(normal);
    EXPECT_EQ(as<MATNumeric<int>>(element).data, std::vector<int>{0x11111111});
    // Of the 5 data bytes, 4 make one int and the fifth is dropped, so the count becomes 4 and a
    // zero word pads to 8 bytes. The normal form is kept although 4 bytes would fit the small one.
    EXPECT_EQ(serialized(*element), words({5, 4, 0x11111111, 0}));
    EXPECT_EQ(serialized(*element).size(), element->totalSize());
    // In the small form the upper half of the first word is the byte count, here 3, and the lower
    // half the type, here 5. Three bytes make no whole int, so nothing is held and an empty
    // element is written.
    std::istringstream small(words({0x00030005, 0x22111111}));
    MATNumeric<int> numeric{MATTag{}};
    numeric.deserialize(small);
    EXPECT_TRUE(numeric.data.empty());
    EXPECT_EQ(serialized(numeric), words({5, 0}));
    EXPECT_EQ(serialized(numeric).size(), numeric.totalSize());
    // Whole values in the small form come back in it.
    std::istringstream whole(words({0x00040005, 0xFFFFFFFE}));
    MATNumeric<int> one{MATTag{}};
    one.deserialize(whole);
    EXPECT_EQ(one.data, std::vector<int>{-2});
    EXPECT_EQ(serialized(one), words({0x00040005, 0xFFFFFFFE}));
}

TEST(MATReader, SmallFormsAndNesting) {
    // A field-name length 32 in the small form, and a small-form name.
    std::istringstream length(std::string("\x05\x00\x04\x00\x20\x00\x00\x00", 8));
    MATFieldNameLength width;
    width.deserialize(length);
    EXPECT_EQ(width.value, 32);
    std::istringstream name(words({0x00020001}) + std::string("ab\0\0", 4));
    MATName readName;
    readName.deserialize(name);
    EXPECT_EQ(readName.name, "ab");
    // Cells inside cells beyond the nesting bound.
    std::string nested;
    for (int i = 0; i < 100; ++i) {
        // Each round opens a 1 x 1 cell whose only member is the cell of the next round, so the
        // depth grows by one level for every 48 bytes.
        nested += words({14, 0xFFFF, 6, 8, 1, 0, 5, 8, 1, 1, 1, 0});
    }
    std::istringstream in(nested);
    EXPECT_THROW(readElement(in), QOException);
}

}  // namespace
}  // namespace kelvor::test
