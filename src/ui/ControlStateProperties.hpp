#pragma once

#include "ui/HTMLProperty.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <ostream>
#include <string>

namespace kelvor {

// The read-only and hidden states of a form control: fragments of kinds "readonly" and "attribute" under
// the control's id, each sent once after it changed; and the reason its owner last corrected its value, a
// "corrected" fragment sent once, which the page shows beside the control until the next entry.
class ControlStateProperties {
public:
    explicit ControlStateProperties(const std::string& targetId)
        : target(targetId), readOnly(targetId, "readonly"), hidden(targetId, "attribute") {}

    // True when the state changed: the owner renders again.
    bool setReadOnly(bool flag) { return readOnly.update(flag ? 1 : 0); }
    bool setHidden(bool flag) { return hidden.update(flag); }
    // The owner renders again; a newer reason replaces one not yet sent.
    void noteCorrection(const std::string& reason) { correction = reason; }
    // A readonly or hidden attribute of the template element sets that state, whatever its value.
    void takeTemplateAttributes(const boost::property_tree::ptree& templateElement);
    // Both are sent on the next render.
    void markChanged() {
        readOnly.changed = true;
        hidden.changed = true;
    }
    void renderIfChanged(std::ostream& out);

private:
    std::string target;
    std::string correction;
    HTMLProperty<int64_t> readOnly;
    HTMLPropertyHide hidden;
};

}  // namespace kelvor
