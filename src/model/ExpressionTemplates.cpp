#include "model/ExpressionTemplates.hpp"

#include "base/Logging.hpp"

#include <mpParser.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace kelvor {

namespace {

const std::string kErrorText = "[ERROR]";
constexpr std::string_view kOpen = "${";

// Every package except complex numbers, so that sqrt(-1) stays an error instead of a complex value.
constexpr unsigned kPackages = mup::pckALL_NON_COMPLEX;

std::optional<int32_t> integerValue(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    const bool hadPlus = digits.size() < text.size();
    if (digits.empty() || digits.front() == '+' || (hadPlus && digits.front() == '-')) {
        return std::nullopt;
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

mup::Value captureValue(const std::string& capture) {
    if (capture.empty()) {
        return mup::Value(mup::int_type{0});
    }
    if (const auto integer = integerValue(capture)) {
        return mup::Value(mup::int_type{*integer});
    }
    return mup::Value(capture);
}

mup::ParserX makeParserPrototype() {
    mup::ParserX parser(kPackages);
    parser.EnableAutoCreateVar(true);
    return parser;
}

// Making a parser defines every function and operator of its packages, which costs several times what a
// copy does: each thread makes one parser, never uses it, and copies it for each call that needs one.
const mup::ParserX& parserPrototype() {
    thread_local const mup::ParserX prototype = makeParserPrototype();
    return prototype;
}

// One parser for all texts of a call, made on the first placeholder only: most property texts hold none.
class TemplateEvaluator {
public:
    explicit TemplateEvaluator(const std::vector<std::string>& captures) : captures_(captures) {}

    std::string evaluate(const std::string& expression) {
        try {
            mup::ParserX& parser = ensureParser();
            parser.SetExpr(expression);
            const mup::IValue& result = parser.Eval();
            return result.IsString() ? result.GetString() : result.ToString();
        } catch (const mup::ParserError& error) {
            QO_LOG(logging::error) << "Error evaluating '" << expression << "': " << error.GetMsg();
        }
        return kErrorText;
    }

private:
    mup::ParserX& ensureParser() {
        if (parser_) {
            return *parser_;
        }
        parser_ = std::make_unique<mup::ParserX>(parserPrototype());
        // The parser refers to the values: they are all in place before the first is defined.
        values_.reserve(captures_.size());
        for (const auto& capture : captures_) {
            values_.push_back(captureValue(capture));
        }
        for (std::size_t slot = 0; slot < values_.size(); ++slot) {
            try {
                parser_->DefineVar("p" + std::to_string(slot), mup::Variable(&values_[slot]));
            } catch (const mup::ParserError& error) {
                QO_LOG(logging::error) << "Error creating parameter p" << slot << ": " << error.GetMsg();
            }
        }
        return *parser_;
    }

    const std::vector<std::string>& captures_;
    std::vector<mup::Value> values_;
    std::unique_ptr<mup::ParserX> parser_;
};

std::string expandText(const std::string& text, TemplateEvaluator& evaluator) {
    std::string expanded;
    std::size_t copied = 0;
    for (std::size_t open = text.find(kOpen); open != std::string::npos; open = text.find(kOpen, open + 1)) {
        const std::size_t close = text.find('}', open + kOpen.size());
        if (close == std::string::npos) {
            break;
        }
        if (close == open + kOpen.size()) {
            continue;  // "${}" is no placeholder
        }
        expanded.append(text, copied, open - copied);
        expanded += evaluator.evaluate(text.substr(open + kOpen.size(), close - open - kOpen.size()));
        copied = close + 1;
        open = close;
    }
    expanded.append(text, copied);
    return expanded;
}

}  // namespace

PropertyMap expandTemplates(const PropertyMap& properties, const std::vector<std::string>& captures) {
    TemplateEvaluator evaluator(captures);
    PropertyMap expanded;
    for (const auto& [name, text] : properties) {
        expanded.emplace_hint(expanded.end(), name, expandText(text, evaluator));
    }
    return expanded;
}

}  // namespace kelvor
