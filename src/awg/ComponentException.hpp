#pragma once

#include <exception>
#include <string>

namespace kelvor {

// The exception of one compiler component: a message text, or the component's fixed text when it is empty.
class ComponentException : public std::exception {
public:
    ComponentException(std::string message, const char* defaultText)
        : message_(std::move(message)), defaultText_(defaultText) {}
    const char* what() const noexcept override { return message_.empty() ? defaultText_ : message_.c_str(); }

private:
    std::string message_;
    const char* defaultText_;
};

}  // namespace kelvor
