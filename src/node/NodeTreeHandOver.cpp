#include <iterator>
#include <vector>

#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/NodeVisitor.hpp"

namespace kelvor {
namespace {

template <typename T>
bool clockWentBack(const std::vector<T>& held, const std::vector<T>& arriving) {
    if constexpr (requires(const T& sample) { sample.timestamp; }) {
        return !held.empty() && !arriving.empty() && arriving.front().timestamp < held.back().timestamp;
    } else {
        return false;
    }
}

// Appends the samples of one intake node to the newest chunk of the buffer node of the same type.
class AppendSamples final : public DAQNodeVisitor {
public:
    explicit AppendSamples(qoNode& source) : source_(source) {}

    // False when the buffer node is of another type than the intake node.
    bool appended() const { return appended_; }

    void visit(qoData<CoreCounterSample>& node) override { append(node); }
    void visit(qoData<CoreImpedanceSample>& node) override { append(node); }
    void visit(qoData<CoreVectorData>& node) override { append(node); }
    void visit(qoData<CoreAsyncReply>& node) override { append(node); }
    void visit(qoData<CoreAdvisorWave>& node) override { append(node); }
    void visit(qoData<CoreSpectrumWave>& node) override { append(node); }
    void visit(qoData<CoreSweeperWave>& node) override { append(node); }
    void visit(qoData<qoWaveProperty>& node) override { append(node); }
    void visit(qoData<qoTreeChanged>& node) override { append(node); }
    void visit(qoData<qoScopeWave>& node) override { append(node); }
    void visit(qoData<qoPwaWave>& node) override { append(node); }
    void visit(qoData<CoreDouble>& node) override { append(node); }
    void visit(qoData<qoDioSample>& node) override { append(node); }
    void visit(qoData<qoAuxInSample>& node) override { append(node); }
    void visit(qoData<qoDemodSample>& node) override { append(node); }
    void visit(qoData<uint64_t>& node) override { append(node); }
    void visit(qoData<CoreInteger>& node) override { append(node); }
    void visit(qoData<std::string>& node) override { append(node); }
    void visitEmpty() override {}

private:
    template <typename T>
    void append(qoData<T>& buffer) {
        auto* intake = dynamic_cast<qoData<T>*>(&source_);
        if (intake == nullptr) {
            return;
        }
        appended_ = true;
        if (intake->chunks.empty()) {
            return;
        }
        if (buffer.chunks.empty()) {
            buffer.chunks.swap(intake->chunks);
            return;
        }
        auto& newest = *buffer.chunks.back();
        if (clockWentBack(newest.data, intake->chunks.front()->data)) {
            // A device clock that started again (a restarted data server) begins a chunk of its own: every
            // chunk stays in time order, and the newest holds only the new timeline.
            std::move(intake->chunks.begin(), intake->chunks.end(), std::back_inserter(buffer.chunks));
            intake->chunks.clear();
            return;
        }
        for (const auto& chunk : intake->chunks) {
            newest.data.insert(newest.data.end(), std::make_move_iterator(chunk->data.begin()),
                               std::make_move_iterator(chunk->data.end()));
        }
        // The header describes the newest samples, which came last.
        newest.header() = intake->chunks.back()->header();
    }

    qoNode& source_;
    bool appended_ = false;
};

}  // namespace

void DAQNodeTree::appendFrom(DAQNodeTree& intake) {
    // Both trees are in path order, and each turn brings mostly the paths of the turn before: the entry after
    // the one just met is where the next path is looked for first, a comparison or two instead of a search.
    auto nextNode = nodes.begin();
    auto nextFilled = filledPaths.begin();
    for (auto& [path, node] : intake.nodes) {
        if (keepsFilled) {
            nextFilled = std::next(filledPaths.insert(nextFilled, path));
        }
        // No entry is built for a path the tree holds.
        const std::size_t before = nodes.size();
        const auto entry = nodes.try_emplace(nextNode, path, node);
        nextNode = std::next(entry);
        if (nodes.size() != before) {
            continue;
        }
        AppendSamples append(*node);
        entry->second->accept(append);
        if (!append.appended()) {
            // The node changed its type: the newer data win.
            entry->second = node;
        }
    }
    intake.clear();
}

}  // namespace kelvor
