// The Line Pattern dialog: the user types a 16-bit line pattern and its repeat
// count, and gets back the packed value the circle's line pattern state takes
// (pattern in bits 16-31, repeat factor in bits 0-15).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/platform/gui.h"

// The number a text box of the dialog holds: decimal with an optional sign,
// or hexadecimal after "&H" or "0x" (either case), with blanks around it. A
// hexadecimal number has at most eight significant digits and is read as the
// 32-bit two's-complement value they spell (&HFFFFFFFF is -1); a decimal one
// must lie within the signed 32-bit range. Nothing for an empty text, any
// other character, or a number outside 32 bits.
std::optional<std::int32_t> ParseNumberText(std::string_view text);

class frmLinePattern : public gui::Dialog {
 public:
  frmLinePattern();

  // Shows the dialog modally, filled from PrevLinePattern; the new value after
  // OK, PrevLinePattern after Cancel or the close box.
  std::uint32_t SelectLinePattern(std::uint32_t PrevLinePattern);

 private:
  void cmdOK_Click();
  void cmdCancel_Click();

  gui::TextBox* txtRepeat = nullptr;
  gui::TextBox* txtPattern = nullptr;
  std::uint32_t m_selectedPattern = 0;
};

// Opens a Line Pattern dialog owned by the active form; see frmLinePattern.
std::uint32_t SelectLinePattern(std::uint32_t PrevLinePattern);
