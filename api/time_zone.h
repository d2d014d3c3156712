#pragma once
// The process's local time zone, looked up once.

namespace vesk::api {

/// With TZ unset, glibc's `mktime` looks at /etc/localtime again on every call (a `stat` each time), and
/// libzip calls it for every entry of every archive it opens: some 20 calls per workbook, 100,000 for a
/// folder of 5,000 profiles. This names that same file in TZ (":/etc/localtime"), which glibc then sees
/// unchanged and stops there: the zone and every local time stay what they were. A TZ already set, even
/// empty, is left alone. Returns true when it set TZ.
///
/// It changes the environment: call it first thing in `main`, before any thread starts.
bool settle_time_zone();

}  // namespace vesk::api
