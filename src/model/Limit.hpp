#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace kelvor {

enum class AxisMapping : int32_t { linear = 0, log = 1, dB = 2 };

// The axis range template that signal properties hand to plots. The plot core owns the full range with
// zoom and pan; this is the part the data model fills.
struct Limit {
    double pMin = 0.0;
    double pMax = 1.0;
    double pStart = 0.0;
    double pEnd = 1.0;
    int32_t alignment = 0;
    AxisMapping mapping = AxisMapping::linear;
    // 1 keeps the visible window pStart/pEnd independent of pMin/pMax.
    int32_t autoScaling = 0;
    std::string label;
    std::string symbol;
    std::string unit;
    double unitScaling = 1.0;
    std::function<void(const std::string&)> changed;

    Limit() = default;
    Limit(const Limit&) = default;
    // A range that takes another's settings keeps no listener: neither its own nor the other's.
    Limit& operator=(const Limit& other) {
        changed = nullptr;
        copySettings(other);
        return *this;
    }

    void setUnit(std::string unitText, double scaling) {
        unit = std::move(unitText);
        unitScaling = scaling;
        fireChanged();
    }
    void fireChanged() const {
        if (changed) {
            changed("");
        }
    }

private:
    void copySettings(const Limit& other) {
        pMin = other.pMin;
        pMax = other.pMax;
        pStart = other.pStart;
        pEnd = other.pEnd;
        alignment = other.alignment;
        mapping = other.mapping;
        autoScaling = other.autoScaling;
        label = other.label;
        symbol = other.symbol;
        unit = other.unit;
        unitScaling = other.unitScaling;
    }
};

}  // namespace kelvor
