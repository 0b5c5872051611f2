/*
 * Loads page templates through a loader element and checks both results: the element objects
 * registered in the session and the text meant for the browser. The fixture supplies the rules,
 * the device readings and the loader, which becomes the parent of what the templates create.
 * Further cases call the factory directly to pin down how a rule and the paths select a class, and
 * which class and file names are refused. The last case follows created elements through to the
 * fragments they render.
 */
#include "LayoutTestSession.hpp"
#include "client/QOAPIException.hpp"
#include "model/ConfigRule.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLObjectDiv.hpp"
#include "ui/HTMLObjectEdit.hpp"
#include "ui/HTMLObjectPlaceholder.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using test::joined;
using test::readingsOf;
using test::units;

// The two default rules serve elements that name no known rule: a number input gets the format
// double, a select gets int.
const char* const kRules = R"(
<rule data-qoconfig="div" backingClass="HTMLObjectDiv" format="string"/>
<rule data-qoconfig="none" backingClass="[placeholder]"/>
<rule data-qoconfig="flags" backingClass="HTMLObjectDiv" format="int" disabled="true" hidden="true">
  <option value="1">One</option>
</rule>
<rule data-qoconfig="default.input.number" format="double"/>
<rule data-qoconfig="default.select" format="int"/>)";

// The class the factory made, as the cases name it.
std::string classNameOf(const std::shared_ptr<HTMLObjectBase>& made) {
    // A dynamic cast also succeeds for objects of a derived class, so a class has to be asked for
    // before any class it derives from. Otherwise the base's name would be returned.
    if (const auto placeholder = std::dynamic_pointer_cast<HTMLObjectPlaceholder>(made)) {
        return "placeholder of " + placeholder->getClassName();
    }
    if (std::dynamic_pointer_cast<HTMLObjectDiv>(made)) {
        return "HTMLObjectDiv";
    }
    if (std::dynamic_pointer_cast<impl::HTMLObjectEditModule>(made)) {
        return "HTMLObjectEditModule";
    }
    if (std::dynamic_pointer_cast<impl::HTMLObjectEdit>(made)) {
        return "HTMLObjectEdit";
    }
    if (std::dynamic_pointer_cast<HTMLObjectSelect>(made)) {
        return "HTMLObjectSelect";
    }
    return "unknown";
}

class TemplateReaderTest : public ::testing::Test {
protected:
    TemplateReaderTest()
        : session(kRules, readingsOf("KX2LI", "PID", joined({units("demods", 6), units("pids", 3)}))),
          loader(std::make_shared<HTMLObjectDiv>("loader", "string", "", session.context.page)) {
        // Children without an index of their own take this one: "bare" ends up with 3, while "idx"
        // states data-qoindex="7" and gets 7.
        loader->index = 3;
        loader->registerId();
    }

    std::shared_ptr<HTMLObjectBase> element(const std::string& elementId) {
        return session.ids.get(elementId);
    }

    // Declared before the loader because members are initialised in declaration order and the
    // loader's initialiser takes session.context.page.
    test::LayoutTestSession session;
    std::shared_ptr<HTMLObjectDiv> loader;
};

