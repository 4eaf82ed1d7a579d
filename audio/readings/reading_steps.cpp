#include "audio/readings/reading_steps.hpp"

#include "audio/readings/band_reading.hpp"
#include "audio/readings/careful_reading.hpp"
#include "audio/readings/fast_reading.hpp"
#include "audio/readings/filtered_reading.hpp"

namespace tarnu::audio {

const ReadingSteps& steps_of(Reading reading) {
    static const ReadingSteps fast{fast_front, fast_changes};
    static const ReadingSteps filtered{filtered_front, filtered_changes};
    static const ReadingSteps careful{careful_front, careful_changes};
    static const ReadingSteps band{band_front, band_changes};
    switch (reading) {
    case Reading::fast: return fast;
    case Reading::filtered: return filtered;
    case Reading::band: return band;
    case Reading::careful: break;
    }
    return careful;
}

}  // namespace tarnu::audio
