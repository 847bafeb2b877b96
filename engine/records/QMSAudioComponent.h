#pragma once
// An installed unit component as the catalogue lists it: its description
// codes, name and manufacturer. The unit layer derives from it to keep its own
// handle; the records only read what is here.

#include <cstdint>
#include <string>

struct QMSAudioComponentDescription {
  std::uint32_t componentType = 0;
  std::uint32_t componentSubType = 0;
  std::uint32_t componentManufacturer = 0;
  std::uint32_t componentFlags = 0;
  std::uint32_t componentFlagsMask = 0;
};

class QMSAudioComponent {
 public:
  QMSAudioComponent() = default;
  QMSAudioComponent(QMSAudioComponentDescription description, std::string name, std::string manufacturerName = {})
      : description_(description), name_(std::move(name)), manufacturerName_(std::move(manufacturerName)) {}
  virtual ~QMSAudioComponent() = default;

  const QMSAudioComponentDescription& audioComponentDescription() const { return description_; }
  const std::string& name() const { return name_; }
  const std::string& manufacturerName() const { return manufacturerName_; }

 private:
  QMSAudioComponentDescription description_;
  std::string name_;
  std::string manufacturerName_;
};
