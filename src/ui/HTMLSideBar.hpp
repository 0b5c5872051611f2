#pragma once

#include "ui/HTMLObjectBase.hpp"

#include <string>

namespace kelvor::detail {

// The fixed side panel: its template's text, sent whole when the panel is new or marked changed. Its
// elements send their own updates; a changed path does not mark the panel.
class HTMLSideBar : public HTMLObjectBase {
public:
    // Its template's elements are of any class: it holds every record of the session.
    HTMLSideBar(std::string elementId, std::string format, SessionContext& context)
        : HTMLObjectBase(std::move(elementId), std::move(format), "", context.page), context_(context) {}

    void handleChange(const std::string& /*path*/) override {}
    int32_t getMinWidth() const override { return 0; }
    int32_t getMinHeight() const override { return 0; }
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    // Reads "sidebar.html", whose elements become the panel's children.
    void loadSideBarHtml();

    std::string content;

private:
    SessionContext& context_;
};

// The fixed footer panel: "footer.html" with the instrument's serial, its elements rendered inside it.
class HTMLFooter : public HTMLObjectBase {
public:
    // Its template's elements are of any class: it holds every record of the session.
    HTMLFooter(std::string elementId, std::string format, std::string parentElementId,
               SessionContext& context)
        : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), context.page),
          context_(context) {}

    void init() override;
    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    std::string content;

private:
    SessionContext& context_;
};

}  // namespace kelvor::detail
