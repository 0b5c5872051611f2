/*
 * Checks the expression language that decides whether an element applies to an instrument. The
 * first tests run expressions against two stub matchers that each know one fixed text, which pins
 * the operators apart from any device. The fixture then repeats this with the type, option and
 * feature matchers of a detected RQLI, and through the filter attributes of XML elements. The last
 * test strips those attributes again.
 */
#include "model/DeviceMatcher.hpp"

#include "DeviceTestSupport.hpp"
#include "client/QOAPIException.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor {
namespace {

class ModelMatcher : public MatcherBase {
public:
    bool matches(const std::string& term) const override {
        // An empty term is found at position 0, so it holds here. That is why "!" is false with
        // this matcher and true with OptionMatcher, which compares the whole text.
        return std::string("RQLI").find(term) != std::string::npos;
    }
};

class OptionMatcher : public MatcherBase {
public:
    bool matches(const std::string& term) const override { return term == "DEMODRQ"; }
};

TEST(DeviceMatcherTest, ExpressionsOverModelAndOptions) {
    // A blank acts as an or, a dot as an and. "RQ & LI" holds because RQ decides it before the
    // blank is passed. In "KX2&|RQ" the failed KX2 skips the empty term after the &, and the or
    // goes on to RQ.
    const std::vector<std::pair<std::string, bool>> typeCases = {
        {"", true},        {"RQ", true},       {"KX2|RQ", true},      {"RQ&!LI", false}, {"RQ.LI", true},
        {"!KX2", true},    {"KX2 RQLI", true}, {"!", false},          {"KX2", false},    {"RQ|", true},
        {"KX2&|RQ", true}, {"RQ & LI", true},  {"KX2&LI|!RQ", false},
    };
    for (const auto& [expression, holds] : typeCases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(matchExpression(expression, ModelMatcher()), holds);
    }
    EXPECT_TRUE(matchExpression("DEMODRQ", OptionMatcher()));
    EXPECT_FALSE(matchExpression("!DEMODRQ", OptionMatcher()));
    EXPECT_TRUE(matchExpression("KX2|DEMODRQ", OptionMatcher()));
    EXPECT_TRUE(matchExpression("!", OptionMatcher()));
}

TEST(DeviceMatcherTest, ReachingAnEmptyTermIsAnError) {
    // The empty term throws only when evaluation gets to it: "KX2|" fails on KX2 and moves on to
    // nothing, while "RQ|" above is settled by RQ. In "KX2 & LI" the blank is already the or, so
    // nothing stands before the &.
    for (const std::string expression : {"KX2|", "KX2||RQ", "KX2 & LI", "|RQ", "RQ&&LI", "RQ."}) {
        SCOPED_TRACE(expression);
        EXPECT_THROW(matchExpression(expression, ModelMatcher()), std::out_of_range);
    }
}

boost::property_tree::ptree elementOf(const std::string& xml) {
    std::istringstream in(xml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    // The root element must be named e. The result is a copy, since get_child refers into the
    // local tree.
    return tree.get_child("e");
}

class DeviceMatchersTest : public ::testing::Test {
protected:
    test::DetectedDevice rqli{test::readingsOf("RQLI", "MD", test::units("demods", 4))};
    const Device& device = rqli.device;
};

TEST_F(DeviceMatchersTest, ExpressionsOverTheDetectedInstrument) {
    EXPECT_TRUE(matchExpression("RQ&!KX2", MatcherDeviceType(device)));
    EXPECT_FALSE(matchExpression("RQ&!LI", MatcherDeviceType(device)));
    EXPECT_TRUE(matchExpression("KX2LI RQLI", MatcherDeviceType(device)));
    EXPECT_FALSE(matchExpression("rq", MatcherDeviceType(device)));
    EXPECT_FALSE(matchExpression("!", MatcherDeviceType(device)));
    EXPECT_TRUE(matchExpression("DEMODRQ", MatcherDeviceOption(device)));
    EXPECT_FALSE(matchExpression("DEMOD", MatcherDeviceOption(device)));
    EXPECT_TRUE(matchExpression("!", MatcherDeviceOption(device)));
    EXPECT_TRUE(matchExpression("demods&extrefs", MatcherDeviceFeature(device)));
    EXPECT_FALSE(matchExpression("imps", MatcherDeviceFeature(device)));
    // A known feature without units, such as imps, just fails and lets the or continue; an unknown
    // name throws.
    EXPECT_THROW(matchExpression("imps|bogus", MatcherDeviceFeature(device)), QOAPIException);
    EXPECT_THROW(matchExpression("KX2||RQ", MatcherDeviceType(device)), std::out_of_range);
}

TEST_F(DeviceMatchersTest, ElementFilters) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<e/>", true},
        {"<e data-qodevicetype-render=\"RQ\" data-qodeviceoption-render=\"MD\" feature=\"currins|demods\"/>",
         true},
        {"<e data-qodevicetype-render=\"KX2\"/>", false},
        {"<e data-qodeviceoption-render=\"!MD\"/>", false},
        {"<e feature=\"imps\"/>", false},
        {"<e data-qodevicetype-readonly=\"RQ\"/>", true},
        // Evaluation stops at the first filter that fails, before the unknown feature name.
        {"<e data-qodevicetype-render=\"JXR\" feature=\"bogus\"/>", false},
    };
    for (const auto& [xml, kept] : cases) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(elementMatchesDevice(elementOf(xml), device), kept);
    }
}

TEST(DeviceMatcherStripTest, RemovesOnlyTheFilterAttributesKeepingOrder) {
    auto element = elementOf(
        "<e b=\"1\" data-qodevicetype-render=\"RQ\" feature=\"x\" a=\"2\" data-qodeviceoption-readonly=\"y\" "
        "data-qodevicetype-readonly=\"z\" data-qodeviceoption-render=\"w\" c=\"3\"><x/></e>");
    stripDeviceFilterAttributes(element);
    std::string names;
    for (const auto& [name, value] : element.get_child("<xmlattr>")) {
        names += name + "=" + value.data() + " ";
    }
    EXPECT_EQ(names, "b=1 a=2 c=3 ");
    EXPECT_EQ(element.count("x"), 1u);
    auto bare = elementOf("<e><x/></e>");
    // An element without attributes has no <xmlattr> node at all, so a caller has to expect this
    // exception.
    EXPECT_THROW(stripDeviceFilterAttributes(bare), boost::property_tree::ptree_bad_path);
}

}  // namespace
}  // namespace kelvor
