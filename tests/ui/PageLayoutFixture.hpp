/*
 * Sets up a column with one row in a layout session, for tests that place tabs and read the markup
 * they give. The constructor writes the page templates first, then creates, registers and sizes
 * the column and adds the row, so a test starts with an empty row it can fill. The helpers render
 * an element to text, look a tab up by its id and copy a row's tab order for comparison.
 */
#pragma once

#include "LayoutTestSession.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLRow.hpp"
#include "ui/HTMLTab.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kelvor::test {

// Tab rules and page templates small enough to read the markup they give: "unit.html" has one page per
// PID (four on the instrument) and a common page, "single.html" and "tall.html" one page each.
inline const char* const kLayoutRules = R"(
<rule data-qoconfig="page-content" backingClass="HTMLObjectDiv" format="string"/>
<rule data-qoconfig="unit" displayName="Units" feature="pids" pageComSrc="common.html" minHeight="300"/>
<rule data-qoconfig="single" displayName="Single" minHeight="200"/>
<rule data-qoconfig="tall" displayName="Tall" minHeight="500"/>)";

class PageLayoutTest : public ::testing::Test {
protected:
    // The readings list six demods and four pids under the option "PID"; the "unit" rule names the
    // feature "pids".
    PageLayoutTest()
        : session(kLayoutRules, readingsOf("KX2LI", "PID", joined({units("demods", 6), units("pids", 4)}))) {
        session.resources.writeTemplate("unit.html",
                                        R"(<div id="$tab$" data-qoconfig="page-content">unit $alias$</div>)");
        session.resources.writeTemplate("common.html",
                                        R"(<div id="$tab$" data-qoconfig="page-content">all</div>)");
        session.resources.writeTemplate("single.html",
                                        R"(<div id="$tab$" data-qoconfig="page-content">one</div>)");
        session.resources.writeTemplate("tall.html",
                                        R"(<div id="$tab$" data-qoconfig="page-content">tall</div>)");
        column = std::make_shared<detail::HTMLColumn>("c0", "column", "mainframe", session.context);
        column->registerId();
        column->resize(1000, 600);
        row = column->addRow();
    }

    // Goes through renderIfChanged, so the result depends on the element's changed state. Chunks
    // the element adds to the list are part of the text too.
    std::string render(HTMLObjectBase& element) {
        ResponseChunkList chunks;
        element.renderIfChanged(chunks.addChunk(), chunks);
        return renderedText(chunks);
    }

    // Gives an empty pointer when the id belongs to an element that is not a tab.
    std::shared_ptr<HTMLTab> tab(const std::string& tabId) {
        return std::dynamic_pointer_cast<HTMLTab>(session.ids.get(tabId));
    }

    // Returns a copy, which stays as it is when the row changes later, so orders before and after
    // a step can be compared.
    std::vector<std::string> tabOrder(const detail::HTMLRow& r) {
        return {r.getTabOrder().begin(), r.getTabOrder().end()};
    }

    // Declared first and so destroyed last, after the column and row that were built on its
    // context.
    LayoutTestSession session;
    std::shared_ptr<detail::HTMLColumn> column;
    std::shared_ptr<detail::HTMLRow> row;
};

}  // namespace kelvor::test
