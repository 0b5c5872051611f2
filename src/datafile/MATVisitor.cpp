/*
 * Builds the tree of MAT elements for a set of measurement nodes. buildRoot() hangs the chosen
 * nodes in a PathTree by path, settles values that share a place with fields, and passes the tree
 * to toMATElement(). That function recurses through the fields and, at a leaf, lets the node call
 * back the matching visit(), which leaves its element in the visitor's result. The visit()
 * overloads share nodeToMAT() and differ only in whether an empty last chunk is replaced by the
 * held value.
 */
#include "datafile/MATVisitor.hpp"

#include <algorithm>

#include "datafile/MATInterface.hpp"
#include "datafile/NodeValues.hpp"
#include "datafile/SaveFilter.hpp"
#include "node/Data.hpp"

namespace kelvor {

namespace {

template <typename T>
MATBasePtr nodeToMAT(const qoData<T>& node, bool useLastValue) {
    if (node.chunks.empty()) {
        return makeEmptyArray();
    }
    const bool typeFlag = node.timestamped != 0;
    if (node.flag) {
        // A single chunk without data gives a 0 x 0 cell. With several chunks, empty ones still
        // get their own cell, so cell positions match chunk positions.
        if (node.chunks.size() == 1 && node.chunks.front()->data.empty()) {
            return MATBasePtr(new MATCell({}, 0, 0));
        }
        auto cell = boost::shared_ptr<MATCell>(new MATCell({}, 1, node.chunks.size()));
        uint64_t i = 0;
        for (const auto& chunk : node.chunks) {
            cell->setMember(i++, MATInterface(*chunk, typeFlag).element);
        }
        return cell;
    }
    const qoDataChunk<T>& last = *node.chunks.back();
    if (last.data.empty() && useLastValue) {
        // The held value is wrapped in a temporary one-value chunk, so it takes the same
        // conversion as recorded data. For types that pass false, the empty chunk itself is
        // converted.
        qoDataChunk<T> held;
        held.data.push_back(heldLastValue(node));
        return MATInterface(held, typeFlag).element;
    }
    return MATInterface(last, typeFlag).element;
}

template <typename Filter>
MATBasePtr buildRoot(const DAQNodeTree& tree, const Filter& filter) {
    PathTree root;
    for (const auto& [path, node] : tree) {
        if (filter.includes(path)) {
            root.place(path, node);
        }
    }
    // This must run after every node is placed and before conversion: toMATElement() looks at a
    // value only where there are no fields, so a value beside fields would be dropped.
    root.moveValuesBesideFields();
    return toMATElement(root);
}

}  // namespace

void MATVisitor::visit(qoData<CoreCounterSample>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreImpedanceSample>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreVectorData>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreAsyncReply>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreAdvisorWave>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreSpectrumWave>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreSweeperWave>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<qoWaveProperty>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<qoTreeChanged>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<qoScopeWave>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<qoPwaWave>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<CoreDouble>& node) {
    result = nodeToMAT(node, true);
}
void MATVisitor::visit(qoData<qoDioSample>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<qoAuxInSample>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<qoDemodSample>& node) {
    result = nodeToMAT(node, false);
}
void MATVisitor::visit(qoData<uint64_t>& node) {
    result = nodeToMAT(node, true);
}
void MATVisitor::visit(qoData<CoreInteger>& node) {
    result = nodeToMAT(node, true);
}
void MATVisitor::visit(qoData<std::string>& node) {
    result = nodeToMAT(node, true);
}
void MATVisitor::visitEmpty() {
    result = makeEmptyArray();
}

MATBasePtr toMATElement(const PathTree& tree) {
    if (tree.fields.empty()) {
        if (!tree.value || tree.value->empty()) {
            return makeEmptyArray();
        }
        MATVisitor visitor;
        tree.value->accept(visitor);
        return visitor.result;
    }
    std::vector<std::string> names;
    // The longest field sets the struct's width: with 1 child in one field and 3 in another, the
    // struct is 1 x 3, and setField() is called once for the first field and three times for the
    // second.
    uint64_t columns = 1;
    for (const auto& [name, children] : tree.fields) {
        names.push_back(name);
        columns = std::max<uint64_t>(columns, children.size());
    }
    auto result = boost::shared_ptr<MATStruct>(new MATStruct({}, 1, columns, names));
    // Names were collected by walking the same sorted map, so counting along this second walk
    // gives each field the index of its name.
    uint64_t fieldIndex = 0;
    for (const auto& [name, children] : tree.fields) {
        for (uint64_t i = 0; i < children.size(); ++i) {
            result->setField(0, i, fieldIndex, toMATElement(children[i]));
        }
        ++fieldIndex;
    }
    return result;
}

MATBasePtr createRootElement(const DAQNodeTree& tree) {
    return buildRoot(tree, SaveUnfiltered{});
}

MATBasePtr createRootElement(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
    return buildRoot(tree, SaveFiltered{paths});
}

}  // namespace kelvor
