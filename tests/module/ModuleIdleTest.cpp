#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/Exception.hpp"
#include "base/TempFolder.hpp"
#include "module/DAQRecorder.hpp"
#include "module/DAQSweeper.hpp"
#include "module/DAQZoomFFT.hpp"
#include "module/DeviceSettingsSave.hpp"
#include "module/ModuleTestServer.hpp"

namespace kelvor {
namespace {

struct IdleModuleCase {
    const char* name;
    std::function<std::unique_ptr<DAQBase>(const ModuleFolders&)> make;
    // A setting the module takes over on its own thread.
    std::string setting;
};

// The modules of the factory layout, which every session starts and which mostly sit idle.
const IdleModuleCase kIdleModules[] = {
    {"sweep",
     [](const ModuleFolders& folders) {
         return std::make_unique<DAQSweeper>(nullptr, test::moduleTestServerAddress(), folders);
     },
     "sweep/samplecount"},
    {"zoomFFT",
     [](const ModuleFolders& folders) {
         return std::make_unique<DAQZoomFFT>(nullptr, test::moduleTestServerAddress(), folders);
     },
     "zoomFFT/bit"},
    {"trigger",
     [](const ModuleFolders& folders) {
         return std::make_unique<DAQRecorder>(nullptr, test::moduleTestServerAddress(), folders);
     },
     "trigger/historylength"},
};

// An idle module thread sleeps until the session asks something: while nothing is asked it does not turn
// (a polling thread would turn every few milliseconds), and a setting, a save or a stop wakes it at once.
TEST(ModuleIdle, AnIdleModuleTurnsOnlyWhenAskedSomething) {
    for (const IdleModuleCase& idle : kIdleModules) {
        SCOPED_TRACE(idle.name);
        test::TempFolder folder;
        std::unique_ptr<DAQBase> module = idle.make({folder.path().string(), ""});
        module->start();
        ASSERT_TRUE(test::eventually([&] { return module->idleTurns() > 0; }));

        // A machine under load only makes fewer turns: the wake cap (a second) may add one at most.
        const uint64_t settled = module->idleTurns();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_LE(module->idleTurns(), settled + 1);

        const uint64_t beforeSetting = module->idleTurns();
        module->set(idle.setting, int64_t{12});
        EXPECT_TRUE(test::eventually([&] { return module->idleTurns() > beforeSetting; }));

        // A save is handed over by the module thread, which refuses it for want of results.
        const uint64_t beforeSave = module->idleTurns();
        EXPECT_THROW(module->save("idle", FileFormatProperties{}), QOException);
        EXPECT_TRUE(test::eventually([&] { return module->idleTurns() > beforeSave; }));

        module->stop();
        EXPECT_TRUE(test::eventually([&] { return module->isFinished(); }, std::chrono::milliseconds(500)))
            << "a stop ends the idle wait without waiting for the cap";
    }
}

// Every streaming session holds a deviceSettings module; between its commands its thread sleeps too, and
// an execute wakes it.
TEST(ModuleIdle, TheDeviceSettingsThreadSleepsBetweenCommands) {
    test::TempFolder folder;
    DeviceSettingsSave module(nullptr, test::moduleTestServerAddress(), folder.path().string());
    module.start();
    ASSERT_TRUE(test::eventually([&] { return module.idleTurns() > 0; }));
    const uint64_t settled = module.idleTurns();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(module.idleTurns(), settled + 1);

    module.set("deviceSettings/device", std::string("dev1001"));
    module.set("deviceSettings/command", std::string("read"));
    const uint64_t beforeExecute = module.idleTurns();
    module.execute();
    EXPECT_TRUE(test::eventually([&] { return module.finished(); }));
    EXPECT_TRUE(test::eventually([&] { return module.idleTurns() > beforeExecute; }))
        << "after its command the thread sleeps again";

    module.stop();
    EXPECT_TRUE(test::eventually([&] { return module.isFinished(); }, std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace kelvor
