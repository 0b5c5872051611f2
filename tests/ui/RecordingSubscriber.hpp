/*
 * Turns notifications into text lines in a journal the test owns, so recorders sharing one journal
 * show the order in which they were told.
 */
#pragma once

#include "client/QOAPIException.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SubscriberBase.hpp"

#include <string>
#include <vector>

namespace kelvor::test {

// Records every notification it gets, with the path's value as text at that moment.
class Recorder : public SubscriberBase {
public:
    Recorder(const PageServices& context, std::string valueTypeName, std::vector<std::string>* entries,
             std::string label)
        : SubscriberBase(context, std::move(valueTypeName)), journal(entries), name(std::move(label)) {}

    void handleChange(const std::string& path) override {
        // Written before the possible throw, so a failing recorder still shows that it was told.
        journal->push_back(name + " " + path + "=" + page().paths.getString(path));
        if (failing) {
            BOOST_THROW_EXCEPTION(QOAPIException("bad value"));
        }
    }
    void setReadOnly(bool readOnly) override { flags.push_back(readOnly ? "readonly" : "writable"); }
    void setHidden(bool hidden) override { flags.push_back(hidden ? "hidden" : "shown"); }

    // Not owned; it must live as long as notifications can arrive.
    std::vector<std::string>* journal;
    std::string name;
    // Calls are appended, so repeated updates show up.
    std::vector<std::string> flags;
    bool failing = false;
};

}  // namespace kelvor::test
