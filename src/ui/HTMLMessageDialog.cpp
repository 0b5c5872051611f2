/*
 * Shows or hides the dialog through one hidden property, which is worked out again from the title
 * and the text whenever either path changes.
 */
#include "ui/HTMLMessageDialog.hpp"

#include "model/HTMLPathSubscription.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {

HTMLMessageDialog::HTMLMessageDialog(std::string elementId, std::string format, std::string parentElementId,
                                     const PageServices& pageServices)
    : HTMLObjectBase(std::move(elementId), std::move(format), std::move(parentElementId), pageServices),
      hidden(id, "attribute") {
    hidden.value = true;
}

void HTMLMessageDialog::init() {
    addPaths({kTitlePath, kTextPath});
}

void HTMLMessageDialog::handleChange(const std::string& /*path*/) {
    // Both must be empty to hide the dialog: a title "Error" without a text gives false and shows
    // it. A path without a value counts as empty.
    const bool empty = values.text(pathSubscription(), kTitlePath).value_or("").empty() &&
                       values.text(pathSubscription(), kTextPath).value_or("").empty();
    if (hidden.update(empty)) {
        markSelfChanged();
    }
}

void HTMLMessageDialog::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    if (chunk.depth != 0) {
        // The enclosing fragment wrote the template's hidden dialog again.
        hidden.changed = true;
    }
    hidden.renderIfChanged(chunks.addChunk().stream);
    renderChildren(chunk, chunks);
}

void HTMLMessageDialog::markChanged() {
    // The property has its own changed flag; marking the element alone would not set it.
    hidden.changed = true;
    HTMLObjectBase::markChanged();
}

}  // namespace kelvor
