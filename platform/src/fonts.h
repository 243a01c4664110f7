// Font files and glyphs for the GDI stand-in, through FreeType.
//
// Faces are found by family name among the process's private fonts (AddFontResourceExW) and the
// system fonts, which here are Debian's DejaVu files. A request for a family that is not there
// falls back to DejaVu Sans, in bold for weights of 600 and more, as Windows falls back to its
// choice of a Swiss font.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace desktop {

struct FontRequest {
  int em_height;  // pixels
  int weight;
  bool italic;
  std::wstring face_name;
};

struct FontMetrics {
  LONG ascent;
  LONG descent;
  LONG average_width;
  LONG max_width;
};

// One glyph's coverage bitmap, 8 bits per pixel, with its placement against the pen position.
struct GlyphImage {
  int left;  // from the pen position to the first column
  int top;   // from the baseline up to the first row
  int width;
  int rows;
  int pitch;
  const uint8_t* coverage;
};

// The font file that serves a request: its path, or empty when no font file exists at all.
std::string resolveFontFile(const FontRequest& request);

// Adds or removes a private font file; AddPrivateFont answers the number of faces added.
int addPrivateFont(const std::string& path);
bool removePrivateFont(const std::string& path);

// Metrics at an em height; false when the file cannot be read.
bool fontMetrics(const std::string& file, int em_height, FontMetrics* metrics);

// Advance width in whole pixels of one UTF-16 unit at an em height (0 for a missing glyph).
LONG glyphAdvance(const std::string& file, int em_height, WCHAR unit);

// Renders one unit and hands its image to `use` (not called for a missing glyph).
void renderGlyph(const std::string& file, int em_height, WCHAR unit,
                 const std::function<void(const GlyphImage&)>& use);

}  // namespace desktop
