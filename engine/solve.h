#pragma once
// The solver's entry: include this to solve shots, fly trajectories and build drag curves.

#include "engine/atmosphere.h"  // IWYU pragma: export
#include "engine/drag.h"        // IWYU pragma: export
#include "engine/error.h"       // IWYU pragma: export
#include "engine/input.h"       // IWYU pragma: export
#include "engine/model.h"       // IWYU pragma: export
#include "engine/numeric.h"     // IWYU pragma: export
#include "engine/shape.h"       // IWYU pragma: export
#include "engine/trajectory.h"  // IWYU pragma: export
