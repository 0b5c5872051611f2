/*
 * Puts ELF images into the simulated AWG cores through their node tree and checks what the cores
 * write back: checksum, ready flag, program text, descriptors and run state. Images come from the
 * real compiler or from a hand-built ELF with chosen descriptors. The helper struct stores a value
 * in a node first and then tells the cores, and a run has to be preceded by a valid image. Time is
 * a tick count that the tests pass in, so a run's end is checked to the tick without waiting.
 */
#include "sim/SimAwgCores.hpp"

#include "awg/AWGCompiler.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/ElfImageBuilder.hpp"
#include "base/Crc16.hpp"
#include "base/TempFolder.hpp"
#include "sim/DeviceFile.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace kelvor {
namespace {

constexpr double kTicksPerSecond = 1000.0;
constexpr const char* kSine = "playWave(sine(1024, 1.0, 0, 4));\n";

// The AWG nodes of a KX2 with the AWG option, read from its family file.
struct AwgNodes {
    SimNodeTree tree;
    // The cores are built on the tree while it is still empty, and the constructor body adds the
    // nodes afterwards. Members are initialised in the order of declaration, so the tree has to
    // stay above the cores.
    SimAwgCores cores{tree, "dev2001", kTicksPerSecond};

    AwgNodes() {
        const SimDeviceDescription description =
            readDeviceFile(test::sourceDir() / "sim/devices" / "KX2.txt", {"dev2001", "KX2LI", {"AWG"}});
        for (const SimNode& node : description.nodes) {
            if (node.path.starts_with("/dev2001/awgs/")) {
                tree.add(node);
            }
        }
    }
    // The rest must name a node of AWG 0 that the family file defines, because the pointer found
    // is dereferenced at once.
    SimNode& at(const std::string& rest) { return *tree.find("/dev2001/awgs/0/" + rest); }
    std::vector<SimNode*> write(const std::string& bytes) {
        SimNode& data = at("elf/data");
        data.bytes = bytes;
        return cores.imageWritten(data, 1);
    }
    std::vector<SimNode*> set(const std::string& rest, std::int64_t value, std::uint64_t now) {
        SimNode& node = at(rest);
        // The value has to be in the node before the cores are told, as a client's write would
        // leave it. The cores may put another value back, as they do with a refused enable.
        node.integerValue = value;
        return cores.followSetting(node, now);
    }
};

std::string compiledImage(const std::string& source) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "program.elf").string();
    {
        // The lock is held from before the compiler is built until the ELF file is written, and is
        // released before the file is read back.
        const std::lock_guard lock(compileMutex());
        AWGCompiler compiler;
        compiler.setBaseAddress(0xD0000000);
        compiler.setTarget("quillan");
        compiler.compileString(source);
        compiler.writeToElf(path);
    }
    // Binary mode keeps the bytes as they were written, which the checksum and the length of the
    // image depend on.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An image of another compiler: code and the waveform descriptors as given.
std::string imageWithDescriptors(const std::string& descriptors) {
    test::TempFolder folder;
    const std::string path = (folder.path() / "program.elf").string();
    ElfImageBuilder builder;
    // A single zero as code is enough for the cores to call the image ready.
    builder.addCode({0});
    builder.addSection(".waveforms", descriptors);
    EXPECT_TRUE(builder.save(path));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SimAwgCores, TakesAnImageApartAndReportsItsChecksum) {
    AwgNodes nodes;
    const std::string image = compiledImage(kSine);
    nodes.write(image);
    // The checksum covers the whole image as written, ELF headers included, not just the code in
    // it.
    EXPECT_EQ(nodes.at("elf/checksum").integerValue, crc16CcittFalse(image.data(), image.size()));
    EXPECT_EQ(nodes.at("ready").integerValue, 1);
    EXPECT_EQ(nodes.at("sequencer/program").bytes, kSine);
    EXPECT_NE(nodes.at("sequencer/assembly").bytes.find("wvf"), std::string::npos);
    const std::string& descriptors = nodes.at("waveform/descriptors").bytes;
    EXPECT_NE(descriptors.find("\"length\":\"1024\""), std::string::npos) << descriptors;

    // Bytes that are no ELF image still get a checksum, here over 12 characters, but they clear
    // the ready flag and the program text that the good image left.
    nodes.write("not an image");
    EXPECT_EQ(nodes.at("elf/checksum").integerValue, crc16CcittFalse("not an image", 12));
    EXPECT_EQ(nodes.at("ready").integerValue, 0);
    EXPECT_EQ(nodes.at("sequencer/program").bytes, "");
}

