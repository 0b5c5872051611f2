/*
 * Records a program's structure as elements and links, attaches measured delays to the links and
 * writes the result as JSON. A link is opened at its source and waits on a stack until closeLink
 * gives it a target and moves it to links_; removing an element puts the links that reached it
 * back on that stack. elementIds_ and incoming_ mirror elements_ and links_ so that lookups need
 * no walk, and each change to those lists must update them too. Writing the JSON also changes the
 * graph, because unmeasured links are marked as never taken.
 */
#include "awg/CodeGraph.hpp"

#include "awg/CompactJson.hpp"
#include "awg/TargetParameters.hpp"
#include "base/JsonParser.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

namespace kelvor {
namespace {

int32_t elementIdCounter = 0;
int32_t linkIdCounter = 0;
constexpr int32_t mergesBeforeStop = 5;

}  // namespace

// The id is drawn here and not in addElement, so an element that is dropped while the graph is
// suspended still uses one up and leaves a gap.
CodeElement::CodeElement(int32_t elementType, std::string elementCode, std::string scopeName, int32_t line)
    : id(elementIdCounter++), type(elementType), code(std::move(elementCode)), scope(std::move(scopeName)),
      lineNr(line) {}

std::string CodeElement::typeName() const {
    static const char* const names[] = {"inst", "cond", "func", "start", "end", "join"};
    // The names follow the order of Type; a value outside it, such as 6, gives "none".
    return type >= inst && type <= join ? names[type] : "none";
}

bool Delay::merge(const Delay& other) {
    // The first real measurement replaces the placeholder entirely and restarts the count at 1.
    if (min == -1) {
        kind = other.kind;
        min = other.min;
        max = other.max;
        count = 1;
        return true;
    }
    if (kind == other.kind && min == other.min && max == other.max) {
        // Same measurement again.
    } else if (kind == atLeast || other.kind == atLeast) {
        kind = atLeast;
        min = std::min(min, other.min);
    } else {
        kind = range;
        // max has to be computed before min is overwritten, and it takes in both min values
        // because an exact delay may leave max at 0. Exact 6 followed by exact 4 gives max 6 and
        // then min 4, a range of 4..6; with the two lines swapped, the 6 would be lost.
        max = std::max({max, other.max, min, other.min});
        min = std::min(min, other.min);
    }
    ++count;
    // The fifth merge returns false, but its measurement has still been taken in.
    return count < mergesBeforeStop;
}

void CodeGraph::addElement(CodeElement element) {
    if (suspended()) {
        return;
    }
    // An id that is already recorded is ignored, so adding the same element twice keeps the first
    // copy.
    int32_t& recorded = elementIds_.at(element.id);
    if (recorded != 0) {
        return;
    }
    recorded = 1;
    elements_.push_back(std::move(element));
}

int32_t CodeGraph::openLink(const CodeElement& source, const std::string& label, bool never) {
    if (suspended()) {
        return 0;
    }
    // Target 0 is only a placeholder until closeLink fills it in.
    CodeLink link{linkIdCounter++, source.id, 0, label, Delay{}, never};
    openLinks_.push_back(link);
    return link.id;
}

void CodeGraph::closeLink(const CodeElement& target, bool never) {
    if (suspended() || openLinks_.empty()) {
        return;
    }
    // Last opened, first closed, which suits nested constructs. Either end can mark the link as
    // never taken.
    CodeLink link = std::move(openLinks_.back());
    openLinks_.pop_back();
    link.target = target.id;
    link.never = link.never || never;
    ++incoming_.at(link.target);
    links_.push_back(std::move(link));
}

void CodeGraph::resume() {
    // An extra resume has no effect. After two suspends, recording starts again only at the second
    // resume.
    if (suspendDepth_ > 0) {
        --suspendDepth_;
    }
}

void CodeGraph::removeElement(int32_t id) {
    // Takes the last element's id as the highest one, so elements must be added in the order they
    // were constructed.
    if (suspended() || elements_.empty() || id > elements_.back().id) {
        return;
    }
    // Only a recorded element is looked for, from the end, where the one removed mostly stands: an id
    // that names none (a case label's, once per case) costs no walk.
    if (elementIds_.of(id) != 0) {
        elementIds_.at(id) = 0;
        const auto found = std::find_if(elements_.rbegin(), elements_.rend(),
                                        [id](const CodeElement& element) { return element.id == id; });
        // A reverse iterator's base() points one past its element, so it is advanced first to make
        // erase hit the element itself.
        elements_.erase(std::next(found).base());
    }
    std::erase_if(openLinks_, [id](const CodeLink& link) { return link.source == id; });
    // Only links that reach the element are reopened: the common removal, of an element that nothing
    // reaches, costs no walk over every link.
    if (incoming_.of(id) == 0) {
        return;
    }
    // The links that reach it were mostly closed last: the walk from the end stops at the last of them,
    // so a removal costs the links made since, not every link of the program.
    int32_t remaining = std::exchange(incoming_.at(id), 0);
    auto first = links_.end();
    while (remaining > 0 && first != links_.begin()) {
        --first;
        if (first->target == id) {
            // Copied rather than erased on the spot, which would disturb the walk; the remove_if
            // below drops the originals, all of which lie at or after first. Since the walk runs
            // backwards, the earliest link ends on top of the stack and is closed first.
            openLinks_.push_back(*first);
            openLinks_.back().target = 0;
            --remaining;
        }
    }
    links_.erase(std::remove_if(first, links_.end(), [id](const CodeLink& link) { return link.target == id; }),
                 links_.end());
}

void CodeGraph::setLinkLabel(int32_t linkId, const std::string& label) {
    // Link ids are unique; the link labelled is mostly one of the last.
    const auto link =
        std::find_if(links_.rbegin(), links_.rend(), [linkId](const CodeLink& candidate) { return candidate.id == linkId; });
    if (link != links_.rend()) {
        link->label = label;
    }
}

// Removes the elements whose scope contains part anywhere and joins up the links around them: A to
// B to C becomes A to C when B goes. The search restarts after each removal because erase
// invalidates the iterator.
void CodeGraph::collapseScope(const std::string& part) {
    for (;;) {
        const auto element = std::find_if(elements_.begin(), elements_.end(), [&](const CodeElement& candidate) {
            return candidate.scope.find(part) != std::string::npos;
        });
        if (element == elements_.end()) {
            return;
        }
        const int32_t id = element->id;
        const bool hasIncoming =
            std::any_of(links_.begin(), links_.end(), [id](const CodeLink& link) { return link.target == id; });
        const auto leaving =
            std::find_if(links_.begin(), links_.end(), [id](const CodeLink& link) { return link.source == id; });
        // Incoming links are redirected to the target of the first leaving link. That target gains
        // one count per redirected link and loses one for the leaving link, which is erased.
        if (hasIncoming && leaving != links_.end()) {
            const int32_t target = leaving->target;
            for (CodeLink& link : links_) {
                if (link.target == id) {
                    link.target = target;
                    ++incoming_.at(target);
                }
            }
            incoming_.at(id) = 0;
            --incoming_.at(leaving->target);
            links_.erase(leaving);
        }
        elementIds_.at(id) = 0;
        elements_.erase(element);
    }
}

std::optional<bool> CodeGraph::searchChain(int32_t source, int32_t target, const Delay& delay, bool forward,
                                           std::vector<int32_t>& path) {
    int32_t current = source;
    const auto count = static_cast<std::ptrdiff_t>(links_.size());
    for (;;) {
        bool advanced = false;
        // Takes the first usable link and never backtracks, so a dead end ends the search even if
        // another branch would reach the target. Targets already in path are skipped, which keeps
        // loops from running forever.
        for (std::ptrdiff_t step = 0; step < count && !advanced; ++step) {
            CodeLink& link = links_[static_cast<std::size_t>(forward ? step : count - 1 - step)];
            if (link.never || link.source != current) {
                continue;
            }
            if (link.target == target) {
                return link.delay.merge(delay);
            }
            if (std::find(path.begin(), path.end(), link.target) == path.end()) {
                link.delay = Delay{0, 0, Delay::exact, 0};
                path.push_back(link.target);
                current = link.target;
                advanced = true;
            }
        }
        if (!advanced) {
            return std::nullopt;
        }
    }
}

// False means either that no chain was found or that the link has now had its fifth merge.
bool CodeGraph::addDelay(int32_t source, int32_t target, const Delay& delay) {
    // A direct link takes the delay even if it is marked never, whereas searchChain skips such
    // links.
    for (CodeLink& link : links_) {
        if (link.source == source && link.target == target) {
            return link.delay.merge(delay);
        }
    }
    std::vector<int32_t> path{source};
    if (const auto merged = searchChain(source, target, delay, true, path)) {
        return *merged;
    }
    // Undoes the zero delays the failed walk left behind: merging 0 with the unmeasured -1 makes
    // min -1 again, so the next measurement counts as the first.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        addDelay(path[i], path[i + 1], Delay{});
    }
    std::vector<int32_t> backward;
    // Scanning from the end can pick another branch. With links s-a, s-b and b-t in that order,
    // the forward walk gets stuck at a, while this one goes through b and reaches t.
    return searchChain(source, target, delay, false, backward).value_or(false);
}

