// The sponsor slot's policy: a constant record the build carries. The slot shows nothing whatever
// it is given; the application integrates no advertising or sponsor provider.
#pragma once

#include <set>

namespace quillmere::ui {

enum class SponsorPlacement { settingsAbout };

struct SponsorPolicy {
  bool sponsorsEnabled = false;
  bool pausedDuringConnectionOperations = true;
  std::set<SponsorPlacement> placements;
};

// The policy of this build.
inline const SponsorPolicy kSponsorPolicy{false, true, {}};

}  // namespace quillmere::ui
