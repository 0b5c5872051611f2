/*
 * Follows sequencer programs from source text to the ELF image on disk, and checks the parts in
 * between: messages, line number records and the waveform table's memory layout. An AWGCompiler is
 * given its target and base address first, then compiles, then writes; messages are read from it
 * afterwards, also when a step has thrown. The lower-level tests set target and language
 * themselves before using Compiler, the listing or Wavetable directly. Each test holds a
 * CompileSession for its whole body.
 */
#include "AwgTestSupport.hpp"
#include "awg/AWGCompiler.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/AsmListing.hpp"
#include "awg/Compiler.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using ImageFolder = testing::TempFolder;

// A file that cannot be opened yields an empty string, so callers check the size before reading a
// header from it.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The named section's bytes of an image.
std::string sectionBytes(const std::string& image, const std::string& name) {
    // Headers are copied out rather than cast in place, since bytes in a string need not be
    // aligned for them.
    Elf32_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Elf32_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf32_Shdr));
    const Elf32_Shdr& names = sections[header.e_shstrndx];
    for (const Elf32_Shdr& section : sections) {
        // sh_name is an offset into the section name table, where each name ends in a null byte.
        if (name == image.data() + names.sh_offset + section.sh_name) {
            return image.substr(section.sh_offset, section.sh_size);
        }
    }
    // Tells an absent section from an empty one: the .nodes check expects "" and so also proves
    // that the section exists.
    return "<missing>";
}

TEST(AWGCompilerTest, AProgramCompilesToAnImageAtTheBaseAddress) {
    testing::CompileSession session;
    ImageFolder folder;
    AWGCompiler compiler;
    compiler.setBaseAddress(0xD0000000);
    compiler.setTarget("quillan");
    compiler.compileString("wait(3);\n");
    compiler.writeToElf(folder.file("wait.elf"));
    EXPECT_EQ(compiler.getMessages(), "");
    const std::string image = readFile(folder.file("wait.elf"));
    ASSERT_GE(image.size(), sizeof(Elf32_Ehdr));
    Elf32_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(header.e_type, ET_EXEC);
    // The entry point lies 0x60, or 96, bytes past the base address, as much as the table's head
    // takes when no waveform is placed.
    EXPECT_EQ(header.e_entry, 0xD0000060u);
    EXPECT_EQ(header.e_phnum, 1);
    const std::string text = sectionBytes(image, ".text");
    const std::vector<uint32_t> expected{0xF24000C0, 0x40000000, 0x40000000, 0x40000000, 0xF1000000,
                                         0x41000000, 0x51120000, 0x420000DB, 0xF620001A, 0xE1100000,
                                         0xF1000000, 0x40000000, 0x00000000};
    // Must stop the test on a mismatch, because the copy below writes text.size() bytes into a
    // buffer sized for the expected words.
    ASSERT_EQ(text.size(), expected.size() * 4);
    std::vector<uint32_t> words(expected.size());
    std::memcpy(words.data(), text.data(), text.size());
    EXPECT_EQ(words, expected);
    // Compiled from a string: no "source"; JSON strings escape every "/".
    std::string destination;
    for (const char c : folder.file("wait.elf")) {
        destination += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    EXPECT_EQ(sectionBytes(image, ".arguments"), "{\"destination\":\"" + destination + "\",\"waves\":\"\"}\n");
    EXPECT_EQ(sectionBytes(image, ".filename"), "wait.elf");
    EXPECT_EQ(sectionBytes(image, ".nodes"), "");
}

TEST(AWGCompilerTest, MessagesCarryTheirKindAndLine) {
    testing::CompileSession session;
    AWGCompiler compiler;
    // sqrt(-1) is not a number, which no immediate holds.
    compiler.compileString("var x = sqrt(-1);\n");
    EXPECT_EQ(compiler.getMessages(), "Warning (line: 1): undefined value, out of range\n");
    AWGCompiler failing;
    try {
        failing.compileString("var a;\nvar b = c;\n");
        ADD_FAILURE() << "compiled";
    } catch (const AWGCompilerException& e) {
        EXPECT_STREQ(e.what(), "SYNTAX ERROR");
    }
    EXPECT_EQ(failing.getMessages(), "Compiler Error (line: 2): tried to access unknown variable 'c'\n");
    EXPECT_EQ((CompilerMessage{CompilerMessage::info, 0, "note"}.toString()), "Info: note");
}

TEST(AWGCompilerTest, NothingToWriteIsAFailureAndLeavesNoImage) {
    // A program of comments used to report success with no image written, so a stale one was uploaded.
    testing::CompileSession session;
    ImageFolder folder;
    AWGCompiler compiler;
    // Compiling comments alone succeeds; the failure comes only when writing, and must come before
    // the file is created.
    compiler.compileString("// comments only\n");
    try {
        compiler.writeToElf(folder.file("empty.elf"));
        ADD_FAILURE() << "wrote an image";
    } catch (const AWGCompilerException& e) {
        EXPECT_STREQ(e.what(), "nothing to write, empty input");
    }
    EXPECT_EQ(compiler.getMessages(), "Compiler Error: nothing to write, empty input\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty.elf")));
}

