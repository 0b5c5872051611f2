#include "model/ExpressionTemplates.hpp"

#include "base/Logging.hpp"

#include <mpParser.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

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

// Defines p0, p1 ... on the values; the parser refers to them, so none may move afterwards.
void defineCaptureVariables(mup::ParserX& parser, std::vector<mup::Value>& values) {
    for (std::size_t slot = 0; slot < values.size(); ++slot) {
        try {
            parser.DefineVar("p" + std::to_string(slot), mup::Variable(&values[slot]));
        } catch (const mup::ParserError& error) {
            QO_LOG(logging::error) << "Error creating parameter p" << slot << ": " << error.GetMsg();
        }
    }
}

// Whether the expression may assign ("=", "+=" ...): a name it sets is seen by the later texts of the same
// expansion.
bool mayAssign(const std::string& expression) {
    for (std::size_t at = expression.find('='); at != std::string::npos; at = expression.find('=', at + 1)) {
        if (at + 1 < expression.size() && expression[at + 1] == '=') {
            ++at;  // "=="
            continue;
        }
        const char before = at == 0 ? ' ' : expression[at - 1];
        if (before != '!' && before != '<' && before != '>') {
            return true;
        }
    }
    return false;
}

// Parsing an expression costs fifty times what evaluating it does, and a copy of the prototype ten times
// more: each thread keeps the parsed expressions it met, by expression and capture kinds, so that a node of
// a known rule only sets its captures and evaluates. Expressions that make or set names are not kept: the
// texts of one expansion share those names, and the next expansion must not see them.
constexpr std::size_t kParsedExpressionsPerThread = 32;

struct ParsedExpression {
    std::vector<mup::Value> values;
    mup::ParserX parser{parserPrototype()};
};

class ParsedExpressionCache {
public:
    // The parsed expression with the values in its slots; null for one that is not kept. Raises the
    // parser's error for a broken expression.
    ParsedExpression* parsed(const std::string& expression, const std::string& captureKinds,
                             const std::vector<mup::Value>& values) {
        std::string key = captureKinds + '\n' + expression;
        if (const auto known = entries_.find(key); known != entries_.end()) {
            if (ParsedExpression* entry = known->second.get()) {
                std::copy(values.begin(), values.end(), entry->values.begin());
            }
            return known->second.get();
        }
        std::unique_ptr<ParsedExpression> entry;
        if (!mayAssign(expression)) {
            entry = std::make_unique<ParsedExpression>();
            entry->values = values;
            defineCaptureVariables(entry->parser, entry->values);
            entry->parser.SetExpr(expression);
            if (entry->parser.GetVar().size() > entry->values.size()) {
                entry.reset();  // it made a name
            }
        }
        if (entries_.size() >= kParsedExpressionsPerThread) {
            entries_.clear();
        }
        return entries_.emplace(std::move(key), std::move(entry)).first->second.get();
    }

private:
    std::unordered_map<std::string, std::unique_ptr<ParsedExpression>> entries_;
};

// One expansion: the captures as parser values, made on the first placeholder only (most property texts
// hold none), and a parser of its own for the expressions the thread's cache does not keep.
class TemplateEvaluator {
public:
    explicit TemplateEvaluator(const std::vector<std::string>& captures) : captures_(captures) {}

    std::string evaluate(const std::string& expression) {
        thread_local ParsedExpressionCache cache;
        try {
            ensureValues();
            // Once a text made or set a name, the later texts of the expansion see it in the own parser.
            ParsedExpression* kept = parser_ ? nullptr : cache.parsed(expression, captureKinds_, values_);
            const mup::IValue& result = kept != nullptr ? kept->parser.Eval() : evaluateOwn(expression);
            return textOf(result);
        } catch (const mup::ParserError& error) {
            QO_LOG(logging::error) << "Error evaluating '" << expression << "': " << error.GetMsg();
        }
        return kErrorText;
    }

private:
    // The parser's own text of an integer is the same, through a stream.
    static std::string textOf(const mup::IValue& result) {
        if (result.GetType() == 'i') {
            return std::to_string(result.GetInteger());
        }
        return result.IsString() ? result.GetString() : result.ToString();
    }

    void ensureValues() {
        if (valuesMade_) {
            return;
        }
        valuesMade_ = true;
        for (const auto& capture : captures_) {
            values_.push_back(captureValue(capture));
            captureKinds_ += values_.back().GetType();
        }
    }

    const mup::IValue& evaluateOwn(const std::string& expression) {
        if (!parser_) {
            parser_ = std::make_unique<mup::ParserX>(parserPrototype());
            defineCaptureVariables(*parser_, values_);
        }
        parser_->SetExpr(expression);
        return parser_->Eval();
    }

    const std::vector<std::string>& captures_;
    std::vector<mup::Value> values_;
    // The parser's type letter of each capture: an expression parsed for integers is not used for a text.
    std::string captureKinds_;
    bool valuesMade_ = false;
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
