/*
 * Checks how the simulated impedance calibration nodes react when a document is written or the
 * store command is given. The fixture loads these nodes from a real family file and acts as a
 * client would: it sets a node's value, then calls followSetting(), which updates the dependent
 * nodes and returns the changed ones. Valid documents are produced by the impedance module's own
 * JSON writer, so the tests also cover that both sides agree on the format.
 */
#include "sim/ImpedanceCalibrations.hpp"

#include "impedance/ImpedanceCalibration.hpp"
#include "sim/DeviceFile.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// The calibration nodes of an instrument's impedance unit, read from its family file.
struct CalibrationNodes {
    // Has to be declared before calibrations, which is constructed with it; members are
    // initialised in order of declaration. The nodes are added only afterwards, in the constructor
    // body.
    SimNodeTree tree;
    SimImpedanceCalibrations calibrations{tree, "dev3001"};

    CalibrationNodes(const char* family, const SimDeviceIdentity& identity) {
        for (const SimNode& node : readDeviceFile(test::sourceDir() / "sim/devices" / family, identity).nodes) {
            // The serial in the paths comes from the identity, so a test must pass dev3001 or no
            // node is kept.
            if (node.path.starts_with("/dev3001/imps/0/calib/")) {
                tree.add(node);
            }
        }
    }
    // rest must name a node that the family file provides for this identity, since the result of
    // find() is dereferenced unchecked.
    SimNode& at(const std::string& rest) { return *tree.find("/dev3001/imps/0/calib/" + rest); }
    // The document is put into the node first, because followSetting() works on the value already
    // there. The 7 is the timestamp that changed nodes are expected to carry.
    std::vector<SimNode*> write(const std::string& kind, const std::string& document) {
        SimNode& data = at(kind + "/data");
        data.bytes = document;
        return calibrations.followSetting(data, 7);
    }
    std::vector<SimNode*> store() {
        SimNode& node = at("internal/store");
        node.integerValue = 1;
        return calibrations.followSetting(node, 8);
    }
};

// A document as the impedance module writes it: one entry, with a short measured at two points or nothing.
std::string document(uint32_t mode, bool measured, const std::string& comment = "") {
    // The mode decides which node accepts the document: IMPEDANCE_CALIB_INTERNAL belongs to the
    // internal one, while SOL, SO and SL belong to the user one.
    CalibTraces traces;
    traces.mode = mode;
    traces.time = "2026/12/19 10:20:30";
    traces.comment = comment;
    CalibTraceEntry entry("", 2);
    if (measured) {
        entry.frequency = {1000, 10000};
        entry.shortTrace = {{0.05, 1e-5}, {0.05, 1e-4}};
    }
    traces.entries.push_back(entry);
    std::vector<uint8_t> bytes;
    traces.writeJson(bytes);
    return {bytes.begin(), bytes.end()};
}

TEST(ImpedanceCalibrationsTest, ADocumentOfItsKindIsValidAndNamedByItsTimeAndComment) {
    struct Case {
        const char* name;
        const char* kind;
        std::string document;
        int64_t valid;
        std::string info;
    };
    // A comment is added to the info after a colon, and without one the colon is left out too. An
    // empty document reads as "No user calibration", unlike a faulty one, which reads as invalid.
    // The 100000 nested brackets must be refused like any other bad text, where unbounded
    // recursion could exhaust the stack.
    const std::vector<Case> cases{
        {"user SOL", "user", document(IMPEDANCE_CALIB_SOL, true, "bench A"), 1,
         "User calibration of 2026/12/19 10:20:30: bench A"},
        {"user without comment", "user", document(IMPEDANCE_CALIB_SO, true), 1,
         "User calibration of 2026/12/19 10:20:30"},
        {"internal", "internal", document(IMPEDANCE_CALIB_INTERNAL, true), 1,
         "Internal calibration of 2026/12/19 10:20:30"},
        {"internal document at the user node", "user", document(IMPEDANCE_CALIB_INTERNAL, true), 0,
         "Invalid user calibration"},
        {"user document at the internal node", "internal", document(IMPEDANCE_CALIB_SOL, true), 0,
         "Invalid internal calibration"},
        {"nothing measured", "user", document(IMPEDANCE_CALIB_SOL, false), 0, "Invalid user calibration"},
        {"not JSON", "user", "{\"HEADER\": ", 0, "Invalid user calibration"},
        {"nested past the parser's bound", "user", std::string(100000, '[') + std::string(100000, ']'), 0,
         "Invalid user calibration"},
        {"cleared", "user", "", 0, "No user calibration"},
    };
    for (const char* family : {"RQ.txt", "KX2.txt"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(family) + ": " + c.name);
            // Making one side a std::string compares the texts; two const char pointers would
            // compare addresses. The comparison of c.kind below does the same.
            const bool rq = family == std::string("RQ.txt");
            // RQIA has its calibration nodes without options, while KX2LI is given IA.
            CalibrationNodes nodes(family, rq ? SimDeviceIdentity{"dev3001", "RQIA", {}}
                                              : SimDeviceIdentity{"dev3001", "KX2LI", {"IA"}});
            // A valid document first, so that every case shows what it changes.
            nodes.write(c.kind, document(c.kind == std::string("user") ? IMPEDANCE_CALIB_SL : IMPEDANCE_CALIB_INTERNAL,
                                         true, "earlier"));
            const std::vector<SimNode*> changed = nodes.write(c.kind, c.document);
            EXPECT_EQ(nodes.at(std::string(c.kind) + "/valid").integerValue, c.valid);
            EXPECT_EQ(nodes.at(std::string(c.kind) + "/info").bytes, c.info);
            // Needed because the loop below would pass on an empty list.
            EXPECT_FALSE(changed.empty());
            for (const SimNode* node : changed) {
                EXPECT_EQ(node->timestamp, 7u) << node->path;
            }
        }
    }
}

TEST(ImpedanceCalibrationsTest, StoreKeepsTheValidDocumentsAndReturnsToZero) {
    CalibrationNodes nodes("RQ.txt", {"dev3001", "RQIA", {}});
    nodes.write("user", document(IMPEDANCE_CALIB_SOL, true, "bench A"));
    nodes.write("internal", "not a calibration");
    // The command sits under internal but covers both kinds, as the user info shows below.
    nodes.store();
    // The node acts as a trigger: store() sets it to 1 and handling the command puts it back to 0.
    EXPECT_EQ(nodes.at("internal/store").integerValue, 0);
    EXPECT_EQ(nodes.at("user/info").bytes, "User calibration of 2026/12/19 10:20:30: bench A (stored)");
    // An invalid document is not stored, so its info gets no "(stored)" and stays as the write
    // left it.
    EXPECT_EQ(nodes.at("internal/info").bytes, "Invalid internal calibration");
    // A new document is not stored until the next store.
    nodes.write("user", document(IMPEDANCE_CALIB_SOL, true, "bench B"));
    EXPECT_EQ(nodes.at("user/info").bytes, "User calibration of 2026/12/19 10:20:30: bench B");
}

}  // namespace
}  // namespace kelvor
