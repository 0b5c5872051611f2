#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kelvor {

class HTMLPathSubscription;
class LocalParameterBase;

// The page root's "/local/" parameters by path, so that each parameter group reads and writes the values
// of the others by name. The groups enter their parameters as they register them. Used under the session
// lock only, like the parameters themselves.
class RootParameterTable {
public:
    explicit RootParameterTable(HTMLPathSubscription& subscription) : subscription_(subscription) {}
    RootParameterTable(const RootParameterTable&) = delete;
    RootParameterTable& operator=(const RootParameterTable&) = delete;

    void enter(const std::string& path, std::shared_ptr<LocalParameterBase> parameter);
    bool has(const std::string& path) const { return parameters_.count(path) != 0; }

    // QOAPIException "No <kind> parameter '<path>'." for a path that holds no parameter of the kind.
    bool getBool(const std::string& path) const;
    int64_t getInt(const std::string& path) const;
    double getDouble(const std::string& path) const;
    const std::string& getString(const std::string& path) const;
    // Sets a parameter as code does: the path is written and the callback follows in the next update.
    void set(const std::string& path, bool value);
    void set(const std::string& path, int64_t value);
    void set(const std::string& path, double value);
    void set(const std::string& path, const std::string& value);
    void setIfChanged(const std::string& path, bool value);
    void setIfChanged(const std::string& path, int64_t value);
    void setIfChanged(const std::string& path, double value);
    void setIfChanged(const std::string& path, const std::string& value);

    // The control's flags on the page.
    void setReadOnlyUI(const std::string& path, bool readOnly);
    void setHiddenUI(const std::string& path, bool hidden);

    // The message dialog: an information text with an OK button; two empty texts close it.
    void showMessage(const std::string& title, const std::string& text);

private:
    template <class Parameter>
    Parameter& parameter(const std::string& path) const;

    HTMLPathSubscription& subscription_;
    std::map<std::string, std::shared_ptr<LocalParameterBase>> parameters_;
};

}  // namespace kelvor
