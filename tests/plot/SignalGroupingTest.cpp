/*
 * Follows the signal groups to the page and back. Outbound, the groups become a JSON tree inside
 * an XML fragment, which is sent once and then again when the page needs correcting or the control
 * is marked changed. Inbound, the page names a group by the title it shows, so a name has to
 * survive the JSON and XML escaping on the way out and the percent-encoding on the way in. The
 * helpers play the page's part on both ways.
 */
#include "GroupFixture.hpp"
#include "base/JsonParser.hpp"
#include "model/CmdParser.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

using boost::property_tree::ptree;

// The tree as the page reads it: the fragment's XML text, then its JSON.
ptree pageTree(const std::string& fragment) {
    // Two layers are undone in order: reading the XML resolves its entities, and what remains must
    // be valid JSON with its own escapes.
    std::istringstream xml(fragment);
    ptree document;
    boost::property_tree::read_xml(xml, document);
    EXPECT_EQ(document.get<std::string>("data.<xmlattr>.childid"), "tab1signalgroupsgrouptree");
    EXPECT_EQ(document.get<std::string>("data.<xmlattr>.type"), "tree");
    std::istringstream json(document.get<std::string>("data"));
    ptree tree;
    boost::property_tree::read_json(json, tree);
    return tree;
}

// A command as the page's script sends it: every value percent-encoded, the items joined by commas.
CmdParser pageCommand(const std::string& word, const std::vector<std::string>& items) {
    // The joining comma is added unescaped, whereas a comma inside an item becomes %2C, so the two
    // cannot be mixed up. The name Say "hi" is sent as Say%20%22hi%22.
    std::string data;
    for (const std::string& item : items) {
        data += data.empty() ? "" : ",";
        for (const char c : item) {
            // The percent sign is in the list itself, so a literal one is not taken for an escape.
            // Bytes outside ASCII pass through as they are.
            if (std::string("\n\t\r \"#$%&+,/:;<=>?@[\\]^`{|}").find(c) != std::string::npos) {
                // Room for the percent sign, two hex digits and the terminating zero.
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
                data += escaped;
            } else {
                data += c;
            }
        }
    }
    return CmdParser("action=command&id=tab1signalgroups&format=" + word + "&data=" + data);
}

TEST(SignalGroupingTest, TreeTextAsThePageReadsIt) {
    GroupFixture f;
    EXPECT_EQ(f.renderTree(), "") << "no groups yet: nothing to send";
    f.plot().addPoints("/dev1/auxins/0/sample", "v", {{0, 0}}, true);
    f.plot().addPoints("/dev1/auxins/1/sample", "v", {{0, 0}}, false);
    f.plot().addPoints("/dev1/demods/0/sample", "x", {{0, 0}}, true, "A");
    // Removes the one signal in Demod (A); the group itself stays in the tree with no children.
    f.command("deletesignal", {"/dev1/demods/0/sample.x"});
    // Selecting by a signal's path sets "activate" on that signal, whereas "select" follows its
    // active flag.
    f.plot().selectGroup("/dev1/auxins/0/sample.v");
    f.pass();
    // Two extra entries end the list, one to drop a signal on for a new group and one for removal.
    // They carry flags of their own and no path, so they cannot be taken for groups.
    EXPECT_EQ(f.renderTree(),
              "<data childid=\"tab1signalgroupsgrouptree\" type=\"tree\">"
              "{\"title\":\"root\",\"isFolder\":true,\"icon\":false,\"hideCheckbox\":true,\"children\":[\n"
              "  {\"title\":\"Amplitude (V)\",\"path\":\"Amplitude (V)\",\"isGroup\":true,\"icon\":false,"
              "\"hideCheckbox\":true,\"addClass\":\"bold\",\"type\":\"V\",\"expand\":true,\"children\": [\n"
              "    {\"title\":\"/dev1/auxins/0/sample v\",\"activate\":true,\"path\":\"/dev1/auxins/0/sample.v\","
              "\"icon\":\"dummy1px.png\",\"select\":true,\"addClass\":\"waveColor0\",\"type\":\"V\"},\n"
              "    {\"title\":\"/dev1/auxins/1/sample v\",\"activate\":false,\"path\":\"/dev1/auxins/1/sample.v\","
              "\"icon\":\"dummy1px.png\",\"select\":false,\"addClass\":\"waveColor1\",\"type\":\"V\"}]},\n"
              "  {\"title\":\"Demod (A)\",\"path\":\"Demod (A)\",\"isGroup\":true,\"icon\":false,"
              "\"hideCheckbox\":true,\"addClass\":\"bold\",\"type\":\"A\",\"expand\":true,\"children\": []},\n"
              "  {\"title\":\"[Drop signal here for new group]\",\"isGroup\":true,\"icon\":false,"
              "\"hideCheckbox\":true,\"addClass\":\"bold italic\",\"isAddGroup\":true},\n"
              "  {\"title\":\"[Drop signal/group here to remove]\",\"isGroup\":false,\"icon\":false,"
              "\"hideCheckbox\":true,\"addClass\":\"bold italic\",\"isDelete\":true}\n]}</data>\n");
    EXPECT_EQ(f.renderTree(), "") << "sent once";
    f.command("rename", {"Demod (A)", "Currents"});
    EXPECT_EQ(f.renderTree(), "") << "the page shows a rename already";
    // No group has this name. The page has already changed its own display, so the tree is sent
    // again to undo that.
    f.command("rename", {"Nope", "Other"});
    EXPECT_NE(f.renderTree(), "") << "a refused rename puts the page right";
}