TEST_F(TemplateReaderTest, TemplateBecomesElementsAndTheTextTheBrowserGets) {
    session.resources.writeTemplate("items.html", R"(<ul><li class="$device$-$extra$">item</li></ul>)");
    // The fixture's device has three pids, so this line is repeated three times. $index$ counts
    // from 0 and $alias$ from 1: the first copy becomes id "u0" with class "pid-1", the last "u2"
    // with "pid-3".
    session.resources.writeTemplate("unit.html",
                                    R"(<li id="u$index$" data-qoconfig="div" class="$label$-$alias$"/>)");
    session.resources.writeTemplate("page.html", R"(<?xml version="1.0" encoding="utf-8"?>
<div>
  <!-- comments are dropped -->
  <span data-qopath="/ignored"><b id="inner" data-qoconfig="div" data-qopath="/$device$/a,/$device$/b"/></span>
  <p id="bare" data-qoconfig="div">$tab$</p>
  <section id="pageref" data-qopath="sub.html"><i id="notmade" data-qoconfig="div"/></section>
  <ul data-qoinclude="items.html?device=other&amp;extra=e&amp;extra=second"/>
  <ol><li data-qoincludemultiple="unit.html?feature=pids&amp;label=pid"/></ol>
  <em id="rqonly" data-qodevicetype-render="RQ" data-qoconfig="div"/>
  <em id="kx2" data-qodevicetype-render="KX2|JXR" data-qoconfig="div"/>
  <input id="ro" type="number" readonly="readonly" data-qodevicetype-readonly="RQ"/>
  <div id="flagged" data-qoconfig="flags"><option value="9">Nine</option></div>
  <div id="outer" data-qoconfig="div"><b id="nested" data-qoconfig="div" data-qopath="/p"/></div>
  <div id="ph" data-qoconfig="none"><b id="phchild" data-qoconfig="div"/></div>
  <select id="idx" data-qoconfig="nosuchrule" data-qoindex="7"/>
</div>)");

    const std::string text =
        loader->loadTemplate(session.context, "page.html", {{"device", "dev1234"}}, true);

    // The XML declaration is dropped but the line break after it stays, hence the leading newline.
    EXPECT_TRUE(boost::starts_with(text, "\n<div>")) << text;
    EXPECT_EQ(text.find("<?xml"), std::string::npos);
    EXPECT_EQ(text.find("comments"), std::string::npos);
    // Objects in document order, made after the steps of their parent element; the page reference and the
    // placeholder class make none.
    std::vector<std::string> made;
    for (const auto& child : loader->getChildren()) {
        made.push_back(child->getId());
    }
    // "nested" is not in this list because it is a child of "outer", not of the loader.
    EXPECT_EQ(made, (std::vector<std::string>{"inner", "bare", "u0", "u1", "u2", "kx2", "ro", "flagged",
                                              "outer", "idx"}));
    for (const char* absent : {"pageref", "notmade", "rqonly", "ph", "phchild"}) {
        EXPECT_FALSE(session.ids.contains(absent)) << absent;
    }
    EXPECT_EQ(element("inner")->getPaths(), (std::vector<std::string>{"/dev1234/a", "/dev1234/b"}));
    EXPECT_EQ(element("inner")->getParentId(), "loader");
    EXPECT_NE(
        text.find(
            R"(<b id="inner" data-qopath="/dev1234/a,/dev1234/b" data-qoparent="loader" data-qoformat="string"/>)"),
        std::string::npos);
    // The span has a path but no data-qoconfig, so no parent is written to it. The section below
    // lacks data-qoconfig too, yet gets a parent because its path names a template.
    EXPECT_EQ(text.find(R"(data-qopath="/ignored" data-qoparent)"), std::string::npos);
    EXPECT_TRUE(element("bare")->getPaths().empty());
    // Without paths an element gets no path, parent or format attribute; data-qoconfig is removed
    // all the same.
    EXPECT_NE(text.find(R"(<p id="bare">loadercf</p>)"), std::string::npos);
    // What stands inside a page reference is passed on unprocessed: the inner element keeps its
    // data-qoconfig and no object is made for it.
    EXPECT_NE(
        text.find(
            R"(<section id="pageref" data-qopath="sub.html" data-qoparent="loader"><i id="notmade" data-qoconfig="div"/>)"),
        std::string::npos);
    // The device variable wins over a query pair of the same name, the first of two equal names wins.
    EXPECT_NE(text.find(R"(<ul><li class="dev1234-e">item</li></ul>)"), std::string::npos);
    EXPECT_NE(
        text.find(
            R"(<ol><li id="u0" class="pid-1"/><li id="u1" class="pid-2"/><li id="u2" class="pid-3"/></ol>)"),
        std::string::npos);
    // The device type KX2LI matches the KX2 alternative of "KX2|JXR", so the element stays and
    // loses only its control attributes. "rqonly" asks for RQ and was checked above to make no
    // object.
    EXPECT_NE(text.find(R"(<em id="kx2"/>)"), std::string::npos);
    // The readonly attribute is kept for RQ devices only, so it disappears here together with the
    // attribute that names the type.
    EXPECT_NE(text.find(R"(<input id="ro" type="number"/>)"), std::string::npos);
    // Only the first flag of a rule counts; its options replace the element's own.
    EXPECT_NE(text.find(R"(<div id="flagged" disabled="true"><option value="1">One</option></div>)"),
              std::string::npos);
    EXPECT_EQ(element("nested")->getParentId(), "outer");
    // The object's parent is "outer", but the text names the loader, so the two parents must not
    // be taken for the same thing.
    EXPECT_NE(text.find(R"(<b id="nested" data-qopath="/p" data-qoparent="loader" data-qoformat="string"/>)"),
              std::string::npos);
    // The placeholder class consumes the data-qoconfig of its own element and leaves the children
    // as written.
    EXPECT_NE(text.find(R"(<div id="ph"><b id="phchild" data-qoconfig="div"/></div>)"), std::string::npos);

    EXPECT_EQ(element("flagged")->getTypeName(), "int");
    // "ro" names no rule, so its input type leads to default.input.number. "idx" names a rule that
    // does not exist and falls back to default.select.
    EXPECT_EQ(element("ro")->getTypeName(), "double");
    EXPECT_EQ(element("idx")->getTypeName(), "int");
    EXPECT_EQ(element("idx")->index, 7u);
    EXPECT_EQ(element("bare")->index, 3u);
}

