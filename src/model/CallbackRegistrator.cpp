/*
 * Connects session-local parameters to a callback and a path. Each registerLocalParameter overload
 * ends in bindLocalParameter; those for bool, int, double and string go through bindAndInit, which
 * also initialises the path. The overload follows from the static pointer type, so a
 * LocalParameterBool passed as a LocalParameterBase pointer is bound without an initial value.
 */
#include "model/CallbackRegistrator.hpp"

#include "model/LocalParameters.hpp"

namespace kelvor {

namespace {

// A template keeps the concrete parameter type up to the initPath call, while the binding needs
// only the base. The path is initialised after the parameter has been bound to it.
template <class Parameter>
void bindAndInit(const std::shared_ptr<Parameter>& parameter, const std::string& path,
                 const OwnedCallback& callback) {
    CallbackRegistrator::bindLocalParameter(parameter, path, callback);
    parameter->initPath(path);
}

}  // namespace

void CallbackRegistrator::registerLocalParameter(const std::shared_ptr<LocalParameterBool>& parameter,
                                                 const std::string& path, const OwnedCallback& callback) {
    bindAndInit(parameter, path, callback);
}

void CallbackRegistrator::registerLocalParameter(const std::shared_ptr<LocalParameterInt>& parameter,
                                                 const std::string& path, const OwnedCallback& callback) {
    bindAndInit(parameter, path, callback);
}

void CallbackRegistrator::registerLocalParameter(const std::shared_ptr<LocalParameterDouble>& parameter,
                                                 const std::string& path, const OwnedCallback& callback) {
    bindAndInit(parameter, path, callback);
}

void CallbackRegistrator::registerLocalParameter(const std::shared_ptr<LocalParameterString>& parameter,
                                                 const std::string& path, const OwnedCallback& callback) {
    bindAndInit(parameter, path, callback);
}

void CallbackRegistrator::registerLocalParameter(const std::shared_ptr<LocalParameterBase>& parameter,
                                                 const std::string& path, const OwnedCallback& callback) {
    bindLocalParameter(parameter, path, callback);
}

void CallbackRegistrator::bindLocalParameter(const std::shared_ptr<LocalParameterBase>& parameter,
                                             const std::string& path, const OwnedCallback& callback) {
    parameter->setCallback(callback);
    // The path has to be added before subscribe, which covers the paths the parameter holds at
    // that moment.
    parameter->addPath(path);
    parameter->subscribe();
}

}  // namespace kelvor
