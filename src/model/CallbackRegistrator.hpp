#pragma once

#include "base/CallbackOwner.hpp"
#include "model/SessionContext.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class LocalParameterBase;
class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;
class LocalParameterString;

// A callback owner that belongs to one browser session and binds session-local parameters to it. It holds
// the page's services and nothing else of the session (the session owns them and outlives it). The template
// members are defined in "model/LocalParameters.hpp".
class CallbackRegistrator : public CallbackOwner {
public:
    explicit CallbackRegistrator(const PageServices& pageServices) : page_(pageServices) {}

    const PageServices& page() const { return page_; }

    // Binds the parameter to the path with a callback to a member of Owner, the registering object itself.
    // The registrator must already be owned by a shared pointer (std::bad_weak_ptr otherwise).
    template <class Owner, class Parameter>
    void addLocalParameter(const std::shared_ptr<Parameter>& parameter, const std::string& path,
                           void (Owner::*member)(const std::string&));
    template <class Parameter>
    void addLocalParameter(const std::shared_ptr<Parameter>& parameter, const std::string& path);

    // Creates the parameter (not muted) into the slot, replacing what it held, then adds it.
    template <class Owner, class Parameter, class Value>
    void createLocalParameter(std::shared_ptr<Parameter>& slot, const std::string& path, const Value& initial,
                              void (Owner::*member)(const std::string&));
    template <class Parameter, class Value>
    void createLocalParameter(std::shared_ptr<Parameter>& slot, const std::string& path,
                              const Value& initial);

    // Creates the parameter, appends it to the list, then adds it.
    template <class Owner, class Parameter, class Value>
    void appendLocalParameter(std::vector<std::shared_ptr<Parameter>>& list, const std::string& path,
                              const Value& initial, void (Owner::*member)(const std::string&));
    template <class Parameter, class Value>
    void appendLocalParameter(std::vector<std::shared_ptr<Parameter>>& list, const std::string& path,
                              const Value& initial);

    // Binds, then gives the path the parameter's value as its initial value.
    void registerLocalParameter(const std::shared_ptr<LocalParameterBool>& parameter, const std::string& path,
                                const OwnedCallback& callback);
    void registerLocalParameter(const std::shared_ptr<LocalParameterInt>& parameter, const std::string& path,
                                const OwnedCallback& callback);
    void registerLocalParameter(const std::shared_ptr<LocalParameterDouble>& parameter,
                                const std::string& path, const OwnedCallback& callback);
    void registerLocalParameter(const std::shared_ptr<LocalParameterString>& parameter,
                                const std::string& path, const OwnedCallback& callback);
    // Kinds without a value (thread-sync, proxies, string lists) are bound only.
    void registerLocalParameter(const std::shared_ptr<LocalParameterBase>& parameter, const std::string& path,
                                const OwnedCallback& callback);

    // Gives the parameter the callback, adds the path to it and subscribes all its paths.
    static void bindLocalParameter(const std::shared_ptr<LocalParameterBase>& parameter,
                                   const std::string& path, const OwnedCallback& callback);

private:
    const PageServices& page_;
};

}  // namespace kelvor