TEST(SignalGroupingTest, NamesFromThePageRoundTrip) {
    GroupFixture f;
    f.plot().addPoints("/dev1/auxins/0/sample", "v", {{0, 0}});
    f.renderTree();
    // Holds the title last seen by the page. Each round renames by it, so a name that came back
    // damaged would make the next rename miss its group.
    std::string shown = "Amplitude (V)";
    for (const std::string& name : {std::string("Say \"hi\""), std::string("a<b & c>d"), std::string("back\\slash"),
                                    std::string("tab\there {x}")}) {
        SCOPED_TRACE(name);
        // The page names the group by the title it shows.
        CmdParser rename = pageCommand("rename", {shown, name});
        f.control->action(rename);
        // An accepted rename sends nothing on its own, so the tree has to be requested here.
        f.control->markChanged();
        const ptree tree = pageTree(f.renderTree());
        // Groups come before the two drop entries, so the first child is the one group there is.
        const ptree& group = tree.get_child("children").front().second;
        shown = group.get<std::string>("title");
        EXPECT_EQ(group.get<std::string>("path"), shown);
        EXPECT_EQ(shown, name);
    }
    // Uses the last name, with its tab and braces, as the key to look up.
    CmdParser back = pageCommand("rename", {shown, "plain"});
    f.control->action(back);
    EXPECT_EQ(f.groups().front().getName(), "plain");
}

// The group keeps the entity in its stored name, while the page sees the decoded character: 956 is
// hexadecimal 3BC, the bytes CE BC in UTF-8. Commands arrive with the decoded form and must still
// find the group.
TEST(SignalGroupingTest, AUnitWithAnEntityIsNamedAsThePageShowsIt) {
    GroupFixture f;
    f.plot().addPoints("/dev1/auxins/0/sample", "v", {{0, 0}}, true, "&#956;V");
    // Makes a second group, so select has a choice and cannot succeed by default.
    f.plot().addPoints("/dev1/auxins/1/sample", "v", {{0, 0}}, true, "A");
    // The title is copied out as a string, so it outlives the temporary tree it comes from.
    const std::string shown = pageTree(f.renderTree()).get_child("children").front().second.get<std::string>("title");
    EXPECT_EQ(shown, "Amplitude (\xCE\xBCV)");
    f.command("select", {shown});
    EXPECT_EQ(f.plot().getSelectedGroupName(), "Amplitude (&#956;V)");
    CmdParser rename = pageCommand("rename", {shown, "Small"});
    f.control->action(rename);
    EXPECT_EQ(f.groups().front().getName(), "Small");
}

TEST(SignalGroupingTest, TemplateGetsTheTreeContainer) {
    GroupFixture f;
    ptree element;
    f.control->processTemplateElement(element);
    // The same id as the childid of the sent fragment; if the two differed, the page would find no
    // place for the tree.
    EXPECT_EQ(element.get<std::string>("div.<xmlattr>.id"), "tab1signalgroupsgrouptree");
    EXPECT_EQ(element.get<std::string>("div.<xmlattr>.class"), "pabsolute");
    EXPECT_EQ(element.get<std::string>("div.<xmlattr>.data-qoclass"), "grouptree");
}

}  // namespace
}  // namespace kelvor::test
