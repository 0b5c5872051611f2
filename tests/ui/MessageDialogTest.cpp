/*
 * Follows a message dialog through changes of its title and text and compares the fragment that
 * each render step sends. Values go into the path table, a pass tells the dialog, and rendering
 * then yields a fragment only when the visibility has changed or the dialog is marked as changed.
 */
#include "ControlTestSupport.hpp"
#include "ui/HTMLMessageDialog.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

// Exists only to subscribe to paths; it ignores their changes.
class Holder : public SubscriberBase {
public:
    using SubscriberBase::SubscriberBase;
    void handleChange(const std::string& /*path*/) override {}
};

// The dialog shows itself while its title or text holds a text, and hides when both are empty again;
// sent again in full inside an enclosing fragment.
TEST(MessageDialog, ShownWhileTitleOrTextHoldsAText) {
    UiTestSession session;
    // The page root holds the paths.
    const auto root = std::make_shared<Holder>(session.context.page, "string");
    root->addPaths({HTMLMessageDialog::kTitlePath, HTMLMessageDialog::kTextPath});
    root->subscribe();
    const auto parent = std::make_shared<TestParent>(session.context.page);
    const auto dialog = std::make_shared<HTMLMessageDialog>("msg", "string", "page", session.context.page);
    dialog->init();
    parent->addChild(dialog);
    session.pass();
    const std::string hidden = "<data childid=\"msg\" type=\"attribute\">{\"hidden\": \"hidden\"}</data>\n";
    const std::string shown = "<data childid=\"msg\" type=\"attribute\">{\"hidden\": \"\"}</data>\n";
    EXPECT_EQ(renderStep(*dialog), hidden);
    // A second render without a change in between must send nothing.
    EXPECT_EQ(renderStep(*dialog), "");

    // The steps build on each other, so their order matters: "title too" expects nothing because
    // the dialog is already visible, and "title only" shows it again after "both empty" hid it.
    const struct {
        const char* name;
        const char* title;
        const char* text;
        std::string fragments;
    } steps[] = {
        {"text only", "", "Recording stopped.", shown},
        {"title too", "Recording Error", "Recording stopped.", ""},
        {"both empty", "", "", hidden},
        {"title only", "About", "", shown},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        session.subscription.set(HTMLMessageDialog::kTitlePath, std::string(step.title));
        session.subscription.set(HTMLMessageDialog::kTextPath, std::string(step.text));
        session.pass();
        EXPECT_EQ(renderStep(*dialog), step.fragments);
    }
    // Forces a fragment without any change of value; the last step left the dialog visible, so the
    // shown state is expected.
    dialog->markSelfChanged();
    EXPECT_EQ(renderStep(*dialog, 1), shown) << "inside the footer's fragment the state is sent again";
}

}  // namespace
}  // namespace kelvor::test
