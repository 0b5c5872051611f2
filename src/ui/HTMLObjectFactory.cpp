/*
 * Turns one template rule into a child element: the rule's backingClass text picks no element, an
 * edit element or a creator looked up by that text. The new child gets its index, is initialised
 * and is then handed to addChild(), whose result is the return value.
 */
#include "client/QOAPIException.hpp"
#include "model/ConfigRule.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/throw_exception.hpp>

namespace kelvor {

std::shared_ptr<HTMLObjectBase> HTMLObjectBase::createChild(SessionContext& context,
                                                            const std::string& childId,
                                                            const std::string& childFormat,
                                                            const std::vector<std::string>& childPaths,
                                                            const ConfigRule& rule, uint64_t childIndex) {
    const std::string backingClass = rule.element.get<std::string>("<xmlattr>.backingClass", "");
    // This text yields nullptr, so a caller has to cope with a rule that makes no child.
    if (backingClass == "[placeholder]") {
        return nullptr;
    }
    const detail::ElementArguments arguments{childId, childFormat, id, context, rule, childPaths};
    std::shared_ptr<HTMLObjectBase> element;
    if (backingClass.empty()) {
        const bool moduleOrLocal =
            !childPaths.empty() && (boost::starts_with(childPaths.front(), "/module/") ||
                                    boost::starts_with(childPaths.front(), "/local/"));
        element = detail::createEditElement(arguments, moduleOrLocal);
    } else if (const detail::ElementCreator* creator = detail::findElementCreator(backingClass)) {
        element = (*creator)(arguments);
    } else {
        BOOST_THROW_EXCEPTION(QOAPIException("Illegal backingClass"));
    }
    // The index is set first so that init() can read it. addChild() comes last, so it is not
    // reached when init() throws.
    element->index = childIndex;
    element->init();
    return addChild(element, childPaths);
}

}  // namespace kelvor
