/*
 * Checks mattree, a tree whose nodes can hold a value and named fields, each field being a row of
 * elements. Calling a node with a name and an index, or with a parsed path, reaches an element and
 * creates what is not there yet. The tests follow the difference between an element that was
 * merely reached, one that is empty and one that has a value.
 */
#include "base/Mattree.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelvor {
namespace {

using Tree = mattree<std::string>;
using Counts = std::map<std::string, uint64_t>;

const char* const kPlaceholder = "Field does not exist. Access to a non-existent branch of the tree.";
const char* const kEmpty = "Empty field. Tried to read from an empty field.";

template <class Call>
std::string errorOf(Call call) {
    // Turns the outcome into text, so that a call that does not throw shows up as "no error" in
    // the comparison. Other exception types pass through and fail the test.
    try {
        call();
    } catch (const QOException& error) {
        return error.getMessage();
    }
    return "no error";
}

TEST(Mattree, PathsDropEmptyParts) {
    // The last part "0" is a field name like the others, not an index; the number in each pair is
    // the index.
    EXPECT_EQ(Tree::parsePath("/dev1//demods/0/"), (Tree::ParsedPath{{"dev1", 0}, {"demods", 0}, {"0", 0}}));
    EXPECT_EQ(Tree::parsePath("a/b"), Tree::parsePath("/a//b/"));
    EXPECT_TRUE(Tree::parsePath("").empty());
    EXPECT_TRUE(Tree::parsePath("/").empty());

    Tree root;
    EXPECT_EQ(&root(Tree::parsePath("/")), &root);
    root(Tree::parsePath("")).set_value("top");
    EXPECT_EQ(root.get_value(), "top");
}

TEST(Mattree, AnElementReachedOnlyByAnAccessRefusesEveryRead) {
    Tree root;
    // Index 2 makes the field three elements long. The two before it become ordinary empty nodes,
    // and only the requested one is the placeholder, which explains the two different messages
    // below.
    Tree& third = root("a", 2);
    EXPECT_EQ(root.children(), (Counts{{"a", 3}}));
    EXPECT_EQ(errorOf([&] { root("a", 0).get_value(); }), kEmpty);
    EXPECT_EQ(root("a", 1).children(), Counts{});
    EXPECT_EQ(errorOf([&] { third.get_value(); }), kPlaceholder);
    EXPECT_EQ(errorOf([&] { third.children(); }), kPlaceholder);
    EXPECT_EQ(errorOf([&] { third.getfieldname(); }), kPlaceholder);
    // Unlike get_value, this reports the missing value by a null pointer and does not throw.
    EXPECT_EQ(third.find_value(), nullptr);

    // A field below it makes it a branch; the new element is the placeholder until a store.
    Tree& below = third("b", 0);
    EXPECT_EQ(third.getfieldname(), "a");
    EXPECT_EQ(errorOf([&] { below.get_value(); }), kPlaceholder);
    below.set_value("x");
    EXPECT_EQ(below.get_value(), "x");
    EXPECT_EQ(*below.find_value(), "x");

    // An existing element is handed back unmarked, even when empty.
    EXPECT_EQ(&root("a", 1), &root("a", 1));
    EXPECT_EQ(root("a", 1).children(), Counts{});
}

TEST(Mattree, GrowingAFieldKeepsItsElementsAndSubtrees) {
    Tree root;
    root(Tree::parsePath("/a/b")).set_value("kept");
    // The field grows from one element to six; the subtree under element 0 must survive that.
    root("a", 5);
    EXPECT_EQ(root.children(), (Counts{{"a", 6}}));
    EXPECT_EQ(root(Tree::parsePath("/a/b")).get_value(), "kept");
    EXPECT_EQ(root("a", 3).children(), Counts{});  // made on the way: ordinary empty node
    EXPECT_EQ(errorOf([&] { root("a", 5).children(); }), kPlaceholder);
}

TEST(Mattree, ValueAndFieldsTogetherAndFieldsInByteOrder) {
    Tree root;
    root(Tree::parsePath("/n")).set_value("node");
    root(Tree::parsePath("/n/9")).set_value("nine");
    root(Tree::parsePath("/n/10")).set_value("ten");
    root(Tree::parsePath("/n/a")).set_value("lower");
    root(Tree::parsePath("/n/B")).set_value("upper");
    Tree& node = root(Tree::parsePath("/n"));
    EXPECT_EQ(node.get_value(), "node");
    // Names are compared as text, so 10 comes before 9 and capitals before small letters.
    EXPECT_EQ(node.children(), (Counts{{"10", 1}, {"9", 1}, {"B", 1}, {"a", 1}}));
    EXPECT_EQ(root.getfieldname(), "root");
}

}  // namespace
}  // namespace kelvor
