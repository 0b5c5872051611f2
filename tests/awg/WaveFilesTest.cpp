/*
 * Follows a wave file from its bytes on disk to a waveform that a sequence program can play. The
 * CSV tests turn text into 16-bit words and compare the refusal messages. The cache tests give the
 * same parser a folder and a settable clock, then inspect what it leaves in .cache. The folder
 * tests register files in a wavetable by folder, path or pattern, and the last one compiles a
 * program through AWGCompiler. Registration leaves CSV text unparsed, so a broken CSV file is
 * reported when its waveform is loaded or played.
 */
#include "AwgTestSupport.hpp"
#include "awg/AWGCompiler.hpp"
#include "awg/CsvParser.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/WaveFolder.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using testing::CompileSession;
using testing::TempFolder;
using Words = std::vector<uint16_t>;

// Binary mode keeps line ends as they are stored, so the index can be compared byte for byte. A
// file that cannot be opened gives an empty string, and the comparison fails instead of throwing.
std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A parse that succeeds returns "no failure", which equals none of the expected messages, so a
// missing refusal fails the comparison. Exceptions of other types pass through to the test
// framework.
std::string csvFailure(CsvParser& parser, const std::string& path) {
    try {
        parser.parse(path);
    } catch (const CsvException& e) {
        return e.what();
    }
    return "no failure";
}