TEST_F(TemplateReaderTest, FactoryChoosesTheClassByRuleAndFirstPath) {
    struct Case {
        std::string backingClass;
        std::vector<std::string> paths;
        std::string expectedClass;
    };
    // A class named by the rule wins over the path: HTMLObjectSelect stays a select on "/local/x".
    // With no class named, only the first path decides: "/local/x" alone gives the module edit,
    // but after "/dev1234/a" it gives the plain edit, as does an empty list.
    const std::vector<Case> cases = {
        {"HTMLObjectDiv", {"/dev1234/a"}, "HTMLObjectDiv"},
        {"", {"/local/x"}, "HTMLObjectEditModule"},
        {"", {"/module/m0/sweep/start"}, "HTMLObjectEditModule"},
        {"", {"/dev1234/a", "/local/x"}, "HTMLObjectEdit"},
        {"", {}, "HTMLObjectEdit"},
        {"HTMLObjectSelect", {"/local/x"}, "HTMLObjectSelect"},
        {"HTMLFigureScope", {}, "placeholder of HTMLFigureScope"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backingClass + " " + (c.paths.empty() ? "" : c.paths.front()));
        ConfigRule rule;
        // For an empty name the attribute is left out altogether, so these cases test a rule
        // without a backingClass, not one with an empty value.
        if (!c.backingClass.empty()) {
            rule.element.put("<xmlattr>.backingClass", c.backingClass);
        }
        // Each case needs its own id, since all children share one loader and one id map.
        const std::string childId = "made" + std::to_string(n++);
        const auto made = loader->createChild(session.context, childId, "double", c.paths, rule, 5);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(session.ids.get(childId), made);
        EXPECT_EQ(made->getParentId(), "loader");
        // The counter is read after the call, so the newest child must carry its current value.
        EXPECT_EQ(made->number, loader->childCounter);
        EXPECT_EQ(made->index, 5u);
        EXPECT_EQ(made->getPaths(), c.paths);
        EXPECT_EQ(classNameOf(made), c.expectedClass);
    }
}

TEST_F(TemplateReaderTest, FactoryRefusesUnknownClassesAndMakesNothingForThePlaceholderClass) {
    ConfigRule rule;
    rule.element.put("<xmlattr>.backingClass", "[placeholder]");
    EXPECT_EQ(loader->createChild(session.context, "none", "double", {}, rule, 0), nullptr);
    EXPECT_FALSE(session.ids.contains("none"));
    // Names have to match exactly: a different case or a trailing blank is refused like an unknown
    // class.
    for (const char* name : {"htmlobjectdiv", "HTMLObjectDiv ", "HTMLNoSuchThing"}) {
        SCOPED_TRACE(name);
        rule.element.put("<xmlattr>.backingClass", name);
        try {
            loader->createChild(session.context, "bad", "double", {}, rule, 0);
            // Reached only if no exception came; without it, a wrongly accepted name would pass
            // unnoticed.
            ADD_FAILURE() << "made an element";
        } catch (const QOAPIException& error) {
            EXPECT_STREQ(error.what(), "Illegal backingClass");
        }
        EXPECT_FALSE(session.ids.contains("bad"));
    }
    // Neither the placeholder nor a refused name may leave a child attached to the loader.
    EXPECT_TRUE(loader->getChildren().empty());
}

