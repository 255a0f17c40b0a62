#pragma once
// The printf formats of the status line that the engine writes. The service
// and its log speak English; the window recognises these in the status of
// its own engine or of the service it fronts and shows them in its language,
// so the two sides share the formats here.

namespace quorvex::status_formats {

inline constexpr char Trying[] = "Trying %s.";
// The server, then the offset's whole seconds and milliseconds.
inline constexpr char LastUpdate[] = "%s Last update: %ds %dms";
// The server whose reply, far from what the clock keeps, waits for a second.
inline constexpr char SetAside[] = "%s's reply set aside until another confirms it.";
// The server and its address; with an NTS failure, its text.
inline constexpr char Failed[] = "Failed %s (%s).";
inline constexpr char FailedNts[] = "Failed %s (%s): %s.";
// The server and the NTS failure's text.
inline constexpr char NtsFailure[] = "%s: %s.";
inline constexpr char NotFound[] = "Could not find %s (%s).";
inline constexpr char NotReached[] = "Could not reach %s (%s).";
// The time until the try, then its hour and minute.
inline constexpr char NextTry[] = "Next try in %s, at %02d:%02d.";
// The other time service found running.
inline constexpr char AlsoSetting[] = "Also setting this clock: %s.";

} // namespace quorvex::status_formats