TEST(SimAwgCores, ASingleRunEndsByItselfAndARunNeedsAProgram) {
    AwgNodes nodes;
    nodes.set("enable", 1, 0);
    EXPECT_EQ(nodes.at("enable").integerValue, 0) << "no program loaded";
    EXPECT_EQ(nodes.at("sequencer/status").integerValue, 0);

    nodes.write(compiledImage(kSine));
    nodes.at("single").integerValue = 1;
    nodes.set("enable", 1, 100);
    EXPECT_EQ(nodes.at("sequencer/status").integerValue, 1);
    // The start tick plus the shortest run in ticks. A shortest run of 0.5 s, for example, would
    // give 100 + 0.5 * 1000 = 600. The short sine is expected to last just that long.
    const auto end = static_cast<std::uint64_t>(100 + SimAwgCores::minimumRun * kTicksPerSecond);
    EXPECT_TRUE(nodes.cores.turn(end - 1).empty());
    EXPECT_FALSE(nodes.cores.turn(end).empty());
    EXPECT_EQ(nodes.at("enable").integerValue, 0);
    EXPECT_EQ(nodes.at("sequencer/status").integerValue, 0);
    EXPECT_EQ(nodes.cores.runs(0).started, 1u) << "a refused start is no run";
    EXPECT_EQ(nodes.cores.runs(0).endedByThemselves, 1u);

    nodes.at("single").integerValue = 0;
    nodes.set("enable", 1, 1000);
    // The run started at tick 1000, so it has lasted 999 s here without the cores changing a node.
    EXPECT_TRUE(nodes.cores.turn(1000000).empty()) << "a continuous run goes on";
    nodes.set("enable", 0, 1000001);
    EXPECT_EQ(nodes.at("sequencer/status").integerValue, 0);
    // The counters add up over the runs of one core: the single run and the continuous one were
    // started, and the refused enable at the top was not counted.
    EXPECT_EQ(nodes.cores.runs(0).started, 2u);
    EXPECT_EQ(nodes.cores.runs(0).endedByThemselves, 1u) << "a stopped run did not end by itself";
}

// Descriptors that list no waveforms, or that no reader takes, play for the shortest run.
TEST(SimAwgCores, ImagesOfOtherCompilersPlayForTheShortestRun) {
    // Valid JSON without a waveform list, an empty list, and text that is no JSON at all. Every
    // case gets fresh nodes, so no run or image carries over.
    for (const char* descriptors : {"{}", "{\"waveforms\":\"\"}", "not json"}) {
        SCOPED_TRACE(descriptors);
        AwgNodes nodes;
        nodes.write(imageWithDescriptors(descriptors));
        EXPECT_EQ(nodes.at("ready").integerValue, 1);
        nodes.at("single").integerValue = 1;
        nodes.set("enable", 1, 100);
        const auto end = static_cast<std::uint64_t>(100 + SimAwgCores::minimumRun * kTicksPerSecond);
        EXPECT_TRUE(nodes.cores.turn(end - 1).empty());
        EXPECT_FALSE(nodes.cores.turn(end).empty());
        EXPECT_EQ(nodes.at("enable").integerValue, 0);
    }
}

}  // namespace
}  // namespace kelvor
