#pragma once
// The base of the program's records: projects, slots, device and MIDI choices,
// results. A persisted record lists its stored properties in its schema.

#include "wrenlow/WRLObject.h"

class QMSObject : public WRLObject {
 public:
  ~QMSObject() override = default;
};
