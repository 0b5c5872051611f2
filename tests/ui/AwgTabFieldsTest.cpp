#include "LayoutTestSession.hpp"
#include "ModuleFakes.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/TemplateFiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvor::test {
namespace {

// The session's modules: the one module of the AWG tab.
class AwgTabModules : public ModuleDirectory {
public:
    AwgTabModules(std::string modulePath, std::shared_ptr<FakeModule> tabModule)
        : path(std::move(modulePath)), module(std::move(tabModule)) {}

    std::shared_ptr<ModuleParameters> findModule(const std::string& wanted) const override {
        return wanted == path ? module : nullptr;
    }
    std::vector<std::shared_ptr<ModuleParameters>> runningModules() override { return {module}; }

private:
    const std::string path;
    const std::shared_ptr<FakeModule> module;
};

// The AWG tab's compiler, upload and CRC fields as the shipped template and rules make them, over the
// session's path table: each shows what the tab's awgModule holds, in the kind the module holds it.
TEST(AwgTabFields, ShowTheNumbersAndTextOfTheTabsModule) {
    const std::string modulePath = "/module/awgtabawg00/awgModule";
    const auto module = std::make_shared<FakeModule>(modulePath);
    module->values = {{"/elf/status", int64_t{0}},
                      {"/elf/checksum", int64_t{48879}},
                      {"/compiler/statusstring", std::string("Compilation successful")}};
    AwgTabModules directory(modulePath, module);
    LayoutTestSession session("", readingsOf("JXRLI", "AWG", {}), sourceDir() / "resources", nullptr,
                              &directory);
    const auto root = std::make_shared<detail::HTMLColumn>("mainframe", "root", "", session.context);
    root->registerId();
    HTMLObjectBase::TemplateVariables variables;
    fillTemplateVariables(&session.detected.device, variables, "awgtab");
    variables["index"] = "0";
    root->loadTemplate(session.context, "tab-awg.html", variables, true);
    session.pass();

    ResponseChunkList chunks;
    root->renderIfChanged(chunks.addChunk(), chunks);
    const std::string page = renderedText(chunks);
    for (const auto& [field, shown] : {std::pair<std::string, std::string>{"elfstatus", ">0<"},
                                       {"elfchecksum", ">48879<"},
                                       {"compilerstatus", ">Compilation successful<"}}) {
        SCOPED_TRACE(field);
        const std::size_t fragment = page.find("childid=\"awgtabawg0" + field + "\"");
        ASSERT_NE(fragment, std::string::npos) << page;
        EXPECT_EQ(page.find(shown, fragment), page.find('>', fragment)) << page.substr(fragment, 200);
    }
}

}  // namespace
}  // namespace kelvor::test
