#pragma once
// Installed fonts: fontconfig finds the file of a face by its PostScript name,
// FreeType reads the face's tables and metrics. The design's Avenir Next faces
// are served by Manrope (Regular, Medium, SemiBold for DemiBold, Bold) and the
// system faces by DejaVu Sans. Any thread; calls are serialised.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gfx/Sfnt.h"

namespace gfx {

struct FontFile {
  std::string path;
  int index = 0;  // face index inside a collection
  bool operator==(const FontFile& other) const = default;
};

// Line metrics of a face in font units.
struct FontMetrics {
  int unitsPerEm = 0;
  int ascender = 0;   // above the baseline, positive
  int descender = 0;  // below the baseline, negative
  int lineGap = 0;
};

class FontLibrary {
 public:
  static FontLibrary& shared();

  // The installed face's PostScript name that stands in for `name` ("AvenirNext-DemiBold"
  // gives "Manrope-SemiBold"); names are compared without case, blanks and dashes,
  // so "avenir next medium" works too. Names without a stand-in stay as they are.
  static std::string standIn(const std::string& name);
  static constexpr const char* kSystemFace = "DejaVuSans";

  // The file of the face named `postScriptName` (after its stand-in), or none
  // when no installed face has that name.
  std::optional<FontFile> fileFor(const std::string& postScriptName);
  // The face's tables in the order its file lists them; empty when unreadable.
  std::vector<SfntTable> tablesOf(const FontFile& file);
  std::optional<FontMetrics> metricsOf(const FontFile& file);

  ~FontLibrary();

 private:
  FontLibrary();
  struct PrivateData;
  std::mutex mutex_;
  std::unique_ptr<PrivateData> d_;
};

}  // namespace gfx
