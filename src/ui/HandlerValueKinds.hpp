#pragma once

#include "base/Logging.hpp"
#include "ui/HandlerValueText.hpp"

#include <boost/lexical_cast.hpp>

#include <string>

namespace kelvor::detail {

// The conversions of the three value kinds, shared by the handler families. A Family holds `value` of its
// kind and writes it where the path lives with writeOwn (value, initial flag).

template <class Family>
class DoubleValueKind : public Family {
public:
    using Family::Family;

    std::string getString() override { return doubleText(this->value); }
    double getDouble() override { return this->value; }
    int64_t getInt() override { return truncateToInt(this->value); }
    void setDouble(double newValue, bool initial) override { this->writeOwn(newValue, initial); }
    void setInt(int64_t newValue, bool initial) override {
        setDouble(static_cast<double>(newValue), initial);
    }
    // A text that is not a number reaches the writer as boost::bad_lexical_cast.
    void setString(const std::string& newValue, bool initial) override {
        setDouble(parseDouble(newValue), initial);
    }
};

template <class Family>
class IntValueKind : public Family {
public:
    using Family::Family;

    std::string getString() override { return std::to_string(this->value); }
    double getDouble() override { return static_cast<double>(this->value); }
    int64_t getInt() override { return this->value; }
    void setInt(int64_t newValue, bool initial) override { this->writeOwn(newValue, initial); }
    void setDouble(double newValue, bool initial) override { setInt(truncateToInt(newValue), initial); }
    // The control that sent a bad number is told the unchanged value again.
    void setString(const std::string& newValue, bool initial) override {
        int64_t number = 0;
        try {
            number = parseInt(newValue);
        } catch (const boost::bad_lexical_cast&) {
            QO_LOG(logging::warning) << "Ignored invalid integer input on path " << this->path;
            this->markSeen();
            return;
        }
        setInt(number, initial);
    }
};

template <class Family>
class StringValueKind : public Family {
public:
    using Family::Family;

    std::string getString() override { return this->value; }
    double getDouble() override { return parseDouble(this->value); }
    int64_t getInt() override { return parseInt(this->value); }
    void setString(const std::string& newValue, bool initial) override { this->writeOwn(newValue, initial); }
    void setInt(int64_t newValue, bool initial) override { setString(std::to_string(newValue), initial); }
    void setDouble(double newValue, bool initial) override { setString(doubleText(newValue), initial); }
};

}  // namespace kelvor::detail
