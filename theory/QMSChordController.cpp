/*
 * Turns note numbers into names and octaves, and passes chord and key questions on to the
 * recogniser and the key model. InitializeChords starts reading the dictionary on a worker and
 * keeps a future; the first chord query collects the result from it, waiting if needed.
 */
#include "theory/QMSChordController.h"

#include <array>
#include <cctype>
#include <future>

#include "platform/base/GlobalQueue.h"

namespace {

// The index is the pitch class, so the order matters to both naming directions.
constexpr std::array<const char*, 12> kNoteNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

std::string QMSChordController::qms_note_name(std::int64_t n) {
  const std::int64_t r = n % 12;  // carries the sign of n
  // This holds for every n with remainder -1, so -13 gives "None" as well as -1.
  if (r == -1) return "None";
  if (r < 0) return "C";
  return kNoteNames[static_cast<std::size_t>(r)];
}

std::int64_t QMSChordController::qms_note_code(const std::string& name) {
  std::string upper = name;
  // The cast to unsigned char is required, as toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < kNoteNames.size(); ++i)
    if (upper == kNoteNames[i]) return static_cast<std::int64_t>(i);
  return 0;
}

// Truncation puts -11 to 11 in one octave: -1 / 12 is 0, which gives -2.
std::int64_t QMSChordController::qms_note_octave(std::int64_t n) { return n / 12 - 2; }

std::string QMSChordController::qms_note_name_with_octave(std::int64_t n) {
  return qms_note_name(n) + std::to_string(qms_note_octave(n));
}

std::string QMSChordController::qms_key_scale_name_for_enum(std::uint64_t type) {
  switch (type) {
    case 0: return "None";
    case 1: return "Major";
    case 2: return "Minor";
    default: return {};
  }
}

void QMSChordController::InitializeChords() {
  my_keys_scale_ = {0, 1, 2};
  my_notes_scale_.clear();
  for (std::int64_t root = -1; root <= 11; ++root) my_notes_scale_.push_back(root);
  my_chord_recognizer_.reset();
  // On the run's worker pool, not a thread of its own: the controller lives
  // for the whole run, so a thread of its own would end unjoined at exit.
  auto loaded = std::make_shared<std::promise<std::shared_ptr<QMSChordRecognizer>>>();
  // Unlike a future from std::async, one from a promise does not wait in its destructor, so exit
  // is not held up by the load.
  my_loading_ = loaded->get_future();
  base::globalQueue(base::Priority::UserInitiated).async([loaded] {
    loaded->set_value(QMSChordRecognizer::QMSChordController_Load());
  });
}

const std::shared_ptr<QMSChordRecognizer>& QMSChordController::my_chord_recognizer() const {
  // get() waits for the worker and leaves the future invalid, so later calls skip it and return
  // the kept pointer. A failed load is kept as null and not tried again.
  if (my_loading_.valid()) my_chord_recognizer_ = my_loading_.get();
  return my_chord_recognizer_;
}

std::shared_ptr<const QMSChordModel> QMSChordController::qms_chord_for_note_sequence(
    const std::vector<std::int64_t>& notes) const {
  const auto& recognizer = my_chord_recognizer();
  if (!recognizer) return nullptr;
  return recognizer->qms_recognizer_chord(notes);
}

std::shared_ptr<QMSScaleModel> QMSChordController::qms_scale_note(std::uint64_t type, std::int64_t root) const {
  return QMSScaleModel::QMSScaleModel_root_note(type, root);
}