TEST(CsvWaveFileTest, FilesGiveTheirWordsAndChannels) {
    CompileSession session;
    setTargetAndLanguage("quillan", "en");
    TempFolder folder;
    const std::string thousand = [] {
        std::string row;
        for (int i = 0; i < 1000; ++i) {
            if (i > 0) {
                row += ',';
            }
            row += std::to_string(i % 7);
        }
        return row;
    }();
    struct Case {
        const char* name;
        std::string text;
        int32_t channels;
        Words words;
    };
    // One value with a fraction makes the whole file amplitudes; otherwise the integers are the
    // words themselves, -4 being 0xFFFC. The expected amplitudes fit a scale of 8191 steps,
    // rounded and multiplied by 4: 0.1 gives 819.1, then 819, then 3276 = 0x0CCC. 2.0 is clamped
    // to the word of 1.0, and 0.00005 rounds to 0. In the time form the times are dropped and a
    // second channel begins where the time starts over; the channels come out interleaved, 0.5 and
    // 0.1 first.
    const std::vector<Case> cases{
        {"amplitudes", "1.0\n-1.0\n2.0\n0.5\n-0.5\n0.00005\n", 1, {0x7FFC, 0x8004, 0x7FFC, 0x4000, 0xC000, 0}},
        {"semicolons and blanks", "0.5;-0.25\n0.5 -0.25\n", 2, {0x4000, 0xE000, 0x4000, 0xE000}},
        {"integer words", "3\n-4\n65535\n", 1, {0x0003, 0xFFFC, 0xFFFF}},
        {"one fraction makes amplitudes", "1\n0.5\n0\n", 1, {0x7FFC, 0x4000, 0}},
        {"comments, blanks and crlf", "% a comment\r\n\r\n  0.25 \r\n\t% Time but not the header\n0.5\n", 1,
         {0x2000, 0x4000}},
        {"one row is one channel", thousand, 1, Words(1000, 0)},
        {"time form", "% Time (s), Wave (V) \n-1e-06;0.5\n0;0.25\n1e-06;0\n-1e-06;0.1\n0;0.2\n1e-06; 0.3\n", 2,
         {0x4000, 0x0CCC, 0x2000, 0x1998, 0, 0x2664}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("wave.csv", c.text);
        CsvParser parser;
        EXPECT_EQ(parser.getChannels(path), c.channels);
        const Words words = parser.parse(path);
        // For the long row the count and one sample stand in for the full list: the value at index
        // 8 is 8 % 7 = 1.
        if (std::string(c.name) == "one row is one channel") {
            ASSERT_EQ(words.size(), 1000u);
            EXPECT_EQ(words[8], 1);
        } else {
            EXPECT_EQ(words, c.words);
        }
    }
    // Two rows of a thousand values count two channels and keep their row order.
    const std::string path = folder.write("rows.csv", thousand + "\n" + thousand + "\n");
    CsvParser parser;
    EXPECT_EQ(parser.getChannels(path), 2);
    EXPECT_EQ(parser.parse(path).size(), 2000u);
}

TEST(CsvWaveFileTest, BadFilesAreRefusedWithTheirPath) {
    CompileSession session;
    setTargetAndLanguage("quillan", "en");
    TempFolder folder;
    const std::string header = "% Time (s), Wave (V)\n";
    struct Case {
        const char* name;
        std::string text;
        int32_t message;
    };
    // The message number selects the expected text: 29 is the channel count, 30 a value that is
    // not accepted. In the uneven time-form case the first block has two rows (-1, 1) and the
    // second has three (-1, 0, 1), so the channels differ in length.
    const std::vector<Case> cases{
        {"inconsistent columns", "0.5,0.5\n0.5\n", 29},
        {"integer above 65535", "70000\n", 30},
        {"exponent with plus", "1e+5\n2e+5\n", 30},
        {"unknown escape", "0.5,\\x\n", 30},
        {"blank before the separator of the time form", header + "-1e-06 ;0.5\n", 30},
        {"uneven time-form blocks", header + "-1;0.1\n1;0.2\n-1;0.3\n0;0.4\n1;0.5\n", 29},
        {"time form starting at a positive time", header + "0;0.1\n-1;0.2\n", 29},
        {"not a number", "nan,0.5\n", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write("bad.csv", c.text);
        CsvParser parser;
        const std::string expected =
            c.message == 29 ? "csv file '" + path + "' has an inconsistent number of channels"
                            : "wrong value in csv file '" + path + "', only numerical values are allowed";
        EXPECT_EQ(csvFailure(parser, path), expected);
    }
    // A file without any channel has no length: refused when its channels are counted.
    const std::string empty = folder.write("empty.csv", "% only a comment\n");
    CsvParser parser;
    EXPECT_THROW(parser.getChannels(empty), CsvException);
    // Blanks around the separator disappear, and the last value gets a closing comma like the
    // others. The time form is stricter: a blank before its separator is refused in the table
    // above.
    EXPECT_EQ(CsvParser::normalizeLine("0.5 , -0.25"), "0.5,-0.25,");
}

TEST(CsvWaveFileTest, OddWordCountsAreCutWithAWarning) {
    CompileSession session;
    setTargetAndLanguage("quillan", "en");
    TempFolder folder;
    Wavetable table;
    table.addFileWaveform("seven", folder.write("seven.csv", "1\n2\n3\n4\n5\n6\n7\n"), Waveform::eFILE);
    // The length is 0 until loadWaveform reads the file. Loading then drops the seventh word,
    // which leaves 6 words of 2 bytes, 12 bytes.
    EXPECT_EQ(table.getWaveformLength("seven"), 0u);
    EXPECT_EQ(table.loadWaveform("seven"), 6u);
    EXPECT_EQ(table.getWaveform("seven")->byteLength, 12u);
    EXPECT_EQ(table.getWarnings(),
              "waveform 'seven' cut down to playable length (should be a multiple of 8 samples for single channel "
              "waveform or 4 samples for dual channel waveform)\n");
    // Adding the file succeeds although its second value is bad; the error appears at the load, as
    // a WavetableException.
    table.addFileWaveform("broken", folder.write("broken.csv", "0.5\nx.5\n"), Waveform::eFILE);
    EXPECT_THROW(table.loadWaveform("broken"), WavetableException);
}

// Gives the cache tests a parser whose cache lies in a temporary folder and whose time comes from
// now_, so time stamps can be compared exactly.
class WaveParseCacheTest : public ::testing::Test {
protected:
    CompileSession session_;
    TempFolder folder_;
    int64_t now_ = 1700000000;

    CsvParser parser() {
        // The clock captures the fixture and reads now_ at each call, so a later change of now_
        // also reaches parsers that already exist. The parser must not outlive the fixture.
        return CsvParser(true, folder_.path().string(), [this] { return now_; });
    }
    std::string cacheFile(const std::string& name) const { return (folder_.path() / ".cache" / name).string(); }
};

TEST_F(WaveParseCacheTest, AConversionIsStoredAndFoundByTheFileBytes) {
    setTargetAndLanguage("quillan", "en");
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "0.25\n";
    }
    const std::string path = folder_.write("a.csv", text);
    CsvParser first = parser();
    ASSERT_EQ(first.parse(path).size(), 1000u);
    first.saveIndex();
    ASSERT_EQ(first.index().size(), 1u);
    const auto& [key, entry] = *first.index().begin();
    // The key is five 32-bit words, written as 40 hex digits and a terminating zero. Each snprintf
    // overwrites the terminator of the one before, so the digits join without a gap.
    char hex[41] = {};
    for (std::size_t i = 0; i < 5; ++i) {
        std::snprintf(hex + 8 * i, 9, "%08x", static_cast<unsigned>(key[i]));
    }
    const std::string dataFile = cacheFile(std::string("csv") + hex + ".wave");
    EXPECT_EQ(entry.cacheFile, dataFile);
    EXPECT_EQ(entry.size, 2000u);
    EXPECT_EQ(std::filesystem::file_size(dataFile), 2000u);
    std::ostringstream expected;
    // The index is a text archive in which a string follows its length: "serialization::archive"
    // has 22 characters, and both paths are preceded by their size. The entry ends with the data
    // size, 1000 words of 2 bytes, and the time taken from now_.
    expected << "22 serialization::archive 14 0 0 1 0 0 0 5 0";
    for (const uint32_t word : key) {
        expected << ' ' << word;
    }
    expected << " 0 0 " << path.size() << ' ' << path << ' ' << dataFile.size() << ' ' << dataFile
             << " 2000 1700000000\n";
    EXPECT_EQ(slurp(cacheFile("index")), expected.str());

    // A copy under another name is a hit that keeps the first path; the index is read back.
    now_ = 1700000500;
    const std::string copy = folder_.write("copy.csv", text);
    // With the first file gone, the hit can depend only on the bytes of the copy. The entry still
    // names the removed path, while its last use moves to the new time.
    std::filesystem::remove(path);
    CsvParser second = parser();
    EXPECT_EQ(second.parse(copy), Words(1000, 0x2000));
    EXPECT_EQ(second.index().begin()->second.sourceFile, path);
    EXPECT_EQ(second.index().begin()->second.lastUse, 1700000500);

    // A changed byte is a new entry beside the old one.
    folder_.write("copy.csv", text + "0.5\n");
    second.parse(copy);
    EXPECT_EQ(second.index().size(), 2u);

    // A data file deleted by hand is a miss, written again.
    std::filesystem::remove(dataFile);
    // The file name is new but the bytes are those of the first entry, so the key and the data
    // file name derived from it are the same.
    EXPECT_EQ(second.parse(folder_.write("again.csv", text)), Words(1000, 0x2000));
    EXPECT_TRUE(std::filesystem::exists(dataFile));
}

TEST_F(WaveParseCacheTest, ADamagedIndexEmptiesTheCache) {
    // Three kinds of damage: a wrong signature whose length prefix is still right, a different
    // number after the signature, and an entry that breaks off after three of its five key words.
    // In each case the data files are deleted too, and the .cache folder itself stays.
    for (const std::string index : {"21 serialization::archiv 14 0 0 0 0\n", "22 serialization::archive 15 0 0 0 0\n",
                                    "22 serialization::archive 14 0 0 1 0 0 0 5 0 1 2 3\n"}) {
        SCOPED_TRACE(index);
        folder_.write(".cache/index", index);
        folder_.write(".cache/csv0000.wave", "data");
        CsvParser damaged = parser();
        EXPECT_TRUE(damaged.index().empty());
        EXPECT_FALSE(std::filesystem::exists(cacheFile("csv0000.wave")));
        EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / ".cache"));
    }
    // Switched off, nothing is created and nothing is found.
    std::filesystem::remove_all(folder_.path() / ".cache");
    CsvParser off(false, folder_.path().string());
    EXPECT_TRUE(off.computeKey(folder_.write("b.csv", "1\n")).empty());
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / ".cache"));
}

