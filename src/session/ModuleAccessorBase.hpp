#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daq/LogModuleCommand.hpp"
#include "model/ModuleRun.hpp"
#include "module/FileFormatProperties.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

class DAQBase;
class DAQConnection;
class ExceptionSink;
class ModuleContainer;

// The page's handle on one measurement module: creates it through the session's module container,
// turns full paths ("/module/0/deviceSettings/command") into module paths ("deviceSettings/command"),
// logs each call in the API command log and reports which result nodes have new data. Its end stops the
// module. Runs under the session lock.
class ModuleAccessorBase : public ModuleRun {
public:
    // QOAPIException when the path names no module. The module's thread leaves its failures in the sink
    // (none: they are not looked for); the connection carries the API command log.
    ModuleAccessorBase(ModuleContainer& modules, ExceptionSink* sink, DAQConnection& connection,
                       std::string modulePath);
    ModuleAccessorBase(const ModuleAccessorBase&) = delete;
    ModuleAccessorBase& operator=(const ModuleAccessorBase&) = delete;
    ~ModuleAccessorBase() override;

    void execute() override;
    void finish() override;
    bool finished() override;
    double progress() override;
    std::string connectionLoss() override;
    void save(const std::string& fileName) override;
    // A refusal of the module is logged as a warning and handed back.
    std::optional<std::string> set(const std::string& path, const std::string& value) override;
    std::optional<std::string> set(const std::string& path, double value) override;
    std::optional<std::string> set(const std::string& path, int64_t value) override;
    void get(const std::string& path, DAQNodeTree& tree) override;
    void subscribe(const std::string& path) override;
    void unsubscribe(const std::string& path) override;
    // Appends the full paths of the result nodes that changed since the last call.
    void read(std::vector<std::string>& changedPaths) override;
    std::vector<ParameterCorrection> takeCorrections() override;
    void start() override;
    void stop() override;
    // True also before the module's first start.
    bool stopped() override;
    // As stopped, without the command log's (masked) line: the container asks it of every module each pass.
    bool threadEnded();
    void setWaveProperties(const std::string& path, const std::vector<qoWaveProperty>& properties) override;

    std::string getModulePath() const { return modulePath_; }
    std::string removeModulePath(const std::string& path) const override;
    DAQNodeTree& getNodeTree() override { return results_; }
    std::shared_ptr<DAQBase> getModule() const { return module_; }
    void setFileFormat(int32_t format) { fileFormat_.fileFormat = format; }
    void setCsvDelimiter(const std::string& delimiter) { fileFormat_.csvDelimiter = delimiter; }
    void setLocale(const std::string& locale) { fileFormat_.locale = locale; }
    const FileFormatProperties& fileFormat() const { return fileFormat_; }
    // QOException "Illegal format type for logger." for a style other than 0, 1 or 2.
    void setLogStyle(int32_t style);

private:
    std::string moduleParameterPath(const std::string& fullPath) const;
    void checkSink();
    template <typename Value>
    std::optional<std::string> setValue(const std::string& path, const Value& value);

    // Set while the module is created, so it comes first.
    uint64_t namePos_ = 0;
    std::shared_ptr<DAQBase> module_;
    ExceptionSink* sink_;
    DAQNodeTree results_;
    uint64_t lastDataTime_ = 0;
    std::string modulePath_;
    bool finalReadDone_ = false;
    FileFormatProperties fileFormat_;
    std::map<std::string, uint64_t> pathTimes_;
    LogModuleCommand commandLog_;
};

}  // namespace kelvor
