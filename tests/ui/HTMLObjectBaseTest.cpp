/*
 * Checks how page elements handle marks, visits, order, sizes and ids. Small test elements write
 * their id into the chunk, with brackets round the children where they stand for full markup, so
 * the text of a render pass shows which elements were rendered, in what order and inside which
 * parent. A pass starts at the root and uses up the marks it serves; an empty second pass shows
 * that nothing active is still due. Further tests cover the id map, the default handlers and
 * single properties.
 */
#include "UiTestSession.hpp"
#include "base/LogCapture.hpp"
#include "base/UploadParts.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/HTMLProperty.hpp"
#include "ui/ResponseChunk.hpp"

#include "client/QOAPIException.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kelvor::test {
namespace {

// Writes "<id>" and then, for full markup, its children inside "[ ]"; values-only elements write "<id>"
// and visit their children after it, as controls do.
class Element : public HTMLObjectBase {
public:
    Element(const std::string& elementId, const PageServices& context, bool writesMarkup = true)
        : HTMLObjectBase(elementId, "div", "", context), fullMarkup(writesMarkup) {}

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        chunk.stream << getId();
        if (fullMarkup) {
            chunk.stream << "[";
            renderChildren(chunk, chunks);
            chunk.stream << "]";
        } else {
            chunk.stream << " ";
            renderChildren(chunk, chunks);
        }
    }

    const bool fullMarkup;
};

class HTMLObjectBaseTest : public testing::Test {
protected:
    std::shared_ptr<Element> make(const std::string& id, bool fullMarkup = true) {
        auto element = std::make_shared<Element>(id, session.context.page, fullMarkup);
        element->init();
        return element;
    }
    // Returns the text of the one chunk it adds itself, which is where the elements here write.
    std::string renderPass() {
        ResponseChunkList chunks;
        ResponseChunk& chunk = chunks.addChunk();
        root->renderIfChanged(chunk, chunks);
        return chunk.stream.str();
    }

    UiTestSession session;
    // Built with the session's services, so it has to be declared after session; it is then also
    // destroyed first.
    std::shared_ptr<Element> root = make("root", false);
};

TEST_F(HTMLObjectBaseTest, NewElementsRenderOnceAndUnchangedOnesOnlyVisitChildren) {
    const auto panel = root->addChild(make("panel"));
    const auto label = panel->addChild(make("label", false));
    // New elements start out marked. The root writes its id and a blank, the panel opens its
    // bracket, the label writes inside it and the panel closes it.
    EXPECT_EQ(renderPass(), "root panel[label ]");
    EXPECT_EQ(renderPass(), "");

    // Neither the root nor the panel is marked, so the pass goes through them without writing
    // their ids or the panel's brackets.
    label->markSelfChanged();
    EXPECT_EQ(renderPass(), "label ") << "reached through unchanged parents";
}

TEST_F(HTMLObjectBaseTest, RecursiveMarkRendersTheSubtreeSelfMarkOnlyTheElement) {
    const auto panel = root->addChild(make("panel", false));
    panel->addChild(make("a", false));
    panel->addChild(make("b", false));
    renderPass();

    panel->markChanged();
    EXPECT_EQ(renderPass(), "panel a b ");
    panel->markSelfChanged();
    EXPECT_EQ(renderPass(), "panel ");
}

TEST_F(HTMLObjectBaseTest, InactiveSubtreesWaitAndRenderOnceWhenActiveAgain) {
    const auto panel = root->addChild(make("panel"));
    panel->addChild(make("child", false));
    renderPass();

    panel->setInactive(true);
    // Marks do not add up: two of them, and two passes while inactive, still lead to a single
    // render once the panel is active again.
    panel->markChanged();
    panel->markChanged();
    EXPECT_EQ(renderPass(), "");
    EXPECT_EQ(renderPass(), "");
    panel->setInactive(false);
    EXPECT_EQ(renderPass(), "panel[child ]");
    EXPECT_EQ(renderPass(), "");
}

// An element whose render may leave its children out, and which counts its visits and can act after them.
class PassProbe : public Element {
public:
    PassProbe(const std::string& elementId, const PageServices& context) : Element(elementId, context, false) {}

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        if (skipsChildren) {
            chunk.stream << getId() << " ";
        } else {
            Element::render(chunk, chunks);
        }
    }
    // Called at each visit, also when the element is unchanged and writes nothing, so the counter
    // shows visits and not renders.
    void preRender(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override { ++visits; }
    // Runs at the end of a visit, when the pass has already gone by the elements before this one;
    // the tests use that moment to set marks or ask for another visit.
    void postRender() override {
        if (afterVisit) {
            afterVisit();
        }
    }

    bool skipsChildren = false;
    int visits = 0;
    std::function<void()> afterVisit;
};

