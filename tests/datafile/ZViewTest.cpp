/*
 * Saves small hand-built node trees through WriteNodeToZView into temporary folders and compares
 * the resulting text files and folder counter with literal values. The helpers build impedance
 * samples and sweeper waves with fixed contents and cut a file into lines, so that each expected
 * row can be worked out by hand. The cases cover the template written by default, a template
 * supplied by the user, and saves that must leave the counter or an unfinished file as it was.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>

#include "DataFileTestSupport.hpp"
#include "base/Exception.hpp"
#include "datafile/WriteNodeToZView.hpp"

namespace kelvor::test {
namespace {

namespace fs = boost::filesystem;

// Splits at '\n' only, so a '\r' before it stays in the line and the expected strings can check
// it. Blank lines inside the text are kept; the empty piece after a final newline is dropped, so
// "a\nb\n" gives two lines and an empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    boost::algorithm::split(lines, text, [](char c) { return c == '\n'; });
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

CoreImpedanceSample impedance(double frequency) {
    CoreImpedanceSample s;
    s.frequency = frequency;
    s.realz = 1;
    s.imagz = -2;
    s.drive = 0.5;
    s.bias = 0;
    return s;
}

// Gives each listed signal exactly as many values as samplecount says.
CoreSweeperWave sweep(std::size_t points) {
    CoreSweeperWave wave;
    wave.samplecount = points;
    for (const char* name : {"frequency", "phase", "realz", "imagz", "param0", "param1", "drive", "bias"}) {
        wave.doubleSignals[name] = std::vector<double>(points, 1000.0);
    }
    return wave;
}

TEST(ZView, ImpedanceFileFromTheDefaultTemplate) {
    TempFolder folder;
    DAQNodeTree tree;
    tree["/dev1234/imps/0/sample"] =
        nodeOf<CoreImpedanceSample>({{impedance(1000), impedance(2000), impedance(3000)}});
    tree["/dev1234/demods/0/sample"] = nodeOf<qoDemodSample>({{qoDemodSample{}}});
    WriteNodeToZView writer(folder.path() + "/data", "imp", 0, folder.path());
    // The value returned is the folder counter after the save, not a number of files: imp_000 was
    // written, so it is 1.
    EXPECT_EQ(writer.save(tree), 1u);
    EXPECT_EQ(fileBytes(folder.path() + "/savefile_template.txt").size(), 998u);
    const auto lines = linesOf(fileBytes(folder.path() + "/data/imp_000/dev1234_imps_0_sample_00000.txt"));
    // 24 header lines and one row for each of the three samples, which puts the rows at indices 24
    // to 26.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[0], "ZPLOT2 ASCII\r");
    EXPECT_EQ(lines[21], "  Data Points:                0\r");
    EXPECT_EQ(lines[24],
              "1.000000e+03\t5.000000e-01\t0.000000e+00\t0.000000e+00\t1.000000e+00\t-2.000000e+00\t"
              "0.0000E+00\t0\t0\r");
    EXPECT_EQ(lines[26].substr(0, 40), "3.000000e+03\t5.000000e-01\t0.000000e+00\t2");
    EXPECT_EQ(writer.savedBytes(), 0u) << "the folder is finished";
}

TEST(ZView, SweepsAndUserTemplates) {
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the template is complete on
    // disk before the writer reads it.
    std::ofstream(folder.path() + "/savefile_template.txt")
        << "n=${numpoints} ${numpoints}\n${counter} ${time_sec}\n";
    DAQNodeTree tree;
    tree["/dev1/sweeps/0/wave"] = nodeOf<CoreSweeperWave>({{sweep(3), sweep(3)}});
    WriteNodeToZView writer(folder.path(), "sweep", 0, folder.path());
    EXPECT_EQ(writer.save(tree), 1u);
    const auto lines = linesOf(fileBytes(folder.path() + "/sweep_000/dev1_sweeps_0_wave_00000.txt"));
    // Both waves go into one file and the template's first line is repeated for each. The counter
    // restarts at 0 with the second wave, while the time runs on from 3.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"n=3 3", "0 0.000000e+00", "1 1.000000e+00", "2 2.000000e+00",
                                        "n=3 3", "0 3.000000e+00", "1 4.000000e+00", "2 5.000000e+00"}));
}

TEST(ZView, CountersAndFailures) {
    TempFolder folder;
    DAQNodeTree demods;
    demods["/dev1/demods/0/sample"] = nodeOf<qoDemodSample>({{qoDemodSample{}}});
    WriteNodeToZView writer(folder.path(), "imp", 3, folder.path());
    EXPECT_EQ(writer.save(demods), 3u) << "a save without impedance or sweeps keeps the counter";

    DAQNodeTree tree;
    tree["/dev1/imps/0/sample"] = nodeOf<CoreImpedanceSample>({{impedance(1)}});
    fs::create_directories(folder.path() + "/imp_003");
    // The counter starts at 3, passes over the existing imp_003, writes imp_004 and ends at 5.
    EXPECT_EQ(writer.save(tree), 5u) << "imp_003 belongs to another save";

    EXPECT_TRUE(fs::exists(folder.path() + "/imp_004/dev1_imps_0_sample_00000.txt"));

    // The final name taken when the folder is finished: the save raises and is undone, the counter stays.
    EXPECT_EQ(writer.saveTree(tree), 5u);
    const std::string part = folder.path() + "/imp_005/.dev1_imps_0_sample_00000.txt.part";
    const std::string before = fileBytes(part);
    // A directory with something in it now holds the final name, so the .part file cannot be
    // renamed to it.
    fs::create_directories(folder.path() + "/imp_005/dev1_imps_0_sample_00000.txt/blocker");
    EXPECT_THROW(writer.save(tree), QOException);
    EXPECT_EQ(writer.getFolderCounter(), 5u);
    EXPECT_EQ(fileBytes(part), before);

    // An unreadable template is an error, not files without text.
    if (::geteuid() != 0) {
        TempFolder other;
        std::ofstream(other.path() + "/savefile_template.txt") << "x\n";
        fs::permissions(other.path() + "/savefile_template.txt", fs::no_perms);
        WriteNodeToZView unreadable(other.path(), "imp", 0, other.path());
        EXPECT_THROW(unreadable.save(tree), QOException);
    }
    WriteNodeToZView noTemplateFolder(folder.path(), "imp", 0, folder.path() + "/missing/folder");
    EXPECT_THROW(noTemplateFolder.save(tree), QOException);
}

}  // namespace
}  // namespace kelvor::test
