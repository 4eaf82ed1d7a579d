// The look back at a record whose two copies both failed: the graph band
// of the graphics screen redrawn with the record's whole stretch of wave
// and its bit markers, squeezed to the band's width.
#pragma once

#include "display/screen.hpp"
#include "display/wave_history.hpp"

namespace tarnu {

// The row of the caption that says what the band shows.
inline constexpr int LOOK_BACK_CAPTION_ROW = 24;

// Samples per column when `samples` are spread over the band's 639 columns
// (x = 1 to 639, as a sweep of the trace): the fewest that fit, at least 1.
int look_back_scale(size_t samples);

// Draws the stretch on `s`, which must be on the graphics screen (a copy
// of the screen at the question, shown frozen; its cursor and colour are
// left changed): the band cleared and its centre line drawn, sample i in
// column x = 1 + i / scale, the data mark of each copy a yellow line across
// the band, and a bit marker after each marked sample. At one sample a
// column the trace is drawn as the live display draws it; at several, as
// the highest and the lowest sample of each column. Markers at least four
// columns apart are drawn as the live display draws them (a line across
// the band, under the trace); closer ones would fill the band, and are
// drawn as ticks along its top instead. A caption on row 24 says what the
// band shows.
void draw_look_back(Screen& s, const WaveStretch& stretch);

}  // namespace tarnu
