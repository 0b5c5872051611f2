#include "awg/Prefetch.hpp"

#include "awg/AsmCommands.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Resources.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvor {
namespace {

constexpr int32_t waveMemorySize = 131072;

// Every node reachable from the root through next, body and the alternatives.
std::vector<std::shared_ptr<Node>> reachableNodes(const std::shared_ptr<Node>& root) {
    std::vector<std::shared_ptr<Node>> nodes;
    std::unordered_set<const Node*> seen;
    std::vector<std::shared_ptr<Node>> pending{root};
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (!node || !seen.insert(node.get()).second) {
            continue;
        }
        nodes.push_back(node);
        pending.push_back(node->next);
        pending.push_back(node->body);
        pending.insert(pending.end(), node->children.begin(), node->children.end());
    }
    return nodes;
}

}  // namespace

Prefetch::Prefetch(std::shared_ptr<Wavetable> wavetable, std::shared_ptr<AsmCommands> asmCommands,
                   std::shared_ptr<Resources> resources)
    : wavetable_(std::move(wavetable)), asmCommands_(std::move(asmCommands)), resources_(std::move(resources)) {}

Prefetch::~Prefetch() {
    // Parent and load links make cycles; without them the graph is released with its root. The chains
    // are cut one by one so that a long program's release needs no deep recursion.
    for (const auto& node : reachableNodes(root_)) {
        node->parent.reset();
        node->load.reset();
        node->plays.clear();
        node->next.reset();
        node->body.reset();
        node->children.clear();
    }
}

void Prefetch::setRoot(const std::shared_ptr<Node>& first, Asm& startEntry) {
    root_ = std::make_shared<Node>(Node::LOAD);
    root_->next = first;
    root_->asmId = startEntry.id;
    root_->freeMemory = waveMemorySize / 2;
    startEntry.node = root_;
    for (const auto& node : reachableNodes(root_)) {
        for (const auto& child : node->children) {
            if (child) {
                child->parent = node;
            }
        }
        if (node->next) {
            node->next->parent = node;
        }
        if (node->body) {
            node->body->parent = node;
        }
    }
}

void Prefetch::removeNode(const std::shared_ptr<Node>& node) {
    for (const auto& candidate : reachableNodes(root_)) {
        if (candidate->next == node) {
            candidate->next = node->next;
            if (node->next) {
                node->next->parent = candidate;
            }
        }
        if (candidate->body == node) {
            candidate->body = node->next;
        }
        std::erase(candidate->children, node);
    }
}

void Prefetch::plan() {}

AsmList Prefetch::rewrite(AsmList list) {
    emitCode(list, root_);
    return list;
}

void Prefetch::emitCode(AsmList& list, const std::shared_ptr<Node>& start) {
    if (!start) {
        return;
    }
    if (!uniform_) {
        const AsmList configure = asmCommands_->CWVF(0, 0, 3, true, false);
        list.insert(list.begin(), configure.begin(), configure.end());
    }
    // Without plays no node has code of its own; each must still have its entry. The first entry of an
    // id is the anchor.
    std::unordered_map<int32_t, int32_t> anchorLines;
    for (const Asm& entry : list) {
        anchorLines.emplace(entry.id, entry.line);
    }
    std::vector<std::shared_ptr<Node>> pending{start};
    while (!pending.empty()) {
        const std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (!node) {
            continue;
        }
        const auto anchor = anchorLines.find(node->asmId);
        if (anchor == anchorLines.end()) {
            throw PrefetchException(formatMessage(135));
        }
        asmCommands_->setLineNr(anchor->second);
        switch (node->type) {
            case Node::BRANCH:
                pending.push_back(node->next);
                pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
                break;
            case Node::LOOP:
                pending.push_back(node->next);
                pending.push_back(node->body);
                break;
            case Node::LOAD:
            case Node::PLAY:
            case Node::SETVAR:
            case Node::RATE:
                pending.push_back(node->next);
                break;
            default:
                break;
        }
    }
}

}  // namespace kelvor
