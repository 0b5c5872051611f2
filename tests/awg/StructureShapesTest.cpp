#include "CodeGenSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// The structure of a compiled program: elements as "type:code", links as "source -> target [label]" in
// closing order, named by element.
struct Shape {
    std::vector<std::string> elements;
    std::vector<std::string> links;
};

Shape compileShape(const std::string& source) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    compiler.setWavetable(std::make_shared<Wavetable>());
    compiler.compile(source);
    Shape shape;
    std::map<int32_t, std::string> names;
    for (const CodeElement& element : compiler.structure.elements()) {
        names[element.id] = element.typeName() + ":" + element.code;
        shape.elements.push_back(names[element.id]);
    }
    for (const CodeLink& link : compiler.structure.links()) {
        shape.links.push_back(names[link.source] + " -> " + names[link.target] + (link.label.empty() ? "" : " [" + link.label + "]"));
    }
    return shape;
}

struct ShapeCase {
    const char* source;
    std::vector<std::string> elements;
    std::vector<std::string> links;
};

// Each statement adds its elements and links, the links closed in order: the join takes the bodies'
// last links (the false body's first, as the open links are a stack), a loop's body returns to its
// condition, and the statement after it closes the link left open.
TEST(StructureShapesTest, StatementsLinkTheirElementsInOrder) {
    const std::vector<ShapeCase> cases{
        {"var x; if (x) { setDIO(1); } else { setDIO(2); } setDIO(3);",
         {"start:", "cond:if(x)", "inst:setDIO(1)", "inst:setDIO(2)", "join:", "inst:setDIO(3)", "end:"},
         {"start: -> cond:if(x)", "cond:if(x) -> inst:setDIO(1) [true]", "cond:if(x) -> inst:setDIO(2) [false]",
          "inst:setDIO(2) -> join:", "inst:setDIO(1) -> join:", "join: -> inst:setDIO(3)", "inst:setDIO(3) -> end:"}},
        {"var x; if (x) { setDIO(1); } setDIO(3);",
         {"start:", "cond:if(x)", "inst:setDIO(1)", "join:", "inst:setDIO(3)", "end:"},
         {"start: -> cond:if(x)", "cond:if(x) -> inst:setDIO(1) [true]", "cond:if(x) -> join: [false]",
          "inst:setDIO(1) -> join:", "join: -> inst:setDIO(3)", "inst:setDIO(3) -> end:"}},
        {"var x; switch (x) { case 1: setDIO(1); default: setDIO(2); } setDIO(3);",
         {"start:", "cond:switch(x)", "inst:setDIO(1)", "inst:setDIO(2)", "join:", "inst:setDIO(3)", "end:"},
         {"start: -> cond:switch(x)", "cond:switch(x) -> inst:setDIO(1) [case 1]", "inst:setDIO(1) -> join:",
          "cond:switch(x) -> inst:setDIO(2) [default]", "inst:setDIO(2) -> join:", "join: -> inst:setDIO(3)",
          "inst:setDIO(3) -> end:"}},
        {"var x; while (x) { setDIO(1); } setDIO(3);",
         {"start:", "cond:while(x)", "inst:setDIO(1)", "inst:setDIO(3)", "end:"},
         {"start: -> cond:while(x)", "cond:while(x) -> inst:setDIO(1) [true]", "inst:setDIO(1) -> cond:while(x)",
          "cond:while(x) -> inst:setDIO(3) [false]", "inst:setDIO(3) -> end:"}},
        {"var x; do { setDIO(1); } while (x); setDIO(3);",
         {"start:", "inst:do", "inst:setDIO(1)", "cond:while(x)", "inst:setDIO(3)", "end:"},
         {"start: -> inst:do", "inst:do -> inst:setDIO(1)", "inst:setDIO(1) -> cond:while(x)",
          "cond:while(x) -> inst:do [true]", "cond:while(x) -> inst:setDIO(3) [false]", "inst:setDIO(3) -> end:"}},
        {"var x; for (x = 0; x < 2; x++) { setDIO(1); } setDIO(3);",
         {"start:", "cond:for(x = 0; x < 2; x++)", "inst:setDIO(1)", "inst:setDIO(3)", "end:"},
         {"start: -> cond:for(x = 0; x < 2; x++)", "cond:for(x = 0; x < 2; x++) -> inst:setDIO(1) [true]",
          "inst:setDIO(1) -> cond:for(x = 0; x < 2; x++)", "cond:for(x = 0; x < 2; x++) -> inst:setDIO(3) [false]",
          "inst:setDIO(3) -> end:"}},
        {"var x; repeat (x) { setDIO(1); } setDIO(3);",
         {"start:", "cond:repeat(x)", "inst:setDIO(1)", "inst:setDIO(3)", "end:"},
         {"start: -> cond:repeat(x)", "cond:repeat(x) -> inst:setDIO(1) [do]", "inst:setDIO(1) -> cond:repeat(x)",
          "cond:repeat(x) -> inst:setDIO(3) [done]", "inst:setDIO(3) -> end:"}},
        // A user call is one element; its body records nothing.
        {"void f() { setDIO(1); } f(); setDIO(3);",
         {"start:", "func:f()", "inst:setDIO(3)", "end:"},
         {"start: -> func:f()", "func:f() -> inst:setDIO(3)", "inst:setDIO(3) -> end:"}},
        // An unrolled loop records its first pass only, with the initialisation, step and condition that
        // are evaluated again around it before the recording stops.
        {"cvar i; for (i = 0; i < 3; i++) { setDIO(i); }",
         {"start:", "cond:for(i = 0; i < 3; i++)", "inst:i = 0", "inst:setDIO(i)", "inst:i++", "inst:i < 3", "end:"},
         {"start: -> cond:for(i = 0; i < 3; i++)", "cond:for(i = 0; i < 3; i++) -> inst:i = 0 [true]",
          "inst:i = 0 -> inst:setDIO(i)", "inst:setDIO(i) -> inst:i++", "inst:i++ -> inst:i < 3",
          "inst:i < 3 -> cond:for(i = 0; i < 3; i++)", "cond:for(i = 0; i < 3; i++) -> end: [false]"}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.source);
        const Shape shape = compileShape(c.source);
        EXPECT_EQ(shape.elements, c.elements);
        EXPECT_EQ(shape.links, c.links);
    }
}

}  // namespace
}  // namespace kelvor