std::string CodeGraph::formatDelay(int64_t cycles) {
    const int64_t picoseconds = cycles * clockPeriodPs;
    std::ostringstream text;
    if (picoseconds < 1000) {
        text << picoseconds << " ps";
        return text.str();
    }
    // Three significant digits: 1234567 ps is written as 1.23 us. Values below 1000 ps were
    // already returned in full.
    text.precision(3);
    const auto value = static_cast<double>(picoseconds);
    if (value < 1e6) {
        text << value / 1e3 << " ns";
    } else if (value < 1e9) {
        text << value / 1e6 << " us";
    } else if (value < 1e12) {
        text << value / 1e9 << " ms";
    } else {
        text << value / 1e12 << " s";
    }
    return text.str();
}

JsonFields CodeGraph::elementFields(const CodeElement& element) {
    return {{"id", std::to_string(element.id)},
            {"code", element.code},
            {"lineNr", std::to_string(element.lineNr)},
            {"type", element.typeName()},
            {"scope", element.scope}};
}

JsonFields CodeGraph::linkFields(CodeLink& link) {
    JsonFields fields{{"source", std::to_string(link.source)}, {"target", std::to_string(link.target)}};
    const Delay& delay = link.delay;
    switch (delay.kind) {
        case Delay::exact:
            fields.emplace_back("delay", formatDelay(delay.min));
            break;
        case Delay::range:
            fields.emplace_back("delay", formatDelay(delay.min) + ".." + formatDelay(delay.max));
            break;
        case Delay::approx:
            fields.emplace_back("delay", "~" + formatDelay(delay.min));
            break;
        case Delay::atLeast:
            fields.emplace_back("delay", ">=" + formatDelay(delay.min));
            break;
        // A kind outside the four leaves the delay field out.
        default:
            break;
    }
    fields.emplace_back("label", link.label);
    // An unmeasured link is dumped, and kept, as never taken.
    if (delay.min < 0) {
        link.never = true;
    }
    fields.emplace_back("never", link.never ? "true" : "false");
    return fields;
}

