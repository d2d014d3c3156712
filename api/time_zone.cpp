#include "api/time_zone.h"

#include <cstdlib>
#include <ctime>

namespace vesk::api {

bool settle_time_zone() {
    if (std::getenv("TZ") != nullptr) return false;
    // glibc's own default when TZ is unset; a leading ':' names a zone file.
    if (::setenv("TZ", ":/etc/localtime", 0) != 0) return false;
    ::tzset();
    return true;
}

}  // namespace vesk::api
