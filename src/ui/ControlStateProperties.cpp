#include "ui/ControlStateProperties.hpp"

#include "ui/TemplateMarkup.hpp"

namespace kelvor {

void ControlStateProperties::takeTemplateAttributes(const boost::property_tree::ptree& templateElement) {
    if (hasTemplateAttribute(templateElement, "readonly")) {
        setReadOnly(true);
    }
    if (hasTemplateAttribute(templateElement, "hidden")) {
        setHidden(true);
    }
}

}  // namespace kelvor
