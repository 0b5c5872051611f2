/*
 * Checks how the file manager's configuration is read from XML and how its folder placeholders and
 * path filters limit the paths it accepts. The fixture creates real folders below a temporary root
 * and points the settings at them, because the reading of tree roots depends on which folders
 * exist. read() wraps a fragment in the root element, parses it and reads it for an RQ instrument.
 */
#include "DeviceTestSupport.hpp"
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "model/RfmConfig.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <sstream>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

class RfmConfigTest : public ::testing::Test {
protected:
    // Only data/x and settings exist below the root. A root such as $data$/missing therefore has
    // no folder behind it.
    RfmConfigTest() {
        fs::create_directories(root / "data" / "x");
        fs::create_directories(root / "settings");
    }

    RfmConfig read(const std::string& xml) {
        std::istringstream in("<rfm-config>" + xml + "</rfm-config>");
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree, boost::property_tree::xml_parser::trim_whitespace);
        return readRfmConfig(tree.get_child("rfm-config"), rq.device, settings);
    }

    // The order of the members matters: root is taken from folder, and settings is built from
    // root.
    test::TempFolder folder;
    fs::path root = folder.path();
    WebServerProperties settings{"127.0.0.1",
                                 {8006},
                                 true,
                                 false,
                                 "127.0.0.1",
                                 8005,
                                 (root / "res").string(),
                                 (root / "settings").string(),
                                 (root / "data").string(),
                                 0,
                                 5};
    test::DetectedDevice rq{test::readingsOf("RQLI", "", {})};
};

TEST_F(RfmConfigTest, PlaceholdersStayBelowTheirFolderAndAnUnsetFolderResolvesToNothing) {
    const std::string data = settings.dataPath;
    // A path must begin with a placeholder, otherwise it resolves to an empty string, as
    // "/etc/$data$" does. Parts that climb up are removed, and the removal must not form a new
    // "..": "....//etc" ends as ".etc". Placeholder names are case-sensitive, and an unknown one
    // stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$data$/x", data + "/x"},
        {"$data$/../secret", data + "/secret"},
        {"$data$/....//etc", data + "/.etc"},
        {"$settings$/$data$", settings.settingPath + "/" + data},
        {"$DATA$/x", "$DATA$/x"},
        {"/etc/$data$", ""},
        {"x", ""},
    };
    for (const auto& [path, resolved] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(resolveFolderPlaceholders(path, settings), resolved);
    }
    // No media folder: the rest of the path must not name a folder from the root.
    settings.mediaPath.clear();
    EXPECT_EQ(resolveFolderPlaceholders("$usb$/etc", settings), "");
}

TEST_F(RfmConfigTest, ReadsPanesRootsAndPaths) {
    const RfmConfig config = read(R"(
        <layout-type>7</layout-type>
        <tree width="200"><init-open-level>x</init-open-level><lazy-loading>true</lazy-loading>
          <render-files>1</render-files>
          <roots><root>$data$/x</root><root>$data$/missing</root><root>$DATA$/x</root><root>/tmp</root>
                 <root data-qodevicetype-render="KX2">$settings$</root></roots></tree>
        <list width=" 120 "/>
        <preview width="wide"><type-matcher>txt|csv</type-matcher><file-maxsize>4096</file-maxsize></preview>
        <path-properties>
          <path display="Data" filter="$data$/[a-z]+" mountpoints="true">$data$</path>
          <path filter="$data$/second">$data$</path>
          <path readonly="TRUE">$log$</path>
        </path-properties>)");
    // Layout 7 is out of range and becomes 2. Text that is not a number gives 0, as for the open
    // level "x" and the width "wide".
    EXPECT_EQ(config.layoutType, 2);
    EXPECT_EQ(config.treeWidth, 200);
    EXPECT_EQ(config.initOpenLevel, 0);
    EXPECT_TRUE(config.lazyLoading);
    EXPECT_TRUE(config.renderFiles);
    // One of five roots is left. The others drop out because the folder is missing, the
    // placeholder is not recognized, there is no placeholder, or the entry is meant for KX2.
    EXPECT_EQ(config.roots, (std::vector<std::string>{settings.dataPath + "/x"}));
    EXPECT_EQ(config.listWidth, 120);
    EXPECT_EQ(config.previewWidth, 0);
    EXPECT_EQ(config.fileMaxSize, 4096);
    // Three path elements give two entries because two of them name $data$. The first one wins, so
    // the display name "Data" is still there.
    ASSERT_EQ(config.pathProperties.size(), 2u);
    const auto& dataProperties = config.pathProperties.at(settings.dataPath);
    EXPECT_EQ(dataProperties.display, "Data");
    EXPECT_TRUE(dataProperties.mountpoints);
    EXPECT_FALSE(config.pathProperties.begin()->second.readonly);

    for (const auto& [text, layout] :
         std::vector<std::pair<std::string, int32_t>>{{"-1", 2}, {"abc", 0}, {"1", 1}}) {
        EXPECT_EQ(read("<layout-type>" + text + "</layout-type>").layoutType, layout) << text;
    }
}

TEST_F(RfmConfigTest, MountPointChecks) {
    // The filter's placeholder is resolved before matching, so the expression applies to full
    // paths below the data folder.
    const RfmConfig config = read(R"(<path-properties>
        <path filter="$data$/[a-z]+(/.*)?" mountpoints="true">$data$</path>
        <path filter="no placeholder">$settings$</path></path-properties>)");
    const std::string data = settings.dataPath;
    // The configured folder itself is accepted although the filter asks for at least one more
    // name.
    EXPECT_TRUE(config.checkMountPoint(data));
    EXPECT_FALSE(config.checkMountPoint(data + "/UPPER"));
    // "usb" fits the filter and is still refused, as mountpoints="true" asks more of a direct
    // child than the filter does. The path one level deeper passes.
    EXPECT_FALSE(config.checkMountPoint(data + "/usb"));
    EXPECT_TRUE(config.checkMountPoint(data + "/usb/inner"));
    // A filter without a placeholder does not restrict the folder: "anything" passes without
    // matching its text.
    EXPECT_TRUE(config.checkMountPoint(settings.settingPath + "/anything"));
    // Without any path properties there is nothing to check against, so even "/" is accepted.
    EXPECT_TRUE(RfmConfig().checkMountPoint("/"));
}

}  // namespace
}  // namespace kelvor