TEST(AWGCompilerTest, FileErrorsNameThePath) {
    testing::CompileSession session;
    ImageFolder folder;
    AWGCompiler compiler;
    // The inner handler checks the text and rethrows, so that EXPECT_THROW still sees the
    // exception and a call that throws nothing fails as well.
    EXPECT_THROW(
        {
            try {
                compiler.compileFile(folder.file("missing.seq"));
            } catch (const AWGCompilerException& e) {
                EXPECT_EQ(std::string(e.what()), "Input file '" + folder.file("missing.seq") + "' does not exist");
                throw;
            }
        },
        AWGCompilerException);
    // Gives the compiler something to write; otherwise the empty input error would come before the
    // path is tried. It also shows that the compiler can be used again after a failed compileFile.
    compiler.compileString("wait(1);");
    const std::string unwritable = folder.file("no/such/folder/x.elf");
    try {
        compiler.writeToElf(unwritable);
        ADD_FAILURE() << "wrote";
    } catch (const AWGCompilerException& e) {
        EXPECT_EQ(std::string(e.what()), "Could not write to file '" + unwritable + "': invalid path or filename");
    }
}

TEST(AWGCompilerTest, LineNumbersCountLabelLinesButNotTheirAddresses) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    AsmCommands commands(std::make_shared<Wavetable>());
    // The entry made by Asm(0) produces neither text nor a record.
    AsmList list = {commands.label("top"), commands.NOP().front(), Asm(0), commands.NOP().front(),
                    commands.END().front()};
    list[1].line = 11;
    list[3].line = 12;
    list[4].line = 13;
    const AsmListing listing = listAsm(list);
    EXPECT_EQ(listing.text, "top:\n\tnop \n\tnop \n\tend \n");
    EXPECT_EQ(listing.lineRecords, (std::vector<int32_t>{0, 0, 2, 11, 1, 1, 3, 12, 2, 2, 4, 13}));
}

TEST(AWGCompilerTest, LineNumbersOfACompileStartAtTheGivenAddress) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    compiler.setWavetable(std::make_shared<Wavetable>());
    const std::string text = compiler.compile("var x = getDIO();\nsetDIO(x + 1);\n");
    const std::vector<int32_t> fromZero = compiler.getLineNumbers(0);
    const std::vector<int32_t> shifted = compiler.getLineNumbers(0x100);
    // Stops the test unless there are whole records, as the loops below step by four and read up
    // to three numbers further.
    ASSERT_EQ(fromZero.size() % 4, 0U);
    ASSERT_EQ(shifted.size(), fromZero.size());
    int32_t instructions = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Instructions are indented by a tab and labels are not, so this counts just the lines
        // that should have a record.
        instructions += line.starts_with("\t") ? 1 : 0;
    }
    EXPECT_EQ(static_cast<int32_t>(fromZero.size() / 4), instructions);
    for (std::size_t record = 0; record < fromZero.size(); record += 4) {
        SCOPED_TRACE(record / 4);
        EXPECT_EQ(fromZero[record], static_cast<int32_t>(record / 4));
        EXPECT_EQ(shifted[record], 0x100 + fromZero[record]);
        // The start address moves only the first number of a record; the instruction index,
        // listing line and source line stay as they were.
        EXPECT_EQ(std::vector<int32_t>(shifted.begin() + record + 1, shifted.begin() + record + 4),
                  std::vector<int32_t>(fromZero.begin() + record + 1, fromZero.begin() + record + 4));
    }
    // Both statements' lines are named by their instructions.
    std::set<int32_t> sourceLines;
    for (std::size_t record = 3; record < fromZero.size(); record += 4) {
        sourceLines.insert(fromZero[record]);
    }
    EXPECT_TRUE(sourceLines.contains(1) && sourceLines.contains(2));
}