// Passes skip what is not due; each case is a change the skipping must not lose.
TEST_F(HTMLObjectBaseTest, PassesReachEveryChangeTheyOnceFoundByVisitingAll) {
    // Does what make() does, but keeps the probe's own type so that its counter and callback can
    // be reached.
    const auto probe = [&](const std::string& id) {
        auto element = std::make_shared<PassProbe>(id, session.context.page);
        element->init();
        return element;
    };
    {
        SCOPED_TRACE("children a render left out wait for the next pass");
        const auto panel = root->addChild(probe("panel"));
        const auto child = panel->addChild(make("child", false));
        // The panel's render writes its id without calling renderChildren(), so the child keeps
        // its mark and comes alone in the second pass. The cast is needed because addChild() does
        // not return the probe's type.
        std::static_pointer_cast<PassProbe>(panel)->skipsChildren = true;
        EXPECT_EQ(renderPass(), "root panel ");
        EXPECT_EQ(renderPass(), "child ");
        EXPECT_EQ(renderPass(), "");
        // The cases share one root, so each takes its elements out again; the id "panel" is used
        // once more below.
        root->removeChild(panel);
    }
    {
        SCOPED_TRACE("a mark after a visit reaches an element that the pass had passed");
        const auto early = root->addChild(make("early", false));
        auto late = probe("late");
        root->addChild(late);
        renderPass();
        // The early element was added first and is visited first, so a mark set after the visit to
        // the late one comes too late for this pass. It must stay due and reach the next pass.
        late->afterVisit = [&] {
            early->markSelfChanged();
            late->afterVisit = nullptr;
        };
        late->markSelfChanged();
        EXPECT_EQ(renderPass(), "late ");
        EXPECT_EQ(renderPass(), "early ");
        EXPECT_EQ(renderPass(), "");
        root->clearChildren();
    }
    {
        SCOPED_TRACE("an element that asks for visits gets them while unchanged, not while inactive");
        const auto panel = root->addChild(make("panel", false));
        auto watcher = probe("watcher");
        // The watcher asks again at the end of each visit, which keeps it due at every pass
        // although nothing is marked. Two passes therefore give two visits and no text; an
        // inactive parent holds the request back until it is active again.
        watcher->afterVisit = [&] { watcher->requestVisit(); };
        panel->addChild(watcher);
        renderPass();
        watcher->visits = 0;
        EXPECT_EQ(renderPass() + renderPass(), "");
        EXPECT_EQ(watcher->visits, 2);
        panel->setInactive(true);
        renderPass();
        EXPECT_EQ(watcher->visits, 2);
        panel->setInactive(false);
        renderPass();
        EXPECT_EQ(watcher->visits, 3);
        watcher->afterVisit = nullptr;
        root->clearChildren();
    }
    {
        SCOPED_TRACE("an element out of the tree marks no parent, not even one that is gone");
        auto top = make("top", false);
        const auto inner = top->addChild(make("inner", false));
        const auto moved = top->addChild(make("moved", false));
        top->removeChild(moved);
        // The moved element has been taken out, but the inner one was still a child when its
        // parent was destroyed. Marking either of them must not follow a pointer to that parent.
        top.reset();
        inner->markChanged();
        moved->markChanged();
        EXPECT_EQ(renderPass(), "");
        root->addChild(moved);
        EXPECT_EQ(renderPass(), "root moved ") << "the root made room for its new child";
    }
}