// Holds one wavetable and one message list per test. Messages accumulate over several
// registerWaveFiles calls, so a test that checks them after a second call also sees those of the
// first.
class WaveFolderTest : public ::testing::Test {
protected:
    CompileSession session_;
    TempFolder folder_;
    Wavetable table_;
    std::vector<CompilerMessage> messages_;

    std::string waves() const { return (folder_.path() / "waves").string(); }
    // Sorted, so the order in which the file system lists a folder does not matter. Names
    // registered twice appear twice.
    std::vector<std::string> registered() const {
        std::vector<std::string> names;
        for (int32_t i = 0; i < table_.size(); ++i) {
            names.push_back(table_.getWaveformAt(i)->name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> texts;
        for (const CompilerMessage& message : messages_) {
            texts.push_back(message.toString());
        }
        return texts;
    }
};

TEST_F(WaveFolderTest, FoldersAndPatternsRegisterTheWaveFilesInside) {
    setTargetAndLanguage("quillan", "en");
    folder_.write("waves/a.csv", "0.5\n");
    folder_.write("waves/b.txt", "0.5\n");
    folder_.write("waves/c.CSV", "0.5\n");
    // The explicit length is needed because the bytes contain zeros, at which a plain literal
    // would end. Seven bytes are three little-endian words, 1, 2 and 3, and a left-over byte that
    // counts in byteLength but gives no sample.
    folder_.write("waves/d.wave", std::string("\x01\x00\x02\x00\x03\x00\x04", 7));
    folder_.write("waves/notes.md", "not a wave");
    folder_.write("waves/deep/er/e.bin", std::string("\xFC\x7F", 2));
    registerWaveFiles({waves()}, waves(), table_, messages_);
    // c.CSV is missing because the extension is compared with its case, and notes.md because its
    // extension is not one of a wave file. e shows that sub-folders are searched at any depth used
    // here.
    EXPECT_EQ(registered(), (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(table_.getWaveform("d")->samples, (Words{1, 2, 3}));
    EXPECT_EQ(table_.getWaveform("d")->byteLength, 7u);
    // -1 marks channels not counted yet: the CSV file is registered but not parsed.
    EXPECT_EQ(table_.getWaveform("a")->channels, -1);
    EXPECT_TRUE(messages_.empty());

    Wavetable patterns;
    registerWaveFiles({waves() + "/*.csv", waves() + "/de*/*/*.bin", waves() + "/missing.csv"}, waves(), patterns,
                      messages_);
    // Every sub-folder of a listed folder is searched whatever the pattern says: e is reached twice.
    ASSERT_EQ(patterns.size(), 3);
    EXPECT_EQ(patterns.getWaveformAt(0)->name, "a");
    EXPECT_EQ(patterns.getWaveformAt(1)->name, "e");
    EXPECT_EQ(patterns.getWaveformAt(2)->name, "e");
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Warning: waveform '" + waves() + "/missing.csv' does not exist"}));
}

TEST_F(WaveFolderTest, NothingOutsideTheWaveFolderIsRead) {
    setTargetAndLanguage("quillan", "en");
    const std::string outside = folder_.write("secret.csv", "0.5\n");
    folder_.write("elsewhere/f.csv", "0.5\n");
    folder_.write("waves/own.csv", "0.5\n");
    // Two links lie inside the folder and lead out of it, one to a folder and one to a file. The
    // walk of the wave folder meets both, and the list below also names the way through the folder
    // link directly.
    std::filesystem::create_directory_symlink(folder_.path() / "elsewhere", folder_.path() / "waves" / "link");
    std::filesystem::create_symlink(outside, folder_.path() / "waves" / "alias.csv");
    registerWaveFiles({waves(), outside, waves() + "/../secret.csv", waves() + "/link/f.csv", waves() + "/../*.csv"},
                      waves(), table_, messages_);
    EXPECT_EQ(registered(), (std::vector<std::string>{"own"}));
    // Patterns are expanded before anything is registered; a symlinked file is not a regular file.
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Warning: no such file or directory: '" + waves() + "/..'",
                              "Warning: waveform '" + outside + "' does not exist",
                              "Warning: waveform '" + waves() + "/../secret.csv' does not exist",
                              "Warning: waveform '" + waves() + "/link/f.csv' does not exist",
                          }));
    // A star does not cross a slash, and the pattern must cover the whole path, so a further
    // suffix fails. A star may itself cover the letter that follows it in the pattern, as the
    // second b here.
    EXPECT_TRUE(matchesWavePattern("w/*.csv", "w/a.csv"));
    EXPECT_FALSE(matchesWavePattern("w/*.csv", "w/sub/a.csv"));
    EXPECT_FALSE(matchesWavePattern("w/*.csv", "w/a.csv.bak"));
    EXPECT_TRUE(matchesWavePattern("w/a*b*c", "w/aXbYbZc"));
}

TEST_F(WaveFolderTest, ADriverPlaysTheWaveFilesOfItsFolder) {
    folder_.write("waves/mono.csv", "0.5\n-0.5\n0.25\n0\n");
    const std::string empty = folder_.write("waves/empty.csv", "% nothing\n");
    AWGCompiler compiler;
    compiler.setBaseAddress(0xD0000000);
    compiler.setWaveFolder(waves());
    // The folder also contains empty.csv, yet this compile reports nothing, since the program
    // plays just mono.
    compiler.loadWaves({waves()});
    compiler.compileString("playWave(\"mono\");\n");
    compiler.writeToElf(folder_.file("mono.elf"));
    EXPECT_EQ(compiler.getMessages(), "");
    EXPECT_TRUE(std::filesystem::exists(folder_.file("mono.elf")));

    // A file that fails to read is reported by its path at the play that needs it.
    AWGCompiler failing;
    failing.setWaveFolder(waves());
    failing.loadWaves({waves()});
    EXPECT_THROW(failing.compileString("playWave(\"empty\");\n"), AWGCompilerException);
    EXPECT_EQ(failing.getMessages(),
              "Compiler Error (line: 1): csv file '" + empty + "' has an inconsistent number of channels\n");
}

}  // namespace
}  // namespace kelvor
