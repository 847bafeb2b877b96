#include "platform/gfx/FontLibrary.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/gfx/Font.h"

namespace gfx {

namespace {

// Lets spelling variants share one key: "Avenir Next-Medium" and "AvenirNext_Medium" both become
// "avenirnextmedium". Keys in standIns() must be written in this reduced form, or they are never
// found.
std::string normalised(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '-' && c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

const std::map<std::string, std::string>& standIns() {
  static const std::map<std::string, std::string> table = {
      {"avenirnextregular", "Manrope-Regular"}, {"avenirnext", "Manrope-Regular"},
      {"avenirnextmedium", "Manrope-Medium"},   {"avenirnextdemibold", "Manrope-SemiBold"},
      {"avenirnextbold", "Manrope-Bold"},       {"system", FontLibrary::kSystemFace},
  };
  return table;
}

}  // namespace

struct FontLibrary::PrivateData {
  FcConfig* config = nullptr;
  FT_Library freetype = nullptr;
  std::map<std::string, std::optional<FontFile>> files;

  // Opens the face; null when the file cannot be read.
  FT_Face open(const FontFile& file) {
    if (!freetype) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(freetype, file.path.c_str(), file.index, &face) != 0) return nullptr;
    return face;
  }
};

FontLibrary& FontLibrary::shared() {
  static FontLibrary* library = new FontLibrary;  // lives for the whole run
  return *library;
}

FontLibrary::FontLibrary() : d_(std::make_unique<PrivateData>()) {
  d_->config = FcInitLoadConfigAndFonts();
  FT_Init_FreeType(&d_->freetype);
}

FontLibrary::~FontLibrary() {
  if (d_->freetype) FT_Done_FreeType(d_->freetype);
  if (d_->config) FcConfigDestroy(d_->config);
}

std::string FontLibrary::standIn(const std::string& name) {
  auto it = standIns().find(normalised(name));
  return it == standIns().end() ? name : it->second;
}

std::optional<FontFile> FontLibrary::fileFor(const std::string& postScriptName) {
  const std::string wanted = standIn(postScriptName);
  std::lock_guard<std::mutex> lock(mutex_);
  auto cached = d_->files.find(wanted);
  if (cached != d_->files.end()) return cached->second;
  std::optional<FontFile> found;
  if (d_->config && !wanted.empty()) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(wanted.c_str()));
    // The listed fonts carry just the properties named here, so one that the loop below reads must
    // be in this set.
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, nullptr);
    // A list, not a match: a match always answers with some face.
    FcFontSet* set = FcFontList(d_->config, pattern, objects);
    // The first listed font that has a file path wins; the rest are ignored.
    for (int i = 0; set && i < set->nfont && !found; ++i) {
      FcChar8* path = nullptr;
      int index = 0;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) != FcResultMatch) continue;
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      // The path belongs to the font set, so it is copied here, before the set is destroyed.
      found = FontFile{reinterpret_cast<const char*>(path), index};
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
  d_->files[wanted] = found;
  return found;
}

std::vector<SfntTable> FontLibrary::tablesOf(const FontFile& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SfntTable> tables;
  FT_Face face = d_->open(file);
  if (!face) return tables;
  FT_ULong tableCount = 0;
  // Without a tag pointer the call answers the number of tables.
  if (FT_Sfnt_Table_Info(face, 0, nullptr, &tableCount) == 0) {
    for (FT_UInt i = 0; i < tableCount; ++i) {
      FT_ULong tag = 0, length = 0;
      // A table that cannot be described or loaded is left out, and the others are still returned.
      if (FT_Sfnt_Table_Info(face, i, &tag, &length) != 0) continue;
      std::vector<std::uint8_t> bytes(length);
      FT_ULong read = length;
      if (FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &read) != 0) continue;
      bytes.resize(read);
      tables.push_back({static_cast<std::uint32_t>(tag), std::move(bytes)});
    }
  }
  FT_Done_Face(face);
  return tables;
}

std::optional<FontMetrics> FontLibrary::metricsOf(const FontFile& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  FT_Face face = d_->open(file);
  if (!face) return std::nullopt;
  FontMetrics metrics;
  metrics.unitsPerEm = face->units_per_EM;
  metrics.ascender = face->ascender;
  metrics.descender = face->descender;
  // The descender is negative below the baseline, so subtracting it adds its depth: height 1300,
  // ascender 1000 and descender -200 leave a gap of 100.
  metrics.lineGap = face->height - (face->ascender - face->descender);
  FT_Done_Face(face);
  // The metrics are in font units and mean nothing without a positive em size to scale them by.
  if (metrics.unitsPerEm <= 0) return std::nullopt;
  return metrics;
}

std::optional<Font> Font::named(const std::string& name, double pointSize) {
  if (!FontLibrary::shared().fileFor(name)) return std::nullopt;
  return Font{name, pointSize};
}

Font Font::systemFont(double pointSize) { return Font{FontLibrary::kSystemFace, pointSize}; }

// DejaVu Sans draws every digit at one width already.
Font Font::monospacedDigitSystemFont(double pointSize) { return Font{FontLibrary::kSystemFace, pointSize}; }

}  // namespace gfx
