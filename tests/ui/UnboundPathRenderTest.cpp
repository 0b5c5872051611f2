#include "ControlTestSupport.hpp"
#include "base/LogCapture.hpp"
#include "ui/HTMLObjectDiv.hpp"
#include "ui/HTMLObjectEdit.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kelvor::test {
namespace {

// The parameter of a module that is not registered: its subscription is refused, the path has no handler.
constexpr const char* kUnbound = "/module/t/sweep/gain";

struct ControlCase {
    const char* name;
    std::function<std::shared_ptr<HTMLObjectBase>(SessionContext&)> make;
};

// A control bound to a path without handler renders without its value and logs that once; the render
// pass goes on.
TEST(UnboundPathRender, ControlsRenderWithoutTheValueAndLogOnce) {
    const ControlCase cases[] = {
        {"div",
         [](SessionContext& c) { return std::make_shared<HTMLObjectDiv>("el", "string", "page", c.page); }},
        {"module edit",
         [](SessionContext& c) {
             return std::make_shared<impl::HTMLObjectEditModule>("el", "double", "page", c.page);
         }},
        {"select",
         [](SessionContext& c) {
             return std::make_shared<HTMLObjectSelect>("el", "string", "page", c.page, c.instrument,
                                                       ConfigRule{}, std::vector<std::string>{kUnbound});
         }},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        UiTestSession session;
        const auto parent = std::make_shared<TestParent>(session.context.page);
        const auto control = c.make(session.context);
        control->init();
        LogCapture log(logging::error);
        parent->addChild(control, {kUnbound, "/local/shown"});
        session.subscription.set("/local/shown", std::string("7"));
        std::string first;
        ASSERT_NO_THROW(first = renderStep(*control));
        EXPECT_EQ(first.find("gain"), std::string::npos);
        control->markChanged();
        ASSERT_NO_THROW(renderStep(*control));
        const auto records = log.records();
        ASSERT_EQ(records.size(), 2u) << "the refused subscription and one line of the render";
        EXPECT_EQ(records[1],
                  "[error] Element el shows no value of path /module/t/sweep/gain: the path has no "
                  "handler.");
    }
}

}  // namespace
}  // namespace kelvor::test
