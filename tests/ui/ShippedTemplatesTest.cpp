#include "LayoutTestSession.hpp"
#include "daq/DAQConnection.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLObjectPlaceholder.hpp"
#include "ui/HTMLRow.hpp"
#include "ui/HTMLSideBar.hpp"
#include "ui/HTMLTab.hpp"
#include "ui/TemplateFiles.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace kelvor {
namespace {

const std::filesystem::path shippedResources = test::sourceDir() / "resources";

struct FamilyPage {
    std::string deviceSpec;
    // The tabs of the factory layout on this instrument, row after row, by template name.
    std::vector<std::string> tabs;
};

const std::vector<FamilyPage> familyPages = {
    {"KX2LI", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"KX2IS:PID,MOD", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"JXRLI:RQ,PID,DIG,BOX", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"JXRAWG", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"RQLI", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"RQIA:MD", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-impedance.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"KX2LI:AWG", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"KX2LI:PLL", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-auxouts.html", "tab-device.html",
      "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html", "tab-trigger.html"}},
    {"KX2LI:IA", {"tab-demods.html", "tab-oscs.html", "tab-lockin.html", "tab-sweeper.html", "tab-inputs.html", "tab-outputs.html", "tab-impedance.html",
      "tab-auxouts.html", "tab-device.html", "tab-files.html", "tab-config.html", "tab-plotter.html", "tab-zoomfft.html", "tab-scope.html",
      "tab-trigger.html"}},
};

// What the side bar offers beyond the factory layout and the Numerical tab, by instrument: the tabs of the
// units it has that the factory layout leaves to the side bar.
const std::map<std::string, std::vector<std::string>> sideBarUnitTabs = {
    {"KX2LI", {"tab-glockin.html", "tab-kx2ta.html", "tab-kx2ca.html"}},
    {"KX2IS:PID,MOD",
     {"tab-mod.html", "tab-glockin.html", "tab-aucart.html", "tab-aupolar.html", "tab-kx2ta.html", "tab-kx2ca.html"}},
    {"JXRLI:RQ,PID,DIG,BOX", {"tab-glockin.html", "tab-aucart.html", "tab-aupolar.html"}},
    {"JXRAWG", {"tab-glockin.html", "tab-aucart.html", "tab-aupolar.html", "tab-awg.html"}},
    {"RQLI", {"tab-glockin.html"}},
    {"RQIA:MD", {"tab-glockin.html", "tab-impcalib.html"}},
    {"KX2LI:IA", {"tab-glockin.html", "tab-kx2ta.html", "tab-kx2ca.html", "tab-impcalib.html"}},
    {"KX2LI:AWG", {"tab-glockin.html", "tab-kx2ta.html", "tab-kx2ca.html", "tab-awg.html"}},
    {"KX2LI:PLL", {"tab-glockin.html", "tab-kx2ta.html", "tab-kx2ca.html"}},
};

// Every element below the given one, depth first.
void forEachElement(const HTMLObjectBase& element, const std::function<void(const HTMLObjectBase&)>& visit) {
    for (const auto& child : element.getChildren()) {
        visit(*child);
        forEachElement(*child, visit);
    }
}

