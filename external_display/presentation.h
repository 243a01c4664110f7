// The full-screen presentation window on the external monitor and its slide rendering.
// Platform thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "display_discovery.h"

struct PresentationState {
  HWND presentationWindow = nullptr;
  std::vector<std::wstring> lines;  // already upper-cased
  HFONT slideFont = nullptr;        // the font of the latest slide painting
  bool logoMode = false;
  std::string textAlign = "center";
  bool darkBackground = true;
  std::vector<std::wstring> loadedFonts;  // font files loaded privately for the process
};

// The state that the window procedure works on; while it is null the procedure does nothing.
void setPresentationState(PresentationState* state);

// Registers the window class "VELTHORNE_EXTERNAL_DISPLAY".
void registerPresentationClass();

// Makes sure the presentation window covers `monitor`: a window already at its left and top is
// kept, one elsewhere is replaced.
void showOnMonitor(PresentationState& state, const MonitorRecord& monitor);

// Closes the presentation window and clears the slide; logo mode is left as it is.
void dismissPresentation(PresentationState& state);

// Shows a slide of UTF-8 lines on the external monitor; nothing is kept when there is none.
void setSlide(PresentationState& state, std::vector<MonitorRecord>& monitorList,
              const std::vector<std::string>& lines, const std::string& textAlign,
              bool darkBackground);

// Loads the application's font files privately for the process.
void loadPresentationFonts(PresentationState& state);

// Undoes what registration made: the window, the slide, the slide font and the private fonts.
void tearDownPresentation(PresentationState& state);

// The largest em height in 20 … 499 at which every line fits `availableWidth` and all lines fit
// `availableHeight`, found by bisection (20 when none fits). Uses and restores the DC's font.
int fitSlideEmHeight(HDC hdc, const std::vector<std::wstring>& lines, int availableWidth,
                     int availableHeight);

LRESULT CALLBACK presentationWindowProc(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept;