// A value of a hidden tab that changes waits there: the tab's parent is no longer visited at every pass.
TEST_F(HTMLObjectBaseTest, AHiddenSubtreeWithWaitingMarksCostsItsAncestorsNoVisit) {
    // The mark and the hiding can come in either order, and both must end alike: no visits to the
    // tabs element while hidden, and the label rendered once afterwards.
    for (const bool markedWhileHidden : {true, false}) {
        SCOPED_TRACE(markedWhileHidden ? "marked while hidden" : "marked, then hidden before a pass");
        auto tabs = std::make_shared<PassProbe>("tabs", session.context.page);
        tabs->init();
        root->addChild(tabs);
        const auto hidden = tabs->addChild(make("hidden"));
        const auto label = hidden->addChild(make("label", false));
        renderPass();
        if (!markedWhileHidden) {
            label->markSelfChanged();
        }
        hidden->setInactive(true);
        if (markedWhileHidden) {
            label->markSelfChanged();
        }
        EXPECT_EQ(renderPass(), "");
        // Counting starts after the first pass with the subtree hidden, so a visit in that pass
        // would not fail the test; the three passes that follow must bring none.
        tabs->visits = 0;
        EXPECT_EQ(renderPass() + renderPass() + renderPass(), "");
        EXPECT_EQ(tabs->visits, 0);

        hidden->setInactive(false);
        // Only the label is written, without the brackets of its parent: becoming active marks
        // nothing by itself, it lets the waiting mark through.
        EXPECT_EQ(renderPass(), "label ");
        EXPECT_EQ(renderPass(), "");
        root->clearChildren();
    }
}

TEST_F(HTMLObjectBaseTest, ChildrenFollowRenderOrderThenInsertionNumber) {
    const auto first = make("first");
    const auto early = make("early");
    // The element is added last but written first, because 999 is below the order the other two
    // start with. Those two have equal orders, so their insertion numbers 1 and 2 decide.
    early->renderOrder = 999;
    root->addChild(first);
    root->addChild(make("second"));
    root->addChild(early);
    EXPECT_EQ(renderPass(), "root early[]first[]second[]");
    EXPECT_EQ(first->number, 1u);
    EXPECT_EQ(early->number, 3u);

    root->removeChild(early);
    const auto late = root->addChild(make("late"));
    EXPECT_EQ(late->number, 4u) << "numbers are never reused";
    EXPECT_EQ(root->childCounter, 4u);
}

TEST_F(HTMLObjectBaseTest, ResizeKeepsMinimumsAndAddChildTakesTheParentsSize) {
    root->resize(300, 200);
    const auto child = root->addChild(make("child"));
    EXPECT_EQ(child->width, 300);
    EXPECT_EQ(child->height, 200);

    auto lone = make("lone");
    // The requested size differs from the current one, so resize() acts and raises both sides to
    // the minimum.
    lone->resize(0, 0);
    EXPECT_EQ(lone->width, HTMLObjectBase::kMinWidth);
    EXPECT_EQ(lone->height, HTMLObjectBase::kMinHeight);

    // The current size, even below the minimum, is left alone.
    lone->width = 0;
    // The fields are set directly because resize() would not go below the minimum. The call then
    // asks for the size the element already has and changes nothing, so the comparison comes
    // before the raising.
    lone->height = 0;
    lone->resize(0, 0);
    EXPECT_EQ(lone->width, 0);
    EXPECT_EQ(lone->height, 0);
}

TEST_F(HTMLObjectBaseTest, SubscribedValueMarksTheElementAndADestroyedOneIsNeverCalled) {
    auto probe = make("probe");
    probe->addChild(make("inner", false));
    root->addChild(probe, {"/local/value"});
    root->addChild(make("other", false));
    renderPass();

    // The value marks the probe with its subtree, so the inner element is written too, while the
    // sibling stays silent.
    session.subscription.set("/local/value", int64_t{1});
    session.pass();
    EXPECT_EQ(renderPass(), "probe[inner ]");

    // The parent and the local variable hold the probe, so both must let go before it is
    // destroyed. The second value then arrives on a path whose element is gone.
    root->removeChild(probe);
    probe.reset();
    session.subscription.set("/local/value", int64_t{2});
    session.pass();  // a call into the destroyed element would stop the sanitizers here
    EXPECT_EQ(renderPass(), "");
    EXPECT_FALSE(session.ids.contains("probe"));
    EXPECT_FALSE(session.ids.contains("inner"));
}

