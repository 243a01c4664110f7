/*
 * Turns font requests into font files and measures or draws single glyphs through FreeType. A
 * caller first gets a path from resolveFontFile, then passes it with an em height to fontMetrics,
 * glyphAdvance or renderGlyph. The public functions share one Library, which holds the face cache,
 * the private fonts and the scanned system fonts, and each holds its mutex until it returns. A
 * cached face carries its current size and its last loaded glyph, so setting the size and reading
 * the result must stay under one lock.
 */
#include "fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <dirent.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace desktop {
namespace {

constexpr char kSystemFontFolder[] = "/usr/share/fonts/truetype/dejavu";
constexpr char kFallbackRegular[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kFallbackBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct FaceInfo {
  std::string path;
  std::string family;
  bool bold;
  bool italic;
};

struct Library {
  std::mutex mutex;
  FT_Library freetype = nullptr;
  std::map<std::string, FT_Face> faces;      // by path
  // A path stands in private_order exactly once while its count here is above zero; both are
  // changed together.
  std::map<std::string, int> private_fonts;  // path -> number of AddFontResourceExW calls
  std::vector<std::string> private_order;    // load order
  std::vector<FaceInfo> system_fonts;
  bool system_scanned = false;
};

Library& library() {
  static Library* instance = new Library();  // never destroyed: faces may be in use at exit
  return *instance;
}

// The face of a file, loaded once; null when FreeType cannot read it. Library mutex held.
FT_Face faceOf(const std::string& path) {
  Library& lib = library();
  if (lib.freetype == nullptr && FT_Init_FreeType(&lib.freetype) != 0) return nullptr;
  auto it = lib.faces.find(path);
  if (it != lib.faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(lib.freetype, path.c_str(), 0, &face) != 0) return nullptr;  // may appear later
  lib.faces[path] = face;
  return face;
}

// Loads the face into the cache as a side effect. Answers false, with info untouched, for an
// unreadable file or a face without a family name.
bool describe(const std::string& path, FaceInfo* info) {
  FT_Face face = faceOf(path);
  if (face == nullptr || face->family_name == nullptr) return false;
  *info = {path, face->family_name, (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
           (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0};
  return true;
}

// Library mutex held, like faceOf, which it calls for the files it finds.
void scanSystemFonts() {
  Library& lib = library();
  if (lib.system_scanned) return;
  // Set before the folder is opened, so a missing folder is not tried again on later requests.
  lib.system_scanned = true;
  DIR* folder = opendir(kSystemFontFolder);
  if (folder == nullptr) return;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    // The length test comes first: for a shorter name, size() - 4 would wrap around and compare
    // would throw. The match is case-sensitive, so "A.TTF" is skipped.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ttf") != 0) continue;
    FaceInfo info;
    if (describe(std::string(kSystemFontFolder) + "/" + name, &info)) {
      lib.system_fonts.push_back(info);
    }
  }
  closedir(folder);
}

// Folds A to Z alone, so "DejaVu Sans" matches "DEJAVU SANS"; other characters must be equal by
// value.
bool sameFamily(const std::string& family, const std::wstring& requested) {
  if (family.size() != requested.size()) return false;
  for (size_t i = 0; i < family.size(); ++i) {
    auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    // Going through unsigned char keeps bytes from 0x80 up from turning into huge values by sign
    // extension.
    if (lower(static_cast<unsigned char>(family[i])) !=
        lower(static_cast<uint32_t>(requested[i]))) {
      return false;
    }
  }
  return true;
}

// Selects the size; library mutex held.
FT_Face sizedFace(const std::string& file, int em_height) {
  FT_Face face = faceOf(file);
  if (face == nullptr || em_height <= 0) return nullptr;
  // Width 0 means the same as the height. The face is shared by all users of the path, so the size
  // is set again on each call.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em_height)) != 0) return nullptr;
  return face;
}

// Font units to whole pixels, rounded to nearest: 1901 units at em 16 with 2048 units per em is
// 14.85, so 15.
LONG scaled(long font_units, int em_height, FT_Face face) {
  return static_cast<LONG>(
      std::lround(static_cast<double>(font_units) * em_height / face->units_per_EM));
}

}  // namespace

std::string resolveFontFile(const FontRequest& request) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  scanSystemFonts();
  std::vector<FaceInfo> candidates;
  // Private fonts go in first. Only a strictly higher score replaces the best so far, so they win
  // ties against system fonts.
  for (const std::string& path : lib.private_order) {
    FaceInfo info;
    if (describe(path, &info)) candidates.push_back(info);
  }
  candidates.insert(candidates.end(), lib.system_fonts.begin(), lib.system_fonts.end());

  bool want_bold = request.weight >= 600;
  const FaceInfo* best = nullptr;
  int best_score = 0;
  for (const FaceInfo& info : candidates) {
    if (!sameFamily(info.family, request.face_name)) continue;
    // Weight counts more than slant. For a bold upright request, bold upright scores 3, bold
    // italic 2, regular upright 1 and regular italic 0.
    int score = (info.bold == want_bold ? 2 : 0) + (info.italic == request.italic ? 1 : 0);
    if (best == nullptr || score > best_score) {
      best = &info;
      best_score = score;
    }
  }
  if (best != nullptr) return best->path;
  std::string fallback = want_bold ? kFallbackBold : kFallbackRegular;
  return faceOf(fallback) != nullptr ? fallback : std::string();
}

int addPrivateFont(const std::string& path) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  // Faces are cached by path: a file removed since it was first opened is not there any more.
  if (!std::ifstream(path).good() || faceOf(path) == nullptr) return 0;
  // A new entry starts at 0, so the first call alone appends the path; repeated calls raise the
  // count and keep its place in the order.
  if (lib.private_fonts[path]++ == 0) lib.private_order.push_back(path);
  return 1;
}

