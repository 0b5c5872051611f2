/*
 * Passes each call on a module handle to the implementation object behind it. The methods hold no
 * state and take no lock of their own, so any locking between a session's thread and the module
 * thread is up to the implementation. onThreadStart and runOnce override hooks of QOBase; the rest
 * are the session's calls.
 */
#include "module/DAQBase.hpp"

#include "base/QOBaseImpl.hpp"
#include "module/DAQBaseImpl.hpp"

namespace kelvor {

DAQBase::DAQBase(std::shared_ptr<impl::DAQBaseImpl> implementation) : QOBase(std::move(implementation)) {}

std::shared_ptr<impl::DAQBaseImpl> DAQBase::getImpl() const {
    // The cast is unchecked and relies on the constructor, which accepts only a DAQBaseImpl. The
    // returned temporary shares ownership until the calling statement ends.
    return std::static_pointer_cast<impl::DAQBaseImpl>(impl);
}

void DAQBase::execute() {
    getImpl()->execute();
}
void DAQBase::trigger() {
    getImpl()->trigger();
}
bool DAQBase::finished() const {
    return getImpl()->finished();
}
void DAQBase::finish() {
    getImpl()->finish();
}
double DAQBase::progress() const {
    return getImpl()->progress();
}
std::string DAQBase::connectionLoss() const {
    return getImpl()->connectionLoss();
}
void DAQBase::subscribe(const std::string& path) {
    getImpl()->subscribe(path);
}
void DAQBase::unsubscribe(const std::string& path) {
    getImpl()->unsubscribe(path);
}
std::pair<bool, bool> DAQBase::checkNewData(uint64_t& lastTimestamp) {
    return getImpl()->checkNewData(lastTimestamp);
}
// Overload resolution picks the value's type: a plain int argument is ambiguous between double and
// int64_t, so callers must pass the exact type.
void DAQBase::set(const std::string& path, double value) {
    getImpl()->set(path, value);
}
void DAQBase::set(const std::string& path, int64_t value) {
    getImpl()->set(path, value);
}
void DAQBase::set(const std::string& path, const std::string& value) {
    getImpl()->set(path, value);
}
void DAQBase::get(const std::string& path, DAQNodeTree& tree) {
    getImpl()->get(path, tree);
}
void DAQBase::setWaveProperties(DAQNodeTree& tree, const std::string& path,
                                const std::vector<qoWaveProperty>& properties) {
    getImpl()->setWaveProperties(tree, path, properties);
}
void DAQBase::save(const std::string& name, const FileFormatProperties& properties) {
    getImpl()->save(name, properties);
}
void DAQBase::read(DAQNodeTree& tree, bool flat) {
    getImpl()->read(tree, flat);
}
std::vector<ParameterCorrection> DAQBase::takeCorrections() {
    return getImpl()->takeCorrections();
}
uint64_t DAQBase::idleTurns() const {
    return getImpl()->idleTurns();
}
void DAQBase::onThreadStart() {
    getImpl()->onThreadStart();
}
void DAQBase::runOnce() {
    getImpl()->runOnce();
}

}  // namespace kelvor
