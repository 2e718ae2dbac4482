// How the agent takes messages from its steering and follow-up queues at each
// check. The settings file stores both modes; the agent starts with OneAtATime.
#pragma once

namespace vorl::agent {

enum class SteeringMode { OneAtATime, All };

enum class FollowUpMode { OneAtATime, All };

}  // namespace vorl::agent
