/*
 * Exercises a single signal group without a plot around it: its set of signals, its name and unit,
 * its event id, and its saved form. Signals count as equal by path and signal name alone, so alias
 * and active flag play no part in what the set accepts. A unit change works in two steps, a mark
 * that remembers the old unit and a later apply that rewrites name and type. Save swaps the serial
 * and the tab for placeholders, and load fills in its own and drops signals whose node is not
 * listed.
 */
#include "plot/SignalGroup.hpp"
#include "base/Exception.hpp"
#include "plot/SignalGroupLimits.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using boost::property_tree::ptree;

// Without an alias argument the alias is set to the empty string.
PlotSignal signalOf(const std::string& text, bool active = true, const std::string& alias = "") {
    PlotSignal signal{PathSignalPair(text), active};
    signal.alias = alias;
    return signal;
}

TEST(SignalGroupTest, ActiveEntriesMarkTheGroupAndEqualSignalsAreKeptOnce) {
    SignalGroup group;
    group.addSignal(signalOf("/dev1/demods/0/sample.x", false, "first"));
    EXPECT_FALSE(group.hasActiveSignals());
    // Same path and signal, another alias and flag: the set keeps the first, the flag still counts.
    group.addSignal(signalOf("/dev1/demods/0/sample.x", true, "second"));
    EXPECT_TRUE(group.hasActiveSignals());
    ASSERT_EQ(group.getSignals().size(), 1u);
    EXPECT_EQ(group.getSignal("/dev1/demods/0/sample.x").alias, "first");

    // Replacing needs a signal that is already held and returns false otherwise, without adding
    // it.
    EXPECT_TRUE(group.replaceSignal(signalOf("/dev1/demods/0/sample.x", false, "third")));
    EXPECT_FALSE(group.hasActiveSignals()) << "a replacement refreshes the flag";
    EXPECT_FALSE(group.replaceSignal(signalOf("/dev1/demods/1/sample.x")));
    // The inner handler checks the message and throws again, because EXPECT_THROW has to see the
    // exception itself.
    EXPECT_THROW(
        {
            try {
                group.getSignal("/dev1/demods/1/sample.x");
            } catch (const QOException& error) {
                EXPECT_EQ(error.getMessage(), "Signal '/dev1/demods/1/sample.x' not found in the group");
                throw;
            }
        },
        QOException);
}

// The return value means "the group holds this signal now", not "it was inserted": a duplicate
// gives true even when the group is full, and the size stays at the cap.
TEST(SignalGroupTest, SignalsBeyondTheCapAreRefused) {
    SignalGroup group;
    for (std::size_t i = 0; i < signalGroupLimits::kMaxSignalsPerGroup; ++i) {
        // A fatal check, since one refusal here would make the later counts meaningless.
        ASSERT_TRUE(group.addSignal(signalOf("/dev1/demods/" + std::to_string(i) + "/sample.x")));
    }
    EXPECT_FALSE(group.addSignal(signalOf("/dev1/demods/9999/sample.x")));
    EXPECT_TRUE(group.addSignal(signalOf("/dev1/demods/0/sample.x"))) << "a signal it holds is no new entry";
    EXPECT_EQ(group.getSignals().size(), signalGroupLimits::kMaxSignalsPerGroup);
}

