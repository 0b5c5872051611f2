/*
 * Checks the settings trees and the files they are kept in: the head with its format and revision,
 * the lookup of sections, the export of a device's node values, and saving and loading. The trees
 * are built in memory, and only the last case goes through the disk.
 */
#include "module/Settings.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>

#include "base/Exception.hpp"
#include "base/TempFolder.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using boost::property_tree::ptree;

TEST(Settings, HeadAndChildLookupBelowOrBesideSettings) {
    ptree tree;
    // The reference returned is the "settings" element itself, so what is put below it lands at
    // settings.uiSettings.theme in the tree.
    ptree& settings = writeSettingsHead(tree, 38985);
    settings.put("uiSettings.theme", 1);
    EXPECT_EQ(Settings::readFormat(tree), kSettingsFormat);
    EXPECT_EQ(tree.get<int>("settings.head.revision"), 38985);
    EXPECT_FALSE(tree.get<std::string>("settings.head.modified").empty());
    ASSERT_NE(Settings::child(tree, "uiSettings"), nullptr);
    EXPECT_EQ(Settings::child(tree, "uiSettings")->get<int>("theme"), 1);

    ptree flat;
    flat.put("uiSettings.theme", 2);
    // A tree without a head reads as format 0 instead of failing, and its sections are found
    // directly at the root.
    EXPECT_EQ(Settings::readFormat(flat), 0);
    EXPECT_EQ(Settings::child(flat, "uiSettings")->get<int>("theme"), 2);
    // A section that is in neither place gives a null pointer, so callers must check before they
    // use it.
    EXPECT_EQ(Settings::child(flat, "deviceSettings"), nullptr);
}

TEST(Settings, NodeValuesOfTheDeviceOnly) {
    DAQNodeTree values;
    values["/dev1001/demods/0/rate"] = qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{5, 1000.5}));
    values["/dev1001/sigouts/0/on"] = qoNodePtr(new qoData<CoreInteger>(1, CoreInteger{5, 1}));
    values["/dev1001/features/serial"] = qoNodePtr(new qoData<std::string>(1, std::string("dev1001")));
    values["/dev2002/demods/0/rate"] = qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{5, 7.0}));
    ptree element;
    // The device is given in capitals while the paths are in lower case, so the match must ignore
    // case. Of the four values, the one of dev2002 must stay out, which leaves three.
    nodeTreeToPtree(element, values, "DEV1001");
    std::map<std::string, std::pair<std::string, std::string>> written;
    for (const auto& [key, node] : element.get_child("nodes")) {
        // Keyed by the path attribute, so the checks do not depend on the order of the elements.
        written[node.get<std::string>("<xmlattr>.path")] = {node.get<std::string>("<xmlattr>.type"),
                                                            node.get_value<std::string>()};
    }
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written["/dev1001/demods/0/rate"],
              std::make_pair(std::string("double"), std::string("1000.5")));
    EXPECT_EQ(written["/dev1001/sigouts/0/on"], std::make_pair(std::string("integer"), std::string("1")));
    EXPECT_EQ(written["/dev1001/features/serial"].first, "string");
}

TEST(Settings, FilesAreWrittenWholeOrNotAtAll) {
    const test::TempFolder folder;
    const auto file = folder.path() / "settings.xml";
    // An older file is already there, so the save has to replace it, not just create a new one.
    std::ofstream(file) << "<old/>";
    ptree tree;
    writeSettingsHead(tree, 1);
    ptreeToFile(tree, file.string());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
    ptree back;
    ptreeFromFile(file.string(), back);
    EXPECT_EQ(Settings::readFormat(back), kSettingsFormat);

    EXPECT_THROW(ptreeToFile(tree, (folder.path() / "missing" / "x.xml").string()), QOException);
    // Both elements are left open, so the parser fails on a file that does exist; the last check
    // covers one that does not.
    std::ofstream(folder.path() / "broken.xml") << "<settings><head>";
    EXPECT_THROW(ptreeFromFile((folder.path() / "broken.xml").string(), back), QOException);
    EXPECT_THROW(ptreeFromFile((folder.path() / "none.xml").string(), back), QOException);
}

}  // namespace
}  // namespace kelvor
