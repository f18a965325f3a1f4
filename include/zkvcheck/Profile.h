#pragma once

// Playback profiles a file may be checked for.
enum profile_type_t {
    PROFILE_HANDHELD = 0,
    PROFILE_PORTABLE = 1,
    PROFILE_PORTABLE_311 = 2,
    PROFILE_HOME_THEATER = 3,
    PROFILE_HIGH_DEFINITION = 4,
    PROFILE_UNSPECIFIED = 5
};
