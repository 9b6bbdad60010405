// Laying out text for the text font: where its lines break (CR LF, LF or a lone
// CR; optionally also between words to fit a width), how wide each line is, and
// where each glyph's pen position falls along a line.
#pragma once

#include <string_view>
#include <vector>

#include "font_face.h"

namespace pex::d3dx {

struct TextLine {
  std::string_view text;  // without its line break
  int width = 0;  // pixels from the line's start to its last pen position or ink, whichever is further
};

struct LayoutRules {
  bool singleLine = false;  // line breaks are ordinary (invisible) characters
  int wrapWidth = 0;        // > 0: break between words so lines fit this width where they can
  int tabStop = 0;          // > 0: a tab moves the pen to the next multiple of this; else it has no width
};

// Replaces `lines` with the lines of `text`. An empty text has no lines; a text
// ending in a line break ends in an empty line.
void layoutLines(FontFace& face, std::string_view text, const LayoutRules& rules,
                 std::vector<TextLine>& lines);

// Calls visit(glyph, penX) for each character of a line, penX counted from the
// line's start; returns the pen position after the last character.
template <typename Visit>
int forEachGlyph(FontFace& face, std::string_view line, const LayoutRules& rules, Visit&& visit) {
  int pen = 0;
  unsigned char previous = 0;
  bool kernable = false;  // no kerning across a tab or at the line's start
  for (char c : line) {
    const auto character = static_cast<unsigned char>(c);
    if (character == '\t' && rules.tabStop > 0) {
      pen = (pen / rules.tabStop + 1) * rules.tabStop;
      kernable = false;
      continue;
    }
    if (kernable) pen += face.kerning(previous, character);
    const Glyph& glyph = face.glyph(character);
    visit(glyph, pen);
    pen += glyph.advance;
    previous = character;
    kernable = true;
  }
  return pen;
}

// Width of one line as TextLine::width defines it.
int lineWidth(FontFace& face, std::string_view line, const LayoutRules& rules);

}  // namespace pex::d3dx
