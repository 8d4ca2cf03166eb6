#pragma once
// The clocks the cloud services read: seconds since the epoch and seconds since start-up.
// Tests install their own functions to advance time without sleeping.
#include <cstdint>

namespace QuarnEngine { namespace CloudWebService {
typedef uint64_t (*CloudEpochSecondsFunction)();
typedef double (*CloudStartupSecondsFunction)();

uint64_t CloudEpochSeconds();
double CloudStartupSeconds();
// Null restores the real clock.
void SetCloudClock(CloudEpochSecondsFunction epoch, CloudStartupSecondsFunction startup);
}} // namespace QuarnEngine::CloudWebService