// The old unit in parentheses is exchanged along with the spaces before it, so two spaces shrink
// to one and text after the unit stays. Numbers in square brackets at the end are dropped. If the
// old unit is not found, the new one is appended: "Amplitudes [2] [3]" becomes "Amplitudes (mV)".
TEST(SignalGroupTest, RenameForUnit) {
    struct Case {
        std::string name, oldUnit, newUnit, expected;
    };
    // With the dot read as a pattern, "deg." would match "degx" and the unit would be replaced; as
    // text it does not match, so " (rad)" is appended.
    const std::vector<Case> cases = {
        {"Amplitude (V)", "V", "mV", "Amplitude (mV)"},
        {"Amplitude (V) [1]", "V", "mV", "Amplitude (mV)"},
        {"Amplitude  (V) left", "V", "mV", "Amplitude (mV) left"},
        {"Amplitudes", "V", "mV", "Amplitudes (mV)"},
        {"Amplitudes [2] [3]", "V", "mV", "Amplitudes (mV)"},
        // The old unit is matched as text, not as a pattern.
        {"Phase (deg.)", "deg.", "rad", "Phase (rad)"},
        {"Phase (degx)", "deg.", "rad", "Phase (degx) (rad)"},
        // A unit with characters that a replacement format would read stays as it is.
        {"Cost (V)", "V", "$1\\", "Cost ($1\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renameForUnit(c.name, c.oldUnit, c.newUnit), c.expected);
    }
}

TEST(SignalGroupTest, UnitChangeRewritesTypeAndName) {
    SignalGroup group;
    group.setName("Amplitude (V)");
    group.setType("demod.V");
    group.getLimit().unit = "V";
    // An empty result means the name needs no change; otherwise the new name is returned.
    EXPECT_EQ(group.applyUnitChange(), "") << "nothing pending";
    // Remembers V as the unit to compare with later. If the second mark overwrote it with mV,
    // apply would see mV on both sides and return an empty string.
    group.markUnitChange();
    group.getLimit().unit = "mV";
    group.markUnitChange();  // a pending change keeps its first unit
    EXPECT_EQ(group.applyUnitChange(), "Amplitude (mV)");
    // The unit in the type is rewritten along with the name, while the part before the dot stays.
    EXPECT_EQ(group.getType(), "demod.mV");
    group.markUnitChange();
    // Marked and applied with mV both times, so there is nothing to rename.
    EXPECT_EQ(group.applyUnitChange(), "") << "the unit stayed";
}

TEST(SignalGroupTest, EventIdsAreMadeOnceAndDiffer) {
    SignalGroup a;
    SignalGroup b;
    const std::string first = a.getEventId("p1");
    // Searching backwards from position 0 can match at the start alone, so this tests the prefix.
    EXPECT_EQ(first.rfind("p1g", 0), 0u);
    // The id made by the first call is kept, and the prefix given later is ignored.
    EXPECT_EQ(a.getEventId("other"), first);
    EXPECT_NE(b.getEventId("p1"), first);
}

// Throws on malformed XML, which fails the calling test.
ptree readXml(const std::string& text) {
    std::istringstream in(text);
    ptree tree;
    boost::property_tree::read_xml(in, tree);
    return tree;
}

// The saved tree is passed straight from one group to another with a different serial and tab, so
// both signals must come back under new paths.
TEST(SignalGroupTest, SaveWritesPlaceholdersAndLoadOnAnotherDevicePutsThemBack) {
    SignalGroup group;
    group.setName("Group of dev1234 (V)");
    group.setType("V");
    group.setPersistent(true);
    group.addSignal(signalOf("/dev1234/demods/0/sample.x", true, "X one"));
    group.addSignal(signalOf("/module/tab7/sweep/dev1234/demods/1/sample.r", false, "R"));
    ptree saved;
    group.save(saved, "dev1234", "tab7");
    EXPECT_EQ(saved.get<std::string>("name"), "Group of ${dev} (V)");
    std::vector<std::string> names;
    // Collects the paths in stored order; each entry sits under the key "signal".
    for (const auto& [key, entry] : saved.get_child("signals")) {
        EXPECT_EQ(key, "signal");
        names.push_back(entry.get<std::string>("name"));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"/${dev}/demods/0/sample.x", "/module/${tab}/sweep/${dev}/demods/1/sample.r"}));

    SignalGroup loaded;
    // The node list has no module path. The sweep signal is kept because its device part,
    // /dev99/demods/1/sample, is listed.
    loaded.load(saved, 4, "dev99", "tab2", {"/dev99/demods/0/sample", "/dev99/demods/1/sample"});
    EXPECT_EQ(loaded.getName(), "Group of dev99 (V)");
    EXPECT_TRUE(loaded.isPersistent());
    ASSERT_EQ(loaded.getSignals().size(), 2u);
    EXPECT_EQ(loaded.getSignal("/dev99/demods/0/sample.x").alias, "X one");
    const PlotSignal& moduleSignal = loaded.getSignal("/module/tab2/sweep/dev99/demods/1/sample.r");
    EXPECT_FALSE(moduleSignal.active);
    // Worked out from the loaded entries: the first is active, the module signal is not.
    EXPECT_TRUE(loaded.hasActiveSignals());
}

