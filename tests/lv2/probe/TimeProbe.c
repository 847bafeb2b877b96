// A plug-in for the tests: it passes its audio through and reports, on its
// output control ports, the last time position it was sent and how many MIDI
// events its last run got.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <stdlib.h>
#include <string.h>

// Port numbers. connect gives the first three their own pointers and files the rest, from kBpm on,
// in reports under the same number, so the report ports must stay together at the end, before
// kPortCount.
enum { kEvents, kIn, kOut, kBpm, kBeat, kBar, kBarBeat, kSpeed, kPositions, kMidiEvents, kFrame, kPortCount };

typedef struct {
  const LV2_Atom_Sequence* events;
  const float* in;
  float* out;
  // Indexed by port number, so the slots of the first three ports stay null.
  float* reports[kPortCount];
  LV2_URID midiEvent, position, object, blank, bpm, beat, bar, barBeat, speed, frame, atomFloat, atomDouble, atomLong,
      atomInt;
  // Counts positions since activate and carries over from run to run, while the MIDI count starts
  // again in each run. A float, since that is what a control port holds.
  float positions;
} Probe;

static LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                              const LV2_Feature* const* features) {
  (void)descriptor, (void)rate, (void)bundle;
  const LV2_URID_Map* map = NULL;
  // The host ends the feature array with a null pointer.
  for (int i = 0; features[i]; ++i)
    if (!strcmp(features[i]->URI, LV2_URID__map)) map = (const LV2_URID_Map*)features[i]->data;
  // Without the URID map no event type could be recognised, so the plug-in refuses to start.
  if (!map) return NULL;
  // Zeroed memory leaves each port unconnected until connect is called, which the null checks on
  // reports rely on.
  Probe* probe = (Probe*)calloc(1, sizeof(Probe));
  probe->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  probe->position = map->map(map->handle, LV2_TIME__Position);
  probe->object = map->map(map->handle, LV2_ATOM__Object);
  probe->blank = map->map(map->handle, LV2_ATOM__Blank);
  probe->bpm = map->map(map->handle, LV2_TIME__beatsPerMinute);
  probe->beat = map->map(map->handle, LV2_TIME__beat);
  probe->bar = map->map(map->handle, LV2_TIME__bar);
  probe->barBeat = map->map(map->handle, LV2_TIME__barBeat);
  probe->speed = map->map(map->handle, LV2_TIME__speed);
  probe->frame = map->map(map->handle, LV2_TIME__frame);
  probe->atomFloat = map->map(map->handle, LV2_ATOM__Float);
  probe->atomDouble = map->map(map->handle, LV2_ATOM__Double);
  probe->atomLong = map->map(map->handle, LV2_ATOM__Long);
  probe->atomInt = map->map(map->handle, LV2_ATOM__Int);
  return probe;
}

static void connect(LV2_Handle handle, uint32_t port, void* data) {
  Probe* probe = (Probe*)handle;
  if (port == kEvents) probe->events = (const LV2_Atom_Sequence*)data;
  else if (port == kIn) probe->in = (const float*)data;
  else if (port == kOut) probe->out = (float*)data;
  else if (port < kPortCount) probe->reports[port] = (float*)data;
}

static void activate(LV2_Handle handle) {
  Probe* probe = (Probe*)handle;
  // A port still at -1 after a run has had no value sent for it. Ports connected after this call
  // are not reset.
  for (int port = kBpm; port < kPortCount; ++port)
    if (probe->reports[port]) *probe->reports[port] = -1;
  probe->positions = 0;
}

// Reads an atom of any of four number types as a double. Returns 0 and leaves value alone for a
// missing atom or another type.
static int number(const Probe* probe, const LV2_Atom* atom, double* value) {
  if (!atom) return 0;
  if (atom->type == probe->atomFloat) *value = ((const LV2_Atom_Float*)atom)->body;
  else if (atom->type == probe->atomDouble) *value = ((const LV2_Atom_Double*)atom)->body;
  else if (atom->type == probe->atomLong) *value = (double)((const LV2_Atom_Long*)atom)->body;
  else if (atom->type == probe->atomInt) *value = ((const LV2_Atom_Int*)atom)->body;
  else return 0;
  return 1;
}

static void report(Probe* probe, int port, const LV2_Atom* atom) {
  double value = 0;
  // A field the position leaves out keeps its last reported value. Large frame numbers are rounded
  // by the float: 16777217 is reported as 16777216.
  if (probe->reports[port] && number(probe, atom, &value)) *probe->reports[port] = (float)value;
}

static void run(LV2_Handle handle, uint32_t frames) {
  Probe* probe = (Probe*)handle;
  // The host may connect one buffer as both input and output; memcpy must not be given overlapping
  // memory.
  if (probe->in != probe->out) memcpy(probe->out, probe->in, frames * sizeof(float));
  float midi = 0;
  LV2_ATOM_SEQUENCE_FOREACH (probe->events, event) {
    if (event->body.type == probe->midiEvent) {
      ++midi;
    } else if (event->body.type == probe->object || event->body.type == probe->blank) {
      const LV2_Atom_Object* object = (const LV2_Atom_Object*)&event->body;
      if (object->body.otype != probe->position) continue;
      // The lookup fills in just the keys it finds, so the pointers have to start as null. The 0
      // at the end closes its argument list.
      const LV2_Atom *bpm = NULL, *beat = NULL, *bar = NULL, *barBeat = NULL, *speed = NULL, *frame = NULL;
      lv2_atom_object_get(object, probe->bpm, &bpm, probe->beat, &beat, probe->bar, &bar, probe->barBeat, &barBeat,
                          probe->speed, &speed, probe->frame, &frame, 0);
      report(probe, kBpm, bpm);
      report(probe, kBeat, beat);
      report(probe, kBar, bar);
      report(probe, kBarBeat, barBeat);
      report(probe, kSpeed, speed);
      report(probe, kFrame, frame);
      probe->positions += 1;
    }
  }
  if (probe->reports[kPositions]) *probe->reports[kPositions] = probe->positions;
  if (probe->reports[kMidiEvents]) *probe->reports[kMidiEvents] = midi;
}

static void cleanup(LV2_Handle handle) { free(handle); }

// The two nulls are deactivate and extension_data, which this plug-in does without.
static const LV2_Descriptor kDescriptor = {"urn:tolvane:test:time-probe", instantiate, connect, activate, run, NULL,
                                           cleanup, NULL};

// Hosts ask with rising indexes until they get null, so index 1 ends the list.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : NULL; }