// A new waveform whose name is taken gets underscores in front until it is free: "w" and "_w"
// exist, so the next becomes "__w". It has no samples yet, and reading its channels throws.
TEST(WavetableTest, PlaceholdersLayoutAndDescription) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    Wavetable table;
    table.addGeneratedWaveform("w", 1, {}, "zeros", {});
    table.newWaveform("_w");
    const auto placeholder = table.newWaveform("w");
    EXPECT_EQ(placeholder->name, "__w");
    EXPECT_FALSE(placeholder->initialized);
    try {
        table.getChannels("__w");
        ADD_FAILURE() << "read a placeholder";
    } catch (const WavetableException& e) {
        EXPECT_STREQ(e.what(), "tried to access uninitialized waveform");
    }
    EXPECT_THROW(table.getWaveformLength("nosuch"), WavetableException);
    // Three waveforms are in the table, so 3 is the first index past the end.
    EXPECT_THROW(table.getWaveformAt(3), std::out_of_range);
    // With no waveform marked as used, the list is written as an empty string rather than as [].
    EXPECT_EQ(table.toJson(), "{\"waveforms\":\"\"}\n");
    table.layoutMemory();
    EXPECT_EQ(table.getMemoryBase(), 96u);

    Wavetable used;
    const auto generated = used.addGeneratedWaveform("g", 1, std::vector<uint16_t>(20, 0x6261), "ramp", {Value(1.0)});
    // Has to be set before layoutMemory for the waveform to be given a place.
    generated->used = true;
    const auto raw = used.addRawWaveform("r", 1, "waves/r.bin", 100, std::vector<uint16_t>(50, 1));
    raw->used = true;
    used.layoutMemory();
    // Head: 32 per placed waveform plus 96; the raw file reserves twice its bytes.
    EXPECT_EQ(generated->address, 160u);
    EXPECT_EQ(raw->address, 160u + 64u);
    // Sizes round up to multiples of 32. The 20 samples take 40 bytes and so 64; the raw file's 50
    // take 100, doubled to 200 and so 224. With the head of 96 + 2 * 32 = 160 that gives 448.
    EXPECT_EQ(used.getMemoryBase(), 160u + 64u + 224u);
    EXPECT_EQ(used.findGeneratedWaveform("ramp", {Value(1.0)}), generated);
    // Arguments are matched by type as well as by value: the integer 1 does not find a waveform
    // generated with 1.0, and no match gives a null pointer.
    EXPECT_EQ(used.findGeneratedWaveform("ramp", {Value(1)}), nullptr);
    Wavetable small;
    const auto four = small.addGeneratedWaveform("f", 1, {0x6261, 0x6463, 0, 0}, "", {});
    four->used = true;
    four->fileName = "a/b";
    // Numbers are written as JSON strings too, and the length counts samples, not bytes.
    EXPECT_EQ(small.toJson(), "{\"waveforms\":[{\"name\":\"f\",\"filename\":\"a\\/b\",\"function\":\"\",\"channels\":\"1\","
                              "\"length\":\"4\",\"segment\":\"0\",\"hash\":\"da23614e02469a0d7c7bd1bdab5c9c474b1904dc\"}]}\n");
}

}  // namespace
}  // namespace kelvor
