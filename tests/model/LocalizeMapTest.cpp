/*
 * Fills a LocalizeMap from a small XML file and checks the three uses made of it: looking up a
 * text by instrument family and options, replacing $name$ placeholders in a property tree, and
 * logging what could not be replaced. The fixture writes and loads the file before each test, so a
 * test starts with a filled map. The last test overwrites that file with broken content and loads
 * it into new maps.
 */
#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "model/LocalizeMap.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// The id "gain" occurs in two elements, so its entries must be joined under one name. The
// descriptions around the labels differ in target, device and option, so that each filter shows in
// the list of entries.
const std::string localization = R"(<?xml version="1.0"?>
<resources><blocks>
  <other/>
  <block>
    <element id="gain">
      <desc>no label yet</desc>
      <label target="ui">ignored label</label>
      <label>Gain</label>
      <desc device="KX2">KX2 &amp;Omega; text</desc>
      <desc option="DEMODRQ|MF">with options</desc>
      <desc target="um">ignored desc</desc>
      <desc target="ui">any instrument</desc>
    </element>
    <element id="rqonly" device="RQ"><label>RQ</label><desc>rq text</desc></element>
    <element id="gain"><desc>second element</desc></element>
    <note/>
  </block>
</blocks></resources>)";

class LocalizeMapTest : public ::testing::Test {
protected:
    // The temporary stream is closed at the end of its statement, so the whole text is on disk
    // before the next line reads the file.
    LocalizeMapTest() {
        std::ofstream(file) << localization;
        fillLocalizeReplaceParams(map, file);
    }

    // Puts the same text into a node and into its title attribute, replaces both and requires
    // equal results, so a single returned string stands for both places. The names index and
    // gain-value come from the direct replacements, not from the localization map.
    std::string replaced(const std::string& text, const std::string& family,
                         std::vector<std::string> options = {}) {
        boost::property_tree::ptree tree;
        tree.put("page.p", text);
        tree.put("page.p.<xmlattr>.title", text);
        replaceLocalizeParams(tree, {{"index", "3"}, {"gain-value", "value"}}, map, family, options);
        EXPECT_EQ(tree.get<std::string>("page.p.<xmlattr>.title"), tree.get<std::string>("page.p"));
        return tree.get<std::string>("page.p");
    }

    // The folder is declared before the file because the file's path is built from it, and members
    // are initialized in declaration order.
    test::TempFolder folder;
    fs::path file = folder.path() / "localization.xml";
    LocalizeMap map;
};

TEST_F(LocalizeMapTest, EntriesInDocumentOrderWithLabelsAndEntities) {
    const auto* entries = map.find("gain");
    ASSERT_NE(entries, nullptr);
    std::vector<std::string> texts;
    for (const auto& entry : *entries) {
        texts.push_back(entry.text + " [" + entry.devices + "/" + entry.options + "]");
    }
    // A label applies to the descriptions that follow it in its element, so "no label yet" and
    // "second element" have no "Gain: " in front. The label with target "ui" and the description
    // with target "um" are left out, but the description with target "ui" stays. XML parsing turns
    // &amp;Omega; into &Omega;, which is stored as the numeric entity &#937;.
    EXPECT_EQ(texts, (std::vector<std::string>{"no label yet [/]", "Gain: KX2 &#937; text [KX2/]",
                                               "Gain: with options [/DEMODRQ|MF]", "Gain: any instrument [/]",
                                               "second element [/]"}));
}

