/*
 * Gathers a control's pending states and writes them as fragments when its owner renders; template
 * attributes pass through the same setters as later changes.
 */
#include "ui/ControlStateProperties.hpp"

#include "ui/TemplateMarkup.hpp"
#include "ui/UpdateFragment.hpp"

namespace kelvor {

void ControlStateProperties::takeTemplateAttributes(const boost::property_tree::ptree& templateElement) {
    if (hasTemplateAttribute(templateElement, "readonly")) {
        setReadOnly(true);
    }
    if (hasTemplateAttribute(templateElement, "hidden")) {
        setHidden(true);
    }
}

void ControlStateProperties::renderIfChanged(std::ostream& out) {
    readOnly.renderIfChanged(out);
    hidden.renderIfChanged(out);
    // An empty reason means none is pending, so noting an empty text before the render withdraws
    // the last one.
    if (!correction.empty()) {
        writeUpdateFragmentText(out, target, "corrected", correction);
        correction.clear();
    }
}

}  // namespace kelvor
