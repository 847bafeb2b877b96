#pragma once
// The base of the program's records: projects, slots, device and MIDI choices,
// results. A persisted record lists its stored properties in its schema.
//
// Threads, one rule for every record: records belong to the main thread, which
// makes, loads, binds and changes them. No other thread reads a record that
// can still change. What the MIDI receive thread, the take player's queue or
// the render thread needs of a project or a selection, the main thread copies,
// changes in the copy and publishes whole (QMSSnapshot; the render thread takes
// its plans through the render-plan publisher). A published record is never
// changed again: a changed choice is a new record put in the old one's place.
// Only accessors documented as safe from any thread (a slot's node, MIDI
// record and preset; an audio choice's fields) may be used elsewhere.

#include "wrenlow/WRLObject.h"

class QMSObject : public WRLObject {
 public:
  ~QMSObject() override = default;
};
