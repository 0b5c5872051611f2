/*
 * Renders the side bar and footer panels against templates kept in a test session and compares the
 * fragments they send. The fixture stores one text rule, a device and both templates before a test
 * creates its panel, because loading a panel reads them. What a render pass returns depends on the
 * passes before it, so the tests check successive passes of the same panel.
 */
#include "LayoutTestSession.hpp"
#include "ui/HTMLSideBar.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using test::joined;
using test::readingsOf;
using test::units;

class PanelsTest : public ::testing::Test {
protected:
    PanelsTest()
        : session(R"(<rule data-qoconfig="text" backingClass="HTMLObjectDiv" format="string"/>)",
                  readingsOf("RQIA", "MD", joined({units("demods", 4)}))) {
        session.resources.writeTemplate(
            "sidebar.html",
            R"(<div class="side"><span id="sidetext" data-qopath="/local/side" data-qoconfig="text"/></div>)");
        session.resources.writeTemplate(
            "footer.html",
            R"(<div class="foot">$device$<span id="foottext" data-qopath="/local/foot" data-qoconfig="text"/></div>)");
    }

    // Hands over one chunk to write into and the list itself, so text in chunks the element adds
    // later is returned too.
    std::string render(HTMLObjectBase& element) {
        ResponseChunkList chunks;
        element.renderIfChanged(chunks.addChunk(), chunks);
        return test::renderedText(chunks);
    }

    test::LayoutTestSession session;
};

TEST_F(PanelsTest, SideBarSendsOneReplaceFragmentWithoutItsChildren) {
    auto sideBar = std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", session.context);
    sideBar->loadSideBarHtml();
    EXPECT_TRUE(session.ids.contains("sidetext"));
    // The span's config key is gone from the output; it carries its parent's id and the rule's
    // format instead.
    EXPECT_EQ(render(*sideBar),
              "<data childid=\"sidebar\" type=\"replace\">\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
              "<div id=\"sidebar\">\n"
              "<div class=\"side\"><span id=\"sidetext\" data-qopath=\"/local/side\" "
              "data-qoparent=\"sidebar\" data-qoformat=\"string\"/></div>"
              "</div>\n"
              "</html>\n"
              "</data>\n");
    // Its element sends its value on the next pass, apart from the panel.
    EXPECT_EQ(render(*sideBar), "<data childid=\"sidetext\" type=\"string\"></data>\n");
}

TEST_F(PanelsTest, FooterSeesTheSerialAndRendersItsChildrenInside) {
    auto footer = std::make_shared<detail::HTMLFooter>("footer", "footer", "mainframe", session.context);
    footer->init();
    const std::string first = render(*footer);
    // The $device$ mark has become the session's serial.
    EXPECT_NE(first.find("<div class=\"foot\">dev1234<span id=\"foottext\""), std::string::npos) << first;
    EXPECT_NE(first.find("<data childid=\"foottext\" type=\"string\"></data>"), std::string::npos) << first;
}

TEST_F(PanelsTest, PanelsIgnoreChangesOfTheirOwnPaths) {
    auto sideBar = std::make_shared<detail::HTMLSideBar>("sidebar", "sidebar", session.context);
    auto footer = std::make_shared<detail::HTMLFooter>("footer", "footer", "mainframe", session.context);
    footer->init();
    for (HTMLObjectBase* panel :
         {static_cast<HTMLObjectBase*>(sideBar.get()), static_cast<HTMLObjectBase*>(footer.get())}) {
        SCOPED_TRACE(panel->getId());
        // Two passes use up what a new panel has to send, so the empty third answer shows that
        // handleChange marked nothing.
        render(*panel);
        render(*panel);
        panel->handleChange("/local/anything");
        EXPECT_EQ(render(*panel), "");
    }
}

}  // namespace
}  // namespace kelvor
