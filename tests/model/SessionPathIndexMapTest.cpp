/*
 * Requests the path-index map of a configuration key and checks that it is built on the first
 * request and reused on the second. Configuration and signal rules come from files in a temporary
 * folder, and the node paths from a fake connection that records its calls. The number of recorded
 * listings shows whether a map was built again.
 */
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "daq/DaqTestSupport.hpp"
#include "model/Device.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SessionContext.hpp"
#include "model/SessionPathIndexMap.hpp"
#include "model/SignalProps.hpp"
#include "model/UIConfig.hpp"
#include "node/NodeTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kelvor {
namespace {

TEST(SessionPathIndexMap, BuiltFromTheKeysRuleOnTheFirstRequestAndSharedAfterwards) {
    test::TempFolder folder;
    // Each file is written through a temporary stream, which closes it before the configuration or
    // the signal rules are loaded from it.
    std::ofstream(folder.path() / "config.xml") << R"(<?xml version="1.0"?><config><themes>
      <theme index="0"><csssavefile>light.css</csssavefile><colormap>
        <color format="RGBA"><red>0</red><green>0</green><blue>1</blue><alpha>1</alpha></color>
      </colormap></theme></themes>
      <rule data-qoconfig="inputs"><path-matcher>/dev1/demods/[0-9]/sample</path-matcher>
        <index-ref>scopeIndex</index-ref></rule></config>)";
    std::ofstream(folder.path() / "props.xml") << R"(<signalProps>
      <leafRule match="/dev1/demods/([0-9])/sample"><scopeIndex>${p1*16}</scopeIndex></leafRule>
    </signalProps>)";
    const std::string folderText = folder.path().string();
    const WebServerProperties settings{"127.0.0.1", {8006},     true, false, "127.0.0.1", 8005, folderText,
                                       folderText,  folderText, 0,    5};
    UIConfig config(settings, folder.path() / "config.xml");
    SignalProps props(folder.path() / "props.xml");
    test::FakeConnection fake;
    fake.state->listing = "/DEV1/demods/1/sample\n/dev1/demods/0/sample\n/dev1/demods/0/rate\n";
    Device device;
    DAQNodeTree pollTree;
    const InstrumentServices instrument{*fake.connection, device, pollTree};
    // The rules take pointers to config and props, which are declared earlier and so outlive them.
    const SessionRules rules{OptionalService<UIConfig>(&config), OptionalService<SignalProps>(&props)};

    // A longer key falls back to the rule of its prefix, as the configuration's lookup does.
    PathIndexMap& map = requestPathIndexMap(instrument, rules, "inputs.left");
    EXPECT_TRUE(map.isBuilt());
    EXPECT_TRUE(map.hasIndexRef());
    // The first path follows the order of the listing, where demods/1 comes before demods/0, and
    // its device name is now in lower case. Its index is 1*16 = 16.
    EXPECT_EQ(map.firstPath(), "/dev1/demods/1/sample");
    EXPECT_EQ(map.indexForPath("/dev1/demods/1/sample"), 16u);
    const auto listings =
        std::count_if(fake.state->calls.begin(), fake.state->calls.end(),
                      [](const std::string& call) { return call.rfind("listNodes", 0) == 0; });
    // One build lists twice, once for the instrument and once for the server.
    EXPECT_EQ(listings, 2);

    // Equal addresses prove that the same map is returned, and the unchanged count proves that it
    // was not filled again.
    EXPECT_EQ(&requestPathIndexMap(instrument, rules, "inputs.left"), &map);
    EXPECT_EQ(std::count_if(fake.state->calls.begin(), fake.state->calls.end(),
                            [](const std::string& call) { return call.rfind("listNodes", 0) == 0; }),
              listings)
        << "no second listing";
}

}  // namespace
}  // namespace kelvor
