// The clock the frame timer reads: the time of day in seconds since local
// midnight, falling back to 0 at midnight. Replaceable so tests can drive it.
#pragma once

#include <functional>

// Seconds since local midnight, with sub-millisecond resolution.
double TimeOfDaySeconds();

// Installs another clock source; an empty function restores the system clock.
void SetTimeOfDaySource(std::function<double()> source);
