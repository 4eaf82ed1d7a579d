#include "audio/readings/reading.hpp"

#include "audio/readings/band_reading.hpp"
#include "audio/readings/careful_reading.hpp"
#include "audio/readings/fast_reading.hpp"

namespace tarnu::audio {

const ReadingSteps& steps_of(Reading reading) {
    static const ReadingSteps fast{fast_front, fast_changes};
    static const ReadingSteps careful{careful_front, careful_changes};
    static const ReadingSteps band{band_front, band_changes};
    return reading == Reading::careful ? careful : reading == Reading::band ? band : fast;
}

}  // namespace tarnu::audio
