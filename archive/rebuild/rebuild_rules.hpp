// The judgements the rebuild makes, gathered for the survey that measures
// them (measure/surveys/rebuild_survey): which bits are trusted, and how the
// trusted runs are weighed when placed.
#pragma once

#include "archive/rebuild/bit_trust.hpp"
#include "archive/rebuild/rebuild.hpp"
#include "archive/rebuild/run_placement.hpp"

namespace tarnu::archive {

struct RebuildRules {
    TrustRules trust;
    PlacementModel placement;
};

RebuildResult rebuild_record(const CopyBits& first, const CopyBits& second, const RebuildRules& rules);

}  // namespace tarnu::archive
