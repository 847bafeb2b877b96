#pragma once
// The few ALSA sequencer calls the MIDI back end makes, behind a thin interface
// in the sequencer's own terms (client and port numbers, capability bits,
// announce events), so that the back end's logic runs in tests against a
// scripted sequencer where the machine has no /dev/snd/seq. The ALSA headers
// stay in AlsaSequencer.cpp.
//
// Calls may come from several threads at once: the back end's receive thread
// waits and reads, senders output, the main thread subscribes and makes ports.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi/AlsaEventCodec.h"

namespace midi::alsa {

// The values of SND_SEQ_PORT_CAP_* and SND_SEQ_PORT_TYPE_* (checked against them).
enum PortCapability : unsigned {
  CapRead = 1u << 0,
  CapWrite = 1u << 1,
  CapSubsRead = 1u << 5,
  CapSubsWrite = 1u << 6,
  CapNoExport = 1u << 7,
};
enum PortType : unsigned {
  TypeMidiGeneric = 1u << 1,
  TypeApplication = 1u << 20,
};

// The system client and its announce port, which tells of clients and ports coming and going.
inline constexpr int kSystemClient = 0;
inline constexpr int kAnnouncePort = 1;

// The values of SND_SEQ_EVENT_CLIENT_START ... SND_SEQ_EVENT_PORT_CHANGE.
enum class AnnounceType : int {
  ClientStart = 60,
  ClientExit = 61,
  ClientChange = 62,
  PortStart = 63,
  PortExit = 64,
  PortChange = 65,
};

struct Address {
  int client = 0;
  int port = 0;
  bool operator==(const Address&) const = default;
  auto operator<=>(const Address&) const = default;
};

struct PortInfo {
  int port = 0;
  std::string name;
  unsigned capability = 0;
};

struct ClientInfo {
  int client = 0;
  std::string name;
  int card = -1;      // the sound card of a hardware client, else -1
  bool user = false;  // a program's client (not a kernel one)
  std::vector<PortInfo> ports;
};

// One event the sequencer delivered to one of our ports.
struct InputEvent {
  enum class Kind { Midi, Announce, Other };
  Kind kind = Kind::Other;
  Address source;
  int destinationPort = 0;
  SeqEvent midi;                          // Kind::Midi
  AnnounceType announce = AnnounceType::ClientStart;  // Kind::Announce
  Address announced;                      // Kind::Announce: the client (and port) concerned
  // When the event reached our port, on the stamping queue's clock (ns), if
  // the sequencer stamped it.
  std::optional<std::uint64_t> queueTime;
};

class AlsaSequencer {
 public:
  enum class Wake { Input, Timeout, Stop, Error };

  virtual ~AlsaSequencer() = default;

  virtual int clientId() const = 0;
  // Every client with its ports, in client and port order.
  virtual std::vector<ClientInfo> clients() = 0;
  virtual std::optional<std::string> cardName(int card) = 0;

  // A port of ours; the port number, or a negative error. Events reaching a
  // port made with `stamped` carry their arrival time on the stamping queue.
  virtual int createPort(const std::string& name, unsigned capability, unsigned type, bool stamped) = 0;
  virtual int deletePort(int port) = 0;
  // Subscribes our port to a source (and back). 0 or a negative error.
  virtual int connectFrom(int port, Address source) = 0;
  virtual int disconnectFrom(int port, Address source) = 0;
  // Delivers one event at once from our port to a destination. 0 or a negative error.
  virtual int output(int port, Address destination, const SeqEvent& event) = 0;

  // Waits up to timeoutMs (-1: without limit) for input or for stop.
  virtual Wake wait(int timeoutMs) = 0;
  // Takes the next received event; false when none is waiting.
  virtual bool read(InputEvent& event) = 0;
  // Makes the current and every later wait return Stop. Any thread.
  virtual void stop() = 0;

  // The stamping queue's clock now (ns), or nothing when there is no such queue.
  virtual std::optional<std::uint64_t> queueTime() = 0;
  virtual std::string errorText(int error) = 0;
};

// The sequencer of this machine under the client name; null, with the reason
// in `error`, when it cannot be opened (no /dev/snd/seq).
std::unique_ptr<AlsaSequencer> openAlsaSequencer(const std::string& clientName, std::string* error);

}  // namespace midi::alsa