TEST_F(HTMLObjectBaseTest, IdMapRegistrationAndMessages) {
    const auto panel = root->addChild(make("panel"));
    EXPECT_EQ(session.ids.get("panel"), panel);

    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    HTMLIdMap& ids = session.ids;
    // An element of another session cannot remove its entry here: it stays behind when it goes.
    UiTestSession elsewhere;
    auto stale = std::make_shared<Element>("stale", elsewhere.context.page);
    ids.add(stale);
    // The map does not keep its elements alive. The entry outlives the element, which gives the
    // "already destroyed" message and still blocks the id for a new element.
    stale.reset();
    const Case cases[] = {
        {"second element with a taken id", [&] { root->addChild(make("panel")); },
         "Object with id 'panel' is already registered."},
        {"unknown id", [&] { ids.get("nothing"); }, "Object with id 'nothing' is not found."},
        {"destroyed element", [&] { ids.get("stale"); }, "Object with id 'stale' is already destroyed."},
        {"id of a destroyed element", [&] { ids.add(make("stale")); },
         "Object with id 'stale' is already registered."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Without this line a call that throws nothing would pass unnoticed.
            ADD_FAILURE() << "expected an error";
        } catch (const QOAPIException& error) {
            EXPECT_EQ(error.getMessage(), c.message);
        }
    }
    // The refused element is gone by now and must not have taken the first one's entry with it.
    EXPECT_EQ(ids.get("panel"), panel) << "the first registration stays";
    EXPECT_TRUE(ids.contains("stale"));

    // Empty ids are silently left out; removing an unknown id does nothing.
    root->addChild(make(""));
    EXPECT_FALSE(ids.contains(""));
    ids.remove("never");
    ids.remove("stale");
    // Succeeds only because the dead entry was removed just before; a taken id would throw and
    // fail the test.
    ids.add(make("stale"));
}

TEST_F(HTMLObjectBaseTest, ChildrenConstructedWalkIsPostOrder) {
    std::vector<std::string> order;
    class Walker : public Element {
    public:
        // A local class cannot use the local variables of its function, so the journal is passed
        // in as a pointer.
        Walker(const std::string& elementId, const PageServices& context, std::vector<std::string>* journal)
            : Element(elementId, context), visits(journal) {}
        void onChildrenConstructed() override { visits->push_back(getId()); }
        std::vector<std::string>* visits;
    };
    auto top = std::make_shared<Walker>("top", session.context.page, &order);
    auto left = std::make_shared<Walker>("left", session.context.page, &order);
    top->addChild(left);
    left->addChild(std::make_shared<Walker>("leaf", session.context.page, &order));
    top->addChild(std::make_shared<Walker>("right", session.context.page, &order));
    // Children report before their parent and siblings in the order they were added: the leaf
    // before left, then right, and top last.
    top->notifyChildrenConstructed();
    EXPECT_EQ(order, (std::vector<std::string>{"leaf", "left", "right", "top"}));
}

TEST_F(HTMLObjectBaseTest, DefaultHandlersOnlyReport) {
    // Created before the calls so that it receives their records. The upload handler answers the
    // request with the text it logs; the pan handler has no reply to write to and only logs an
    // error.
    LogCapture log(logging::warning);
    std::ostringstream reply;
    root->upload(test::UploadParts("", ""), "upload", reply);
    root->pan(1, 2, "root.pan", 0.0, false);
    EXPECT_EQ(reply.str(), "Default (empty) upload handler reached on id=root. Ignoring upload.\n");
    EXPECT_EQ(log.records(),
              (std::vector<std::string>{
                  "[warning] Default (empty) upload handler reached on id=root. Ignoring upload.",
                  "[error] Default (empty) pan handler reached on id=root for id=root.pan"}));
}

// A property starts out as changed, so its first render writes even a value nobody set. The third
// call writes nothing; after that the test sets the value and the changed flag itself, and the
// fragment goes out once more.
TEST(HTMLProperty, FragmentsAreWrittenOnceAfterEachChange) {
    HTMLPropertyHide hide("edit1", "attribute");
    HTMLProperty<int64_t> readOnly("edit1", "readonly");
    readOnly.value = -3;
    std::ostringstream chunk;
    hide.renderIfChanged(chunk);
    readOnly.renderIfChanged(chunk);
    hide.renderIfChanged(chunk);
    hide.value = true;
    hide.changed = true;
    hide.renderIfChanged(chunk);
    EXPECT_EQ(chunk.str(),
              "<data childid=\"edit1\" type=\"attribute\">{\"hidden\": \"\"}</data>\n"
              "<data childid=\"edit1\" type=\"readonly\">-3</data>\n"
              "<data childid=\"edit1\" type=\"attribute\">{\"hidden\": \"hidden\"}</data>\n");
}

}  // namespace
}  // namespace kelvor::test
