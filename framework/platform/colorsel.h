// The colour-chooser contract: the C function rt_choose_color exported by the
// shared library libcolorsel, which the program loads from its own folder the
// first time a colour is chosen.
#pragma once

#include <cstdint>

// Shows a modal colour selection owned by the window with that native id,
// starting from `colour`, and returns the chosen colour packed with alpha in
// bits 24-31, red 16-23, green 8-15, blue 0-7. Returns `colour` unchanged when
// the user cancels.
extern "C" using rt_choose_color_fn = std::uint32_t(std::uint32_t owner, std::uint32_t colour);

inline constexpr const char* kColorSelLibraryName = "libcolorsel.so";
inline constexpr const char* kColorSelFunctionName = "rt_choose_color";
