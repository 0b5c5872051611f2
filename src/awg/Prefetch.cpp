/*
 * Builds, edits and releases the flow graph that the prefetch planner works on. setRoot puts a
 * load node in front of the program and sets the parent links, which replaceLink and insertBefore
 * then rely on and keep up to date. Whole-graph operations first collect the reachable nodes in a
 * list of owning pointers, so they can change links while they go through it.
 */
#include "awg/Prefetch.hpp"

#include "awg/AsmCommands.hpp"
#include "awg/ErrorMessages.hpp"
#include "awg/FlowNode.hpp"
#include "awg/Resources.hpp"
#include "awg/Wavetable.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace kelvor {
namespace {

// Every node reachable from the root through next, body and the alternatives.
std::vector<std::shared_ptr<Node>> reachableNodes(const std::shared_ptr<Node>& root) {
    std::vector<std::shared_ptr<Node>> nodes;
    std::unordered_set<const Node*> seen;
    std::vector<std::shared_ptr<Node>> pending{root};
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        // Drops empty links and nodes already seen; without this a cycle in the graph would keep
        // the walk going forever.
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
    : wavetable_(std::move(wavetable)),
      asmCommands_(std::move(asmCommands)),
      resources_(std::move(resources)),
      memory_(std::make_shared<Cache>(memorySize, blockGranularity)) {}

Prefetch::~Prefetch() {
    // Parent and load links make cycles; without them the graph is released with its root. The chains
    // are cut one by one so that a long program's release needs no deep recursion.
    for (const auto& node : reachableNodes(root_)) {
        // The collected list still owns each node, so cutting these links frees no node that the
        // loop has yet to visit.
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
    // Half of the waveform memory, 131072 / 2 = 65536.
    root_->freeMemory = static_cast<int32_t>(memorySize / 2);
    startEntry.setNode(root_);
    linkParents(root_);
}

void Prefetch::removeNode(const std::shared_ptr<Node>& node) {
    // A label's region holds the code after the label, which a later label may make reachable again.
    const std::shared_ptr<Node> follower = node->labelRegion && node->body ? node->body : node->next;
    for (const auto& candidate : reachableNodes(root_)) {
        // For a -> node -> b, a's next becomes b and b's parent becomes a.
        if (candidate->next == node) {
            candidate->next = follower;
            if (follower) {
                follower->parent = candidate;
            }
        }
        if (candidate->body == node) {
            candidate->body = follower;
        }
        std::erase(candidate->children, node);
    }
}

void Prefetch::replaceLink(std::shared_ptr<Node> parent, std::shared_ptr<Node> old,
                           std::shared_ptr<Node> replacement) {
    if (!parent) {
        return;
    }
    if (parent->next == old) {
        // The first kind of link that matches is replaced and the others are left alone: next,
        // then a branch's alternatives, then body.
        parent->next = replacement;
    } else if (parent->type == Node::BRANCH &&
               std::find(parent->children.begin(), parent->children.end(), old) != parent->children.end()) {
        std::replace(parent->children.begin(), parent->children.end(), old, replacement);
    } else if (parent->body == old) {
        parent->body = replacement;
    }
    if (replacement) {
        replacement->parent = parent;
    }
}

void Prefetch::insertBefore(std::shared_ptr<Node> x, std::shared_ptr<Node> inserted) {
    inserted->next = x;
    // Read before x's parent is overwritten below: p -> x becomes p -> inserted -> x.
    inserted->parent = x->parent;
    replaceLink(x->parent, x, inserted);
    x->parent = inserted;
}

void Prefetch::linkParents(const std::shared_ptr<Node>& start) {
    // A node has one parent link, so where several paths meet, the predecessor visited last
    // becomes the parent.
    for (const auto& node : reachableNodes(start)) {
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

}  // namespace kelvor