// A higher layer's class reaches the factory through a registration; the latest one of a name wins.
TEST_F(TemplateReaderTest, RegisteredCreatorMakesTheElementsOfItsName) {
    // Registration takes no session, so the name is one that the other cases here do not use.
    const std::string name = "TestOnlyRegisteredClass";
    std::vector<std::string> made;
    const auto creatorNamed = [&made](const std::string& label) {
        return [&made, label](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
            made.push_back(label + ":" + a.id);
            return std::make_shared<HTMLObjectDiv>(a.id, a.format, a.parentId, a.session.page);
        };
    };
    detail::registerElementCreator(name, creatorNamed("first"));
    detail::registerElementCreator(name, creatorNamed("second"));

    ConfigRule rule;
    rule.element.put("<xmlattr>.backingClass", name);
    const auto element = loader->createChild(session.context, "registered", "double", {}, rule, 0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getParentId(), "loader");
    // A single entry shows that the second creator replaced the first and does not run in addition
    // to it.
    EXPECT_EQ(made, std::vector<std::string>{"second:registered"});
    EXPECT_TRUE(session.ids.contains("registered"));

    EXPECT_THROW(detail::registerElementCreator(name, nullptr), QOAPIException);
    // The refused null creator must not have removed the registration made before.
    EXPECT_NE(detail::findElementCreator(name), nullptr);
}

TEST_F(TemplateReaderTest, TemplateNamesAreOnePlainFileNameInTheTemplateFolder) {
    session.resources.writeTemplate("ok.html", "<div/>");
    // Loading the plain name first shows that the file is there, so the refusal of "ok.html\n"
    // below is due to the name.
    EXPECT_NO_THROW(loader->loadTemplate(session.context, "ok.html", {}, false));
    for (const char* name :
         {"../doRuzoConfig.xml", "templates/ok.html", "/etc/hostname", "..", "", "ok.html\n"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(loader->loadTemplate(session.context, name, {}, false), QOException);
    }
    // A name reached through an include inside a template is refused just as one passed by the
    // caller.
    session.resources.writeTemplate("escape.html", R"(<div data-qoinclude="../doRuzoConfig.xml"/>)");
    EXPECT_THROW(loader->loadTemplate(session.context, "escape.html", {}, true), QOException);
}

TEST_F(TemplateReaderTest, MissingOrMalformedTemplatesFailWithTheReadersError) {
    session.resources.writeTemplate("broken.html", "<div><p></div>");
    EXPECT_ANY_THROW(loader->loadTemplate(session.context, "broken.html", {}, true));
    EXPECT_ANY_THROW(loader->loadTemplate(session.context, "absent.html", {}, true));
    // The fixture's device has no units called "nothing", and this must raise an error instead of
    // repeating the line zero times.
    session.resources.writeTemplate("badfeature.html",
                                    R"(<div><p data-qoincludemultiple="x.html?feature=nothing"/></div>)");
    EXPECT_THROW(loader->loadTemplate(session.context, "badfeature.html", {}, true), QOAPIException);
}

TEST_F(TemplateReaderTest, ValueElementSendsOneFragmentPerPath) {
    std::shared_ptr<LocalParameterString> a;
    std::shared_ptr<LocalParameterString> b;
    // The "<" in the value is there to show escaping: it has to arrive as "&lt;" in the fragment.
    loader->createLocalParameter(a, "/local/a", std::string("x<y"));
    loader->createLocalParameter(b, "/local/b", std::string("2"));
    ConfigRule rule;
    rule.element.put("<xmlattr>.backingClass", "HTMLObjectDiv");
    loader->createChild(session.context, "one", "string", {"/local/a"}, rule, 0);
    loader->createChild(session.context, "two", "string", {"/local/a", "/local/b"}, rule, 0);
    ResponseChunkList chunks;
    element("one")->renderIfChanged(chunks.addChunk(), chunks);
    element("two")->renderIfChanged(chunks.addChunk(), chunks);
    // An element with one path sends no index. With two paths each fragment carries the position
    // of its path, so "/local/b" is sent as index 1.
    EXPECT_EQ(test::renderedText(chunks),
              "<data childid=\"one\" type=\"string\">x&lt;y</data>\n"
              "<data childid=\"two\" type=\"string\" index=\"0\">x&lt;y</data>\n"
              "<data childid=\"two\" type=\"string\" index=\"1\">2</data>\n");
}

}  // namespace
}  // namespace kelvor
