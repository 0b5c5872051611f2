// The one table of the element classes that templates and the configuration may name. Classes that are not
// built yet stand as placeholders with the constructor arguments the real class takes; swapping one in is
// a change of its line here, or, for a class of a higher layer, a registration at start-up.
#include "ui/HTMLElementClasses.hpp"

#include "client/QOAPIException.hpp"
#include "model/ConfigRule.hpp"
#include "ui/HTMLMessageDialog.hpp"
#include "ui/HTMLObjectDiv.hpp"
#include "ui/HTMLObjectEdit.hpp"
#include "ui/HTMLObjectPlaceholder.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/HTMLObjectSingleTree.hpp"
#include "ui/HTMLObjectTree.hpp"

#include <boost/throw_exception.hpp>

#include <map>

namespace kelvor::detail {
namespace {

template <class Element>
std::shared_ptr<HTMLObjectBase> plain(const ElementArguments& a) {
    return std::make_shared<Element>(a.id, a.format, a.parentId, a.session.page);
}

template <class Element>
std::shared_ptr<HTMLObjectBase> instrumentTree(const ElementArguments& a) {
    return std::make_shared<Element>(a.id, a.format, a.parentId, a.session.page, a.session.instrument,
                                     a.rule);
}

std::shared_ptr<HTMLObjectBase> select(const ElementArguments& a) {
    return std::make_shared<HTMLObjectSelect>(a.id, a.format, a.parentId, a.session.page,
                                              a.session.instrument, a.rule, a.paths);
}

ElementCreator notBuiltYet(const char* className) {
    return [className](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
        return std::make_shared<HTMLObjectPlaceholder>(a.id, a.format, a.parentId, a.session.page, className);
    };
}

std::map<std::string, ElementCreator, std::less<>>& elementClasses() {
    static std::map<std::string, ElementCreator, std::less<>> classes = {
        {"HTMLObjectDiv", plain<HTMLObjectDiv>},
        {"HTMLMessageDialog", plain<HTMLMessageDialog>},
        // Controls; (id, format, parent id, page services) plus the instrument and the rule, the select also
        // the paths.
        {"HTMLObjectSingleTree", instrumentTree<HTMLObjectSingleTree>},
        {"HTMLObjectTree", instrumentTree<HTMLObjectTree>},
        {"HTMLSignalGrouping", notBuiltYet("HTMLSignalGrouping")},
        {"HTMLObjectSelect", select},
        // Figures.
        {"HTMLFigurePlotter", notBuiltYet("HTMLFigurePlotter")},
        {"HTMLFigureScope", notBuiltYet("HTMLFigureScope")},
        {"HTMLFigureSweep", notBuiltYet("HTMLFigureSweep")},
        {"HTMLFigureTrigger", notBuiltYet("HTMLFigureTrigger")},
        {"HTMLFigureZoomFFT", notBuiltYet("HTMLFigureZoomFFT")},
        {"HTMLFigureNumerical", notBuiltYet("HTMLFigureNumerical")},
        {"HTMLHistoryList", notBuiltYet("HTMLHistoryList")},
        {"HTMLPlotMath", notBuiltYet("HTMLPlotMath")},
        // Instrument tabs and their controls; HTMLTabGraphLockin and HTMLTabConfig also take the rule.
        {"HTMLTabOutPWA", notBuiltYet("HTMLTabOutPWA")},
        {"HTMLTabAux", notBuiltYet("HTMLTabAux")},
        {"HTMLTabMod", notBuiltYet("HTMLTabMod")},
        {"HTMLTabPll", notBuiltYet("HTMLTabPll")},
        {"HTMLTabPllKx2", notBuiltYet("HTMLTabPllKx2")},
        {"HTMLTabPid", notBuiltYet("HTMLTabPid")},
        {"HTMLTabBox", notBuiltYet("HTMLTabBox")},
        {"HTMLTabLockin", notBuiltYet("HTMLTabLockin")},
        {"HTMLTabGraphLockin", notBuiltYet("HTMLTabGraphLockin")},
        {"HTMLSigOutCtrl", notBuiltYet("HTMLSigOutCtrl")},
        {"HTMLSigInCtrl", notBuiltYet("HTMLSigInCtrl")},
        {"HTMLCurrInCtrl", notBuiltYet("HTMLCurrInCtrl")},
        {"HTMLOutAmpCtrl", notBuiltYet("HTMLOutAmpCtrl")},
        {"HTMLTabConfig", notBuiltYet("HTMLTabConfig")},
        {"HTMLTabAUCart", notBuiltYet("HTMLTabAUCart")},
        {"HTMLTabAUPolar", notBuiltYet("HTMLTabAUPolar")},
        {"HTMLTabKx2Ta", notBuiltYet("HTMLTabKx2Ta")},
        {"HTMLTabKx2Ca", notBuiltYet("HTMLTabKx2Ca")},
        {"HTMLTabImp", notBuiltYet("HTMLTabImp")},
        {"HTMLTabImpCalib", notBuiltYet("HTMLTabImpCalib")},
        {"HTMLTabAwg", notBuiltYet("HTMLTabAwg")},
        // Dialogs; the file manager also takes the rule.
        {"HTMLSessionDialog", notBuiltYet("HTMLSessionDialog")},
        {"HTMLObjectFileManager", notBuiltYet("HTMLObjectFileManager")},
    };
    return classes;
}

}  // namespace

void registerElementCreator(const std::string& backingClass, ElementCreator creator) {
    if (!creator) {
        BOOST_THROW_EXCEPTION(QOAPIException("No creator given for element class " + backingClass));
    }
    elementClasses()[backingClass] = std::move(creator);
}

const ElementCreator* findElementCreator(const std::string& backingClass) {
    const auto& classes = elementClasses();
    const auto found = classes.find(backingClass);
    return found != classes.end() ? &found->second : nullptr;
}

std::shared_ptr<HTMLObjectBase> createEditElement(const ElementArguments& arguments, bool moduleOrLocalPath) {
    if (moduleOrLocalPath) {
        return plain<impl::HTMLObjectEditModule>(arguments);
    }
    return std::make_shared<impl::HTMLObjectEdit>(arguments.id, arguments.format, arguments.parentId,
                                                  arguments.session.page, arguments.session.instrument);
}

}  // namespace kelvor::detail
