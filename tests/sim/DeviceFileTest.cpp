/*
 * Checks how the text description of a device becomes a list of nodes, first on short texts and
 * then on the family files in the source tree. Reading resolves index ranges, conditions and
 * placeholders for one device identity, so the same text gives different nodes for different types
 * and options. The family files' nodes also go into a node tree, where required paths and instance
 * numbering are checked.
 */
#include "sim/DeviceFile.hpp"
#include "sim/SimNodeTree.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace kelvor {
namespace {

// The serial is the same for all devices here, which is why the expected paths start with
// /dev4321.
SimDeviceIdentity identity(const std::string& type, std::vector<std::string> options = {}) {
    return {"dev4321", type, std::move(options)};
}

// The name passed along is the one that error messages begin with.
SimDeviceDescription read(const std::string& text, const SimDeviceIdentity& who) {
    std::istringstream in(text);
    return readDeviceFile(in, "test.txt", who);
}

TEST(DeviceFileTest, ExpandsRangesConditionsAndSubstitutions) {
    const auto description = read(
        "# comment\n"
        "@interfaces 1GbE,USB\n"
        "features/options  bytes r ${options}\n"
        "features/devtype  bytes r ${devtype} on ${serial}\n"
        "sigouts/{0..1}/amplitudes/{2..3} double rw 0.5 -1 1\n"
        "[PID RQIA] pids/{0..1}/p double rw 1\n"
        "[MOD] mods/0/enable int rw 0\n"
        "awgs/0/elf/data vector:0 rw\n",
        identity("RQIA", {"MF", "IA"}));
    EXPECT_EQ(description.interfaces, (std::vector<std::string>{"1GbE", "USB"}));
    std::vector<std::string> paths;
    for (const auto& node : description.nodes) {
        paths.push_back(node.path);
    }
    // The first range of a path runs fastest: both sigouts come for amplitude 2 before either
    // comes for 3. The pids line applies although PID is not among the options, because one
    // matching word in the brackets is enough and RQIA is the device type. The mods line is left
    // out, as neither the type nor an option is MOD.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         "/dev4321/features/options", "/dev4321/features/devtype",
                         "/dev4321/sigouts/0/amplitudes/2", "/dev4321/sigouts/1/amplitudes/2",
                         "/dev4321/sigouts/0/amplitudes/3", "/dev4321/sigouts/1/amplitudes/3",
                         "/dev4321/pids/0/p", "/dev4321/pids/1/p", "/dev4321/awgs/0/elf/data"}));
    // Each option is followed by a newline, the last one too.
    EXPECT_EQ(description.nodes[0].bytes, "MF\nIA\n");
    EXPECT_EQ(description.nodes[1].bytes, "RQIA on dev4321");
    const SimNode& amplitude = description.nodes[2];
    EXPECT_TRUE(amplitude.writable);
    // The three numbers after rw are the initial value, the minimum and the maximum.
    EXPECT_DOUBLE_EQ(amplitude.doubleValue, 0.5);
    EXPECT_EQ(amplitude.minimum, -1.0);
    EXPECT_EQ(amplitude.maximum, 1.0);
    EXPECT_EQ(description.nodes.back().kind, SimNodeKind::vector);
}

TEST(DeviceFileTest, NamesFileAndLineOfAnError) {
    // Each text has a good first line and one fault in the second: an unknown type, a falling
    // range, an unknown access word, a lower limit without an upper one, an unaccepted vector type
    // or a value that is no number.
    const char* broken[] = {"a/b double rw\nc/d quux rw\n",     "a/b double rw\nc/{3..1} int rw\n",
                            "a/b double rw\nc/d int maybe\n",   "a/b double rw\nc/d int rw 1 2\n",
                            "a/b double rw\nc/d vector:9 rw\n", "a/b double rw\nc/d int rw x\n"};
    for (const char* text : broken) {
        try {
            read(text, identity("KX2LI"));
            // Reached only if read() did not throw. It records the failure and lets the remaining
            // texts run.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(std::string(error.what()).rfind("test.txt:2: ", 0), 0u) << error.what();
        }
    }
}

// The family is not a prefix of fixed length: KX2 and JXR have three characters, RQ has two. An
// unknown type throws instead of falling back to some family.
TEST(DeviceFileTest, KnowsTheFamilyOfEveryDeviceType) {
    EXPECT_EQ(deviceFamilyOf("KX2IS"), "KX2");
    EXPECT_EQ(deviceFamilyOf("JXRAWG"), "JXR");
    EXPECT_EQ(deviceFamilyOf("RQLI"), "RQ");
    EXPECT_THROW(deviceFamilyOf("HF2LI"), std::invalid_argument);
}

// What feature detection of the web server demands of every instrument tree.
TEST(DeviceFileTest, ShippedFamilyFilesGiveTreesThatFeatureDetectionAccepts) {
    const std::filesystem::path folder = test::sourceDir() / "sim" / "devices";
    const std::vector<SimDeviceIdentity> devices = {
        identity("KX2LI"),          identity("KX2IS", {"PID", "MOD"}),
        identity("KX2PLL", {"MF"}), identity("JXRLI", {"BOX", "PID"}),
        identity("JXRAWG"),         identity("RQLI"),
        identity("RQIA", {"BOX"})};
    for (const auto& device : devices) {
        SCOPED_TRACE(device.deviceType);
        SimNodeTree tree;
        // Types of one family share a file, so KX2LI, KX2IS and KX2PLL differ only by what its
        // conditions and placeholders make of the identity.
        const auto description =
            readDeviceFile(folder / (deviceFamilyOf(device.deviceType) + ".txt"), device);
        EXPECT_FALSE(description.interfaces.empty());
        for (const auto& node : description.nodes) {
            tree.add(node);
        }
        for (const char* leaf :
             {"/clockbase", "/features/devtype", "/features/options", "/system/activeinterface",
              "/status/echowrite", "/status/echoread", "/demods/0/sample", "/oscs/0/freq", "/scopes/0/wave",
              "/auxins/0/sample", "/auxouts/3/demodselect"}) {
            EXPECT_NE(tree.find("/dev4321" + std::string(leaf)), nullptr) << leaf;
        }
        const std::string listing = tree.list("/dev4321", listRecursive | listAbsolute);
        // Instances appear in index order from 0, each once.
        const std::regex instance(
            R"(^/dev4321/(demods|oscs|sigins|sigouts|auxins|auxouts|pids|imps)/([0-9]+)$)");
        std::map<std::string, int> next;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_match(line, match, instance)) {
                // A kind not seen before starts at 0 in the map, so 0, 1, 2 passes while a gap, a
                // repeat or a start at 1 fails.
                EXPECT_EQ(std::stoi(match[2]), next[match[1]]++) << line;
            }
        }
        // Shows too that the pattern matched something; with no match the loop would check nothing
        // and this count would be 0.
        EXPECT_EQ(next["auxins"], 1);
        EXPECT_EQ(tree.find("/dev4321/features/devtype")->bytes, device.deviceType);
    }
}

}  // namespace
}  // namespace kelvor