TEST_F(LocalizeMapTest, LookupChoosesTheFirstTextThatFits) {
    LocalizeMap restricted;
    restricted.append("x", {"kx2 only", "KX2", ""});
    restricted.append("x", {"mf", "KX2 | RQ", "MF  DEMODRQ"});
    restricted.append("x", {"", "", ""});
    // For RQ with DEMODRQ the first entry fails on the family and the second fits both lists,
    // giving "mf". DEMOD is only part of a listed option, so the second entry fails too. What
    // remains is the unrestricted entry with an empty text, and the name "x" comes back.
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>> cases = {
        {"KX2", {}, "kx2 only"}, {"RQ", {"DEMODRQ"}, "mf"}, {"RQ", {"DEMOD"}, "x"},
        {"", {"MF"}, "x"},       {"JXR", {}, "x"},          {"K", {}, "x"},
    };
    for (const auto& [family, options, text] : cases) {
        SCOPED_TRACE(family);
        EXPECT_EQ(lookupLocalizeParam("x", restricted, family, options), text);
    }
    EXPECT_EQ(lookupLocalizeParam("rqonly", map, "KX2", {}), "rqonly");
    // Tokens are compared whole, with spaces around them ignored: "RQ" is not found in "KX2 RQX".
    // An empty token is not contained in "KX2|RQ".
    const std::vector<std::tuple<std::string, std::string, bool>> tokens = {
        {"KX2||RQ", "RQ", true}, {"KX2|RQ", "", false},  {" | RQ |", "RQ", true},
        {"KX2|RQ", "KX", false}, {"KX2 RQX", "RQ", false}, {"", "KX2", false},
    };
    for (const auto& [list, text, contained] : tokens) {
        SCOPED_TRACE(list + " / " + text);
        EXPECT_EQ(containsToken(list, text), contained);
    }
}

TEST_F(LocalizeMapTest, ReplacingPlaceholders) {
    // A known name without a fitting text vanishes, so "$rqonly$!" becomes "!" for KX2, whereas
    // the plain lookup returns the name. An unknown name keeps its dollar signs. After an unpaired
    // sign the rest counts as a name, and putting it back adds a closing sign: "cost $5" becomes
    // "cost $5$".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"plain text", "KX2", "plain text"},
        {"$$", "KX2", "$$"},
        {"Demod $index$: $gain$", "JXR", "Demod 3: no label yet"},
        {"$rqonly$!", "KX2", "!"},
        {"$rqonly$", "RQ", "RQ: rq text"},
        {"$unknown$ x", "RQ", "$unknown$ x"},
        {"cost $5", "RQ", "cost $5$"},
        {"$gain-value$", "RQ", "value"},
    };
    for (const auto& [text, family, result] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(replaced(text, family), result);
    }
}

TEST_F(LocalizeMapTest, LogsUnknownNamesAndOddDollarSigns) {
    // The capture lives only inside the call, so each call returns just the records of its own
    // replacement, from warning level up.
    const auto recordsOf = [this](const std::string& text, const std::string& family) {
        test::LogCapture log(logging::warning);
        replaced(text, family);
        return log.records();
    };
    // Each text is replaced twice: in the node and in its attribute.
    EXPECT_EQ(recordsOf("$$", "KX2"), (std::vector<std::string>{"[warning] Could not replace ''.",
                                                                "[warning] Could not replace ''."}));
    EXPECT_TRUE(recordsOf("$rqonly$", "KX2").empty());
    const auto odd = recordsOf("cost $5", "RQ");
    // Two records for each of the two replacements make four, and the second one reports the odd
    // count.
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd[1], "[error] Odd number of '$' for element 'cost $5'.");
}

TEST_F(LocalizeMapTest, BrokenFilesRaise) {
    // In order: an element without an id, resources without blocks, and XML whose tags are not
    // closed.
    const std::vector<std::string> broken = {
        "<resources><blocks><block><element><desc>x</desc></element></block></blocks></resources>",
        "<resources/>",
        "<resources><blocks>",
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        // Opening the stream truncates the file, so nothing of the fixture's text or of the
        // previous case is left.
        std::ofstream(file) << text;
        LocalizeMap fresh;
        EXPECT_ANY_THROW(fillLocalizeReplaceParams(fresh, file));
    }
    LocalizeMap missing;
    EXPECT_ANY_THROW(fillLocalizeReplaceParams(missing, file.string() + ".missing"));
}

}  // namespace
}  // namespace kelvor