// The shipped page templates with the shipped configuration, on every instrument the simulator serves: the
// factory layout gives the family's tabs, every element is bound to a node the instrument has, and no
// placeholder is left in what the browser gets.
TEST(ShippedTemplatesTest, EveryTemplateLoadsForEverySimulatedFamily) {
    std::vector<std::string> templateNames;
    for (const auto& entry :
         std::filesystem::directory_iterator(shippedResources / detail::kTemplateFolder)) {
        if (entry.path().extension() == ".html") {
            templateNames.push_back(entry.path().filename().string());
        }
    }
    ASSERT_FALSE(templateNames.empty());
    boost::property_tree::ptree factoryLayout;
    boost::property_tree::read_xml(
        (shippedResources / "default_ui.xml").string(), factoryLayout,
        boost::property_tree::xml_parser::no_comments | boost::property_tree::xml_parser::trim_whitespace);

    for (const auto& family : familyPages) {
        SCOPED_TRACE(family.deviceSpec);
        test::SimulatedDataServer server({"--device", family.deviceSpec + "@dev4711"});
        DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
        connection.connect();
        const DeviceReadings readings = readDeviceReadings(connection, "dev4711");
        test::LayoutTestSession session("", readings, shippedResources, &connection);

        const auto root = std::make_shared<detail::HTMLColumn>("mainframe", "root", "", session.context);
        root->registerId();
        const auto column =
            std::make_shared<detail::HTMLColumn>("c0", "column", "mainframe", session.context);
        root->addChild(column);
        column->load(factoryLayout.get_child("settings.uiSettings.columns.column"), 5);
        session.runQueue();
        std::vector<std::string> shownTabs;
        for (const auto& row : column->getChildren()) {
            for (const auto& tabId : std::dynamic_pointer_cast<detail::HTMLRow>(row)->getTabOrder()) {
                shownTabs.push_back(
                    std::dynamic_pointer_cast<HTMLTab>(session.ids.get(tabId))->getTemplateName());
            }
        }
        EXPECT_EQ(shownTabs, family.tabs);

        auto footer = std::make_shared<detail::HTMLFooter>("footer", "footer", "mainframe", session.context);
        footer->init();
        root->addChild(footer);
        auto sideBar = std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", session.context);
        sideBar->loadSideBarHtml();

        // The side bar offers the tabs that fit this instrument: those of its factory layout, and the
        // Numerical tab, which the factory layout leaves out, listed after the Spectrum; then the tabs of its
        // units, and on a JXR whose PID option brings the loops the PLL tab.
        std::vector<std::string> expectedOffer = family.tabs;
        expectedOffer.insert(std::find(expectedOffer.begin(), expectedOffer.end(), "tab-zoomfft.html") + 1,
                             "tab-numerical.html");
        const auto& unitTabs = sideBarUnitTabs.at(family.deviceSpec);
        expectedOffer.insert(expectedOffer.end(), unitTabs.begin(), unitTabs.end());
        if (family.deviceSpec.starts_with("JXR") && family.deviceSpec.find("PID") != std::string::npos) {
            expectedOffer.push_back("tab-pll.html");
        }
        // The boxcar option brings the boxcars and both kinds of PWA.
        if (family.deviceSpec.find("BOX") != std::string::npos) {
            expectedOffer.insert(expectedOffer.end(), {"tab-box.html", "tab-outpwa.html"});
        }
        // An instrument that lists PID controllers gets the PID tab.
        if (std::any_of(readings.nodes.begin(), readings.nodes.end(),
                        [](const std::string& node) { return node.starts_with("/dev4711/pids/"); })) {
            expectedOffer.push_back("tab-pid.html");
        }
        // A KX2 with the option PLL has its own PLL tab.
        if (family.deviceSpec.starts_with("KX2") && family.deviceSpec.find("PLL") != std::string::npos) {
            expectedOffer.push_back("tab-pllkx2.html");
        }
        std::vector<std::string> offeredTabs;
        const std::regex entry(R"re(data-qopath="([^"]+\.html)")re");
        for (std::sregex_iterator it(sideBar->content.begin(), sideBar->content.end(), entry), end; it != end;
             ++it) {
            offeredTabs.push_back((*it)[1]);
        }
        EXPECT_EQ(offeredTabs, expectedOffer);

        ResponseChunkList chunks;
        root->renderIfChanged(chunks.addChunk(), chunks);
        sideBar->renderIfChanged(chunks.addChunk(), chunks);
        const std::string page = test::renderedText(chunks);
        EXPECT_EQ(page.find('$'), std::string::npos) << page;
        EXPECT_NE(page.find("<span class=\"footer-device\">dev4711</span>"), std::string::npos);
        // Current inputs are repeated per unit on the input pages of the RQ family only.
        const bool currentInputs = family.deviceSpec.rfind("RQ", 0) == 0;
        EXPECT_EQ(page.find("currange0\"") != std::string::npos, currentInputs);

        std::set<std::string> boundPaths;
        forEachElement(*root, [&](const HTMLObjectBase& element) {
            for (const auto& path : element.getPaths()) {
                // Local values and the parameters of the figures' own modules are the session's.
                if (path.rfind("/local/", 0) == 0 || path.rfind("/module/", 0) == 0) {
                    continue;
                }
                boundPaths.insert(path);
                EXPECT_NE(std::find(readings.nodes.begin(), readings.nodes.end(), path), readings.nodes.end())
                    << element.getId() << " is bound to " << path;
            }
        });
        for (const char* node :
             {"/dev4711/oscs/0/freq", "/dev4711/demods/0/enable", "/dev4711/demods/0/timeconstant",
              "/dev4711/demods/0/order", "/dev4711/demods/0/rate", "/dev4711/sigins/0/range"}) {
            EXPECT_TRUE(boundPaths.contains(node)) << node;
        }

        for (const auto& name : templateNames) {
            SCOPED_TRACE(name);
            HTMLObjectBase::TemplateVariables variables;
            fillTemplateVariables(&session.detected.device, variables, "probecf");
            EXPECT_NO_THROW(root->loadTemplate(session.context, name, variables, false));
        }
    }
}

}  // namespace
}  // namespace kelvor
