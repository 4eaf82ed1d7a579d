// The recording's map as a picture: time runs along rows of equal length,
// and in each row one band per channel, the stretches of the map coloured by
// kind above, each tape file's records below as cells coloured by level. A
// legend under the rows names the colours in the report's words. Its width
// is fixed and its rows at most MAX_ROWS however long the recording: a
// longer recording gets longer rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/tape_result.hpp"
#include "display/indexed_image.hpp"

namespace tarnu::archive {

// The name of a kind of stretch in the legend, the report's; blocks are
// named by whether their file is settled.
std::string stretch_name(StretchKind kind, bool settled);
// The colour of a kind of stretch, of a record's level and of a record not
// found (or never reached).
Rgb stretch_colour(StretchKind kind, bool settled);
Rgb level_colour(Evidence level);
Rgb missing_colour();
// Text, and the paper it is on.
Rgb text_colour();
Rgb paper_colour();

// Where things stand in the picture of one recording.
class MapGeometry {
public:
    static constexpr int MAX_ROWS = 30;
    static constexpr int ROW_PIXELS = 600;
    static constexpr int MAX_BANDS = 8;
    static constexpr int STRIP = 14;  // height of the stretches' strip and of the records' strip

    explicit MapGeometry(const RecordingResult& result);

    int width() const;
    int rows() const { return rows_; }
    // The channels drawn, one band each, from 1, in order.
    const std::vector<int>& bands() const { return bands_; }
    int64_t row_samples() const { return row_samples_; }
    // The samples drawn: the recording's (and its map's) length.
    int64_t extent() const { return extent_; }

    int row_of(int64_t sample) const;
    // The column of `sample` in its row.
    int x_of(int64_t sample) const;
    int left() const;  // the column of each row's first sample
    // The top line of row `row`'s time labels, of band `band`'s stretches
    // and of its records.
    int ruler_top(int row) const;
    int stretches_top(int row, int band) const;
    int records_top(int row, int band) const;
    // Where the legend begins: below every row.
    int legend_top() const;

private:
    int64_t extent_ = 0, row_samples_ = 0;
    int rows_ = 1;
    std::vector<int> bands_;
};

// The picture of `result`'s map and records, headed by `title`.
IndexedImage map_picture(const RecordingResult& result, const std::string& title);

}  // namespace tarnu::archive
