// Integer result of the engine layer's operations. The values are used as plain numbers
// throughout; the names below only document them.
#pragma once

using CoreResult = int;

namespace CoreResultCode
{
constexpr CoreResult Success = 0;
constexpr CoreResult InvalidParameter = 5;
constexpr CoreResult WrongFormat = 6;
constexpr CoreResult OutOfMemory = 7;
constexpr CoreResult DeviceFailure = 8;
constexpr CoreResult Unsupported = 9;
} // namespace CoreResultCode
