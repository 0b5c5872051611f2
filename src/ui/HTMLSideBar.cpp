/*
 * Renders the two fixed panels from template text that has to be loaded before the first render;
 * the footer also writes its children inside its panel.
 */
#include "ui/HTMLSideBar.hpp"

#include "model/Device.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLTag.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/TemplateFiles.hpp"

namespace kelvor::detail {
namespace {

// The panel's div around its template text, as one replace fragment.
class PanelScope {
public:
    PanelScope(ResponseChunk& chunk, const std::string& id, const std::string& content)
        : block_(chunk, id, "replace", true), div_(chunk.stream, id, true) {
        div_.closeStartTag();
        chunk.stream << content;
    }

private:
    // Declared before the div, so it starts first and ends last and the div lies inside the
    // fragment; what render writes while the scope lives lands in the panel.
    DataBlock block_;
    HTMLDiv div_;
};

}  // namespace

void HTMLSideBar::loadSideBarHtml() {
    content = loadTemplate(context_, "sidebar.html", {}, true);
}

void HTMLSideBar::render(ResponseChunk& chunk, ResponseChunkList& /*chunks*/) {
    PanelScope panel(chunk, id, content);
}

void HTMLFooter::init() {
    content =
        loadTemplate(context_, "footer.html", {{"device", context_.instrument.device.getSerial()}}, true);
}

void HTMLFooter::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    PanelScope panel(chunk, id, content);
    renderChildren(chunk, chunks);
}

}  // namespace kelvor::detail
