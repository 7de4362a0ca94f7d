// Points in time as the panel's rules see them: seconds since 1970 in double
// precision, the form the summary file uses.
#pragma once

#include <chrono>

namespace corvane::menubar {

using Seconds = std::chrono::duration<double>;
using Date = std::chrono::time_point<std::chrono::system_clock, Seconds>;

inline Date dateFromSecondsSince1970(double seconds) { return Date(Seconds(seconds)); }
inline double secondsSince1970(Date date) { return date.time_since_epoch().count(); }
inline Date toDate(std::chrono::system_clock::time_point t) {
  return std::chrono::time_point_cast<Seconds>(t);
}

}  // namespace corvane::menubar
