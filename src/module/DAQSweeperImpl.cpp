/*
 * Sets up a sweep module and answers the session thread's calls on it, while the sweep itself runs
 * on the module's own thread. The constructor registers the parameters with the base class.
 * Starting a sweep only leaves a restart request, which the module thread serves in one of its
 * turns. Progress and the newest completed time come from atomics which that thread writes.
 */
#include "module/DAQSweeperImpl.hpp"

#include "base/Logging.hpp"

namespace kelvor::impl {

DAQSweeperImpl::DAQSweeperImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBaseImpl("sweep", sink, server, folders, TIME_CRITICAL),
      demods_(kInitialDemodRecords),
      imps_(kInitialDemodRecords),
      event_(std::make_unique<QOEvent>()),
      nextSuppressTime_(std::chrono::steady_clock::now()) {
    // Created here because its default comes from the base class's directory(). It must exist
    // before the loop below registers it.
    params_.directory = std::make_shared<ModuleParamString>("directory", directory());
    for (const ModuleParamPtr& parameter : std::initializer_list<ModuleParamPtr>{
             params_.device,          params_.gridnode,        params_.directory,      params_.filename,
             params_.fileformat,      params_.start,           params_.stop,           params_.loopcount,
             params_.endless,         params_.samplecount,     params_.settlingTime,   params_.settlingTc,
             params_.settlingInaccuracy, params_.xmapping,     params_.phaseunwrap,    params_.scan,
             params_.order,           params_.bandwidth,       params_.maxbandwidth,   params_.bandwidthoverlap,
             params_.omegasuppression, params_.averagingTc,    params_.averagingSample, params_.bandwidthcontrol,
             params_.sincfilter,      params_.clearhistory,    params_.historylength,  params_.remainingtime,
             params_.awgcontrol}) {
        addParam(parameter);
    }
    params_.settlingTc->markDeprecated();
    useSettingsHandshake();
}

DAQSweeperImpl::~DAQSweeperImpl() {
    // The module thread works on the members below: it ends before they go.
    try {
        DAQBaseImpl::stop();
    } catch (...) {
        QO_LOG(logging::error) << name << ": could not stop the sweep thread.";
    }
}

void DAQSweeperImpl::execute() {
    requestRestart();
}

std::pair<bool, bool> DAQSweeperImpl::checkNewData(uint64_t& lastTimestamp) {
    return DAQBaseImpl::checkNewData(lastTimestamp, lastCompletedTime_);
}

void DAQSweeperImpl::setWaveProperties(DAQNodeTree& /*tree*/, const std::string& path,
                                       const std::vector<qoWaveProperty>& properties) {
    setWavePropertiesImpl(history_, path, properties);
}

double DAQSweeperImpl::progress() const {
    // Read once, so the zero test and the division use the same count even if the module thread
    // changes it in between. Without points the progress is 0.
    const uint64_t points = pointCount_;
    return points == 0 ? 0.0 : static_cast<double>(completedPoints_) / static_cast<double>(points);
}

}  // namespace kelvor::impl
