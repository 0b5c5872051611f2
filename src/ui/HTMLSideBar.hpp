#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <string>

namespace kelvor::detail {

// The fixed side panel: its template's text, sent whole when the panel is new or marked changed. Its
// elements send their own updates; a changed path does not mark the panel.
class HTMLSideBar : public HTMLObjectBase {
public:
    HTMLSideBar(std::string elementId, std::string format, SessionContext* sessionContext)
        : HTMLObjectBase(std::move(elementId), std::move(format), "", sessionContext) {}

    void handleChange(const std::string& /*path*/) override {}
    int32_t getMinWidth() const override { return 0; }
    int32_t getMinHeight() const override { return 0; }
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    // Reads "sidebar.html", whose elements become the panel's children.
    void loadSideBarHtml();

    std::string content;
};

// The fixed footer panel: "footer.html" with the instrument's serial, its elements rendered inside it.
class HTMLFooter : public HTMLObjectBase {
public:
    using HTMLObjectBase::HTMLObjectBase;

    void init() override;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    std::string content;
};

}  // namespace kelvor::detail
