/*
 * Fills the element registry with one creator per class name, so that an element can be built from
 * its name and its ElementArguments. Most creators are instances of two templates that differ only
 * in the last constructor argument: tabOf hands over the session's whole instrument services,
 * controlOf just the device in them. Two tabs need one more argument and have a lambda of their
 * own. Registering builds no element; a creator does so when it is called with the arguments of
 * the element wanted.
 */
#include "device/InstrumentTabClasses.hpp"

#include "device/HTMLInputCtrl.hpp"
#include "device/HTMLOutAmpCtrl.hpp"
#include "device/HTMLSigOutCtrl.hpp"
#include "device/HTMLTabAU.hpp"
#include "device/HTMLTabAux.hpp"
#include "device/HTMLTabGraphLockin.hpp"
#include "device/HTMLTabKx2Amp.hpp"
#include "device/HTMLTabAwg.hpp"
#include "device/HTMLTabLockin.hpp"
#include "device/HTMLTabMod.hpp"
#include "device/HTMLTabPll.hpp"
#include "device/HTMLTabBox.hpp"
#include "device/HTMLTabOutPWA.hpp"
#include "device/HTMLTabImp.hpp"
#include "device/HTMLTabImpCalib.hpp"
#include "device/HTMLTabPid.hpp"
#include "device/HTMLTabPllKx2.hpp"
#include "ui/HTMLElementClasses.hpp"

#include <mutex>

namespace kelvor::detail {
namespace {

// The return type is the base pointer, whatever Tab is, so that all instances have one signature
// and fit the registry.
template <class Tab>
std::shared_ptr<HTMLObjectBase> tabOf(const ElementArguments& a) {
    return std::make_shared<Tab>(a.id, a.format, a.parentId, a.session.page, a.session.instrument);
}

// For classes whose constructor ends in the device instead of the instrument services.
template <class Control>
std::shared_ptr<HTMLObjectBase> controlOf(const ElementArguments& a) {
    return std::make_shared<Control>(a.id, a.format, a.parentId, a.session.page, a.session.instrument.device);
}

}  // namespace

void registerInstrumentTabClasses() {
    // Shared by all callers: concurrent ones wait until the list is complete. If a registration
    // throws, the flag stays unset and the next call runs the whole list again.
    static std::once_flag once;
    std::call_once(once, [] {
        registerElementCreator("HTMLTabLockin", tabOf<HTMLTabLockin>);
        registerElementCreator("HTMLTabAux", tabOf<HTMLTabAux>);
        registerElementCreator("HTMLSigOutCtrl", controlOf<HTMLSigOutCtrl>);
        registerElementCreator("HTMLSigInCtrl", controlOf<HTMLSigInCtrl>);
        registerElementCreator("HTMLCurrInCtrl", controlOf<HTMLCurrInCtrl>);
        registerElementCreator("HTMLOutAmpCtrl", controlOf<HTMLOutAmpCtrl>);
        registerElementCreator("HTMLTabMod", tabOf<HTMLTabMod>);
        // Needs the element's rule as well, which tabOf does not pass on. The return type is
        // spelled out because make_shared alone would make the lambda return a pointer to the
        // derived class.
        registerElementCreator("HTMLTabGraphLockin", [](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
            return std::make_shared<HTMLTabGraphLockin>(a.id, a.format, a.parentId, a.session.page,
                                                        a.session.instrument, a.rule);
        });
        registerElementCreator("HTMLTabAUCart", tabOf<HTMLTabAUCart>);
        registerElementCreator("HTMLTabAUPolar", tabOf<HTMLTabAUPolar>);
        // Named like tabs, but their constructors take the device, so controlOf builds them.
        registerElementCreator("HTMLTabKx2Ta", controlOf<HTMLTabKx2Ta>);
        registerElementCreator("HTMLTabKx2Ca", controlOf<HTMLTabKx2Ca>);
        // Takes the session's folder watch as an extra last argument.
        registerElementCreator("HTMLTabAwg", [](const ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
            return std::make_shared<HTMLTabAwg>(a.id, a.format, a.parentId, a.session.page, a.session.instrument,
                                                a.session.watchers.folderWatch);
        });
        registerElementCreator("HTMLTabPll", tabOf<HTMLTabPll>);
        registerElementCreator("HTMLTabBox", tabOf<HTMLTabBox>);
        registerElementCreator("HTMLTabOutPWA", tabOf<HTMLTabOutPWA>);
        registerElementCreator("HTMLTabImp", tabOf<HTMLTabImp>);
        registerElementCreator("HTMLTabImpCalib", tabOf<HTMLTabImpCalib>);
        registerElementCreator("HTMLTabPid", tabOf<HTMLTabPid>);
        registerElementCreator("HTMLTabPllKx2", tabOf<HTMLTabPllKx2>);
    });
}

}  // namespace kelvor::detail