bool removePrivateFont(const std::string& path) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  auto it = lib.private_fonts.find(path);
  if (it == lib.private_fonts.end()) return false;
  // The font goes away after as many removals as additions. Its face stays in the cache.
  if (--it->second == 0) {
    lib.private_fonts.erase(it);
    lib.private_order.erase(std::find(lib.private_order.begin(), lib.private_order.end(), path));
  }
  return true;
}

bool fontMetrics(const std::string& file, int em_height, FontMetrics* metrics) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  FT_Face face = sizedFace(file, em_height);
  if (face == nullptr) return false;
  // Like GDI, the Windows ascent and descent of the OS/2 table scaled to the em height.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  if (os2 != nullptr && os2->version != 0xFFFF) {
    metrics->ascent = scaled(os2->usWinAscent, em_height, face);
    metrics->descent = scaled(os2->usWinDescent, em_height, face);
    metrics->average_width = scaled(os2->xAvgCharWidth, em_height, face);
  } else {
    metrics->ascent = scaled(face->ascender, em_height, face);
    // FreeType's descender is negative below the baseline, while the Windows descent is positive.
    metrics->descent = scaled(-face->descender, em_height, face);
    metrics->average_width = scaled(face->max_advance_width / 2, em_height, face);
  }
  metrics->max_width = scaled(face->max_advance_width, em_height, face);
  return true;
}

LONG glyphAdvance(const std::string& file, int em_height, WCHAR unit) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  FT_Face face = sizedFace(file, em_height);
  if (face == nullptr || FT_Load_Char(face, static_cast<FT_ULong>(unit), FT_LOAD_DEFAULT) != 0) {
    return 0;
  }
  // The advance is in 64ths of a pixel, and adding 32 rounds to nearest: 595 gives 9, 610 gives
  // 10.
  return static_cast<LONG>((face->glyph->advance.x + 32) >> 6);
}

void renderGlyph(const std::string& file, int em_height, WCHAR unit,
                 const std::function<void(const GlyphImage&)>& use) {
  Library& lib = library();
  std::lock_guard<std::mutex> lock(lib.mutex);
  FT_Face face = sizedFace(file, em_height);
  if (face == nullptr || FT_Load_Char(face, static_cast<FT_ULong>(unit), FT_LOAD_RENDER) != 0) {
    return;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // Other modes pack pixels differently and would break the 8 bits per pixel that GlyphImage
  // promises.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  // The callback runs with the library mutex held, so it must not call the public functions here:
  // the mutex is not recursive. The coverage pointer leads into the face's glyph slot, which the
  // next load overwrites, so it must not be kept.
  use({face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<int>(bitmap.width),
       static_cast<int>(bitmap.rows), bitmap.pitch, bitmap.buffer});
}

}  // namespace desktop