TEST(SignalGroupTest, LoadTable) {
    struct Case {
        const char* what;
        std::string xml;
        unsigned version;
        std::string name;
        // "text|alias|active" per kept signal.
        std::vector<std::string> signals;
    };
    // Gives the fields without an enclosing element, because load reads them directly from the
    // tree it is handed.
    const auto group = [](const std::string& name, const std::string& signals) {
        return "<type>V</type><name>" + name + "</name>" + signals;
    };
    // Up to version 3 the type has to appear in the name: "Amplitudes" with type V becomes
    // "Amplitudes (V)", unless "(V)" already stands somewhere in it. The placeholder is
    // case-sensitive, so ${DEV} is not replaced and its signal is dropped, while /DEV5/Demods
    // matches the listing in lower case and keeps its own spelling.
    const std::vector<Case> cases = {
        {"version 3 adds the type", group("Amplitudes", "<signals/>"), 3, "Amplitudes (V)", {}},
        {"version 4 keeps the name", group("Amplitudes", "<signals/>"), 4, "Amplitudes", {}},
        {"version 3 finds the type anywhere", group("Amplitudes (V) old", "<signals/>"), 3, "Amplitudes (V) old", {}},
        {"alias defaults to the text, active to true",
         group("G", "<signals><signal><name>/${dev}/demods/0/sample.x</name></signal></signals>"), 4, "G",
         {"/dev5/demods/0/sample.x|/dev5/demods/0/sample.x|1"}},
        {"node listing compared in lower case",
         group("G", "<signals><signal><name>/${DEV}/demods/0/sample.x</name></signal>"
                    "<signal><name>/DEV5/Demods/0/sample.y</name><active>false</active></signal></signals>"),
         4, "G", {"/DEV5/Demods/0/sample.y|/DEV5/Demods/0/sample.y|0"}},
        {"unlisted nodes and empty names are dropped, any key is an entry",
         group("G", "<signals><signal><name>/${dev}/demods/3/sample.x</name></signal><signal><name/></signal>"
                    "<other><name>/${dev}/demods/0/sample.r</name><alias>r</alias></other></signals>"),
         4, "G", {"/dev5/demods/0/sample.r|r|1"}},
        {"a module path stands on the device node",
         group("G", "<signals><signal><name>/module/${tab}/sweep/${dev}/demods/0/sample.r</name></signal></signals>"),
         4, "G", {"/module/tab1/sweep/dev5/demods/0/sample.r|/module/tab1/sweep/dev5/demods/0/sample.r|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SignalGroup loaded;
        // One listed node serves all cases, so a signal stays when its path leads to demodulator 0
        // of dev5.
        loaded.load(readXml(c.xml), c.version, "dev5", "tab1", {"/dev5/demods/0/sample"});
        EXPECT_EQ(loaded.getName(), c.name);
        std::vector<std::string> kept;
        for (const PlotSignal& s : loaded.getSignals()) {
            kept.push_back(s.pair.toString() + "|" + s.alias + "|" + (s.active ? "1" : "0"));
        }
        EXPECT_EQ(kept, c.signals);
    }
}

// A missing signal list is an error, unlike an empty one. The name is read first, so the group
// keeps it after the exception and is left partly loaded.
TEST(SignalGroupTest, LoadWithoutSignalsRaisesAfterTheName) {
    SignalGroup loaded;
    EXPECT_THROW(loaded.load(readXml("<type>A</type><name>G</name>"), 4, "dev5", "tab1", {}),
                 boost::property_tree::ptree_bad_path);
    EXPECT_EQ(loaded.getName(), "G");
}

}  // namespace
}  // namespace kelvor
