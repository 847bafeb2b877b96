/*
 * Two decorators over the audio interfaces: each override passes its arguments to the wrapped
 * object and returns that object's answer unchanged. The wrappers keep no state beyond the
 * pointer, so order and threading rules stay those of the back end. Outputs made through the
 * services come back unwrapped.
 */
#pragma once
// Audio services and outputs that hand every call to another back end, for
// tests that watch or hold a few of the calls: a test overrides only those.

#include <memory>
#include <utility>

#include "platform/audio/AudioServices.h"

namespace testsupport {

class ForwardingAudioOutput : public audio::AudioOutput {
 public:
  // `inner` must not be null: the calls dereference it unchecked.
  explicit ForwardingAudioOutput(std::unique_ptr<audio::AudioOutput> inner) : inner_(std::move(inner)) {}
  int setDevice(audio::DeviceId device) override { return inner_->setDevice(device); }
  audio::DeviceId device() const override { return inner_->device(); }
  int capabilities(audio::DeviceCapabilities* out) override { return inner_->capabilities(out); }
  void setSampleRate(double rate) override { inner_->setSampleRate(rate); }
  void setPeriodFrames(std::uint32_t frames) override { inner_->setPeriodFrames(frames); }
  // Both handlers move on to the inner output, which then calls them directly; to watch rendering,
  // override this and wrap `render` before passing it on.
  int start(RenderCallback render, FailureHandler onFailure) override {
    return inner_->start(std::move(render), std::move(onFailure));
  }
  void stop() override { inner_->stop(); }
  bool isRunning() const override { return inner_->isRunning(); }
  audio::OutputFormat format() const override { return inner_->format(); }
  audio::OutputLatency latency() const override { return inner_->latency(); }
  audio::SampleFaults sampleFaults() const override { return inner_->sampleFaults(); }
  std::uint64_t underruns() const override { return inner_->underruns(); }

 private:
  // Private, so a subclass reaches the back end by calling the base method it overrides.
  std::unique_ptr<audio::AudioOutput> inner_;
};

class ForwardingAudioServices : public audio::AudioServices {
 public:
  explicit ForwardingAudioServices(std::shared_ptr<audio::AudioServices> inner) : inner_(std::move(inner)) {}
  std::string backEndName() const override { return inner_->backEndName(); }
  int devices(std::vector<audio::DeviceDescription>* out) override { return inner_->devices(out); }
  int defaultOutputDevice(audio::DeviceId* out) override { return inner_->defaultOutputDevice(out); }
  int defaultInputDevice(audio::DeviceId* out) override { return inner_->defaultInputDevice(out); }
  void setChangeHandler(ChangeHandler handler) override { inner_->setChangeHandler(std::move(handler)); }
  // To intercept an output's calls, override this and wrap the result in a ForwardingAudioOutput
  // subclass.
  std::unique_ptr<audio::AudioOutput> createOutput() override { return inner_->createOutput(); }

 private:
  // Shared, so a test can keep its own handle on the same back end.
  std::shared_ptr<audio::AudioServices> inner_;
};

}  // namespace testsupport