boost::property_tree::ptree CodeGraph::toPtree() {
    namespace pt = boost::property_tree;
    const auto object = [](const JsonFields& fields) {
        pt::ptree entry;
        for (const auto& [key, value] : fields) {
            entry.push_back({key, pt::ptree(value)});
        }
        return entry;
    };
    pt::ptree elementList;
    for (const CodeElement& element : elements_) {
        // Children with an empty key are how the property tree represents a JSON array.
        elementList.push_back({"", object(elementFields(element))});
    }
    pt::ptree linkList;
    for (CodeLink& link : links_) {
        linkList.push_back({"", object(linkFields(link))});
    }
    pt::ptree root;
    root.add_child("elements", elementList);
    root.add_child("links", linkList);
    return root;
}

std::string CodeGraph::toPrettyJson() {
    std::ostringstream text;
    boost::property_tree::write_json(text, toPtree(), true);
    return text.str();
}

std::string CodeGraph::toJson() {
    // What the property tree's compact writer makes of toPtree(), written directly: a long program has an
    // element per statement. An empty list is an empty string, as that writer gives it.
    std::string text = "{\"elements\":";
    text.reserve(100 * (elements_.size() + links_.size()));
    if (elements_.empty()) {
        text += "\"\"";
    } else {
        text += '[';
        for (const CodeElement& element : elements_) {
            appendJsonObject(text, elementFields(element));
            text += ',';
        }
        // Overwrites the comma after the last element, which is why the empty list needs its own
        // branch.
        text.back() = ']';
    }
    text += ",\"links\":";
    if (links_.empty()) {
        text += "\"\"";
    } else {
        text += '[';
        for (CodeLink& link : links_) {
            appendJsonObject(text, linkFields(link));
            text += ',';
        }
        text.back() = ']';
    }
    text += "}\n";
    return text;
}

}  // namespace kelvor
