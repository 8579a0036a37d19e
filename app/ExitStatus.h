#pragma once
// Exit statuses of the console program.
namespace ExitStatus {
constexpr int Accepted = 0;
constexpr int Refused = 1;
constexpr int Usage = 2;
constexpr int NoEntry = 3;
constexpr int NotConnected = 4;
constexpr int DirectoryError = 5;
constexpr int Cancelled = 6;
}  // namespace ExitStatus
